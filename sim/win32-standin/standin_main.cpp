// ruskelt-standin: the game stand-in. Loads the real Ruskelt.asi into a
// process whose image holds the game's code and data at the game's
// addresses, plays a scenario through the simulated world (the one the
// native simulator uses), unloads the plugin and checks that every hooked
// site is as it was written. Optionally compares the plugin's log and the
// trace with those of a native run of the same scenario.
//
// The version word at the start of the game's code is that of a supported
// executable unless --exe-word names another (or "unreadable"): the plugin
// must then hook nothing, and every site must stay as written.
//
// With --process-exit it plays the game as a player leaves it: it runs
// itself again as the game, which plays the scenario and then ends its
// process without unloading the plugin (as every ASI loader does), waits for
// that process to end within a time limit, and checks the log it left.
//
// Paths are taken and used as UTF-16 (the wide Win32 calls), so a game
// folder with any letters in its name works; the plugin itself sees them in
// the ANSI code page, as in the game.
//
// Exit status: 0 passed, 1 failed, 2 refused (arguments, scenario, files),
// 70 crashed (an unhandled exception: under wine a crashed process may
// otherwise end with status 0). The last line on standard output says
// "ruskelt-standin: passed" (or "ruskelt-standin: passed (process exit)")
// only when everything held.
#include <windows.h>

#include <shellapi.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "host/events.h"
#include "host/scenario.h"
#include "host/trace.h"
#include "host/world.h"
#include "platform/game_host.h"
#include "standin_compare.h"
#include "standin_game_image.h"
#include "standin_game_table.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitCrashed = 70;
// The process-exit check ends a game still running after its time limit with this.
constexpr UINT kExitKilledHanging = 71;

constexpr const char* kProcessExitLine = "ShutdownAudio: process exiting, FMOD left to the system";
constexpr const char* kDestructedLine = "RuskeltPlugin destructed";

constexpr simhost::EventKind kAllEvents[] = {simhost::EventKind::Startup, simhost::EventKind::Frame,
                                             simhost::EventKind::PauseAllSounds, simhost::EventKind::MenuFrame};

std::vector<std::string> problems;

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info != nullptr ? info->ExceptionRecord : nullptr;
    std::fprintf(stderr, "ruskelt-standin: crashed: exception 0x%08lX at %p\n",
                 record != nullptr ? record->ExceptionCode : 0UL,
                 record != nullptr ? record->ExceptionAddress : nullptr);
    std::fflush(stderr);
    std::fflush(stdout);
    ExitProcess(kExitCrashed);
}

void OnTerminate() {
    std::fprintf(stderr, "ruskelt-standin: crashed: std::terminate\n");
    std::fflush(stderr);
    ExitProcess(kExitCrashed);
}

// The game raises an event by running its code at the site; the world's own
// step for the event has run just before (the plugin's handlers all sit in
// the after-lists but the pause-all-sounds one, whose step does nothing).
template <simhost::EventKind Kind>
void RaiseThroughGame() {
    StandinGameImage::SyncGameData(simhost::TheWorld());
    StandinGameImage::RaiseAtSite(Kind, problems);
}

struct Args {
    std::string scenario;
    std::string gameDir;
    std::string plugin;
    std::string fmod;
    bool noFmod = false;
    std::string trace;
    std::string nativeLog;
    std::string nativeTrace;
    std::string nativeGameDir;
    std::vector<std::string> expectLog;
    std::vector<std::string> rejectLog;
    std::string exeWord;
    bool processExit = false;
    bool exitWithoutUnload = false;  // the game process of a --process-exit run
    unsigned exitTimeLimit = 60;
};

// ---- text: arguments arrive as UTF-16 and are kept as UTF-8 ----
std::wstring WideFrom(const std::string& text, UINT codePage) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}
std::string NarrowFrom(const std::wstring& wide, UINT codePage) {
    if (wide.empty()) return {};
    const int length =
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}
fs::path PathFromUtf8(const std::string& text) { return fs::path(WideFrom(text, CP_UTF8)); }
std::string Utf8(const fs::path& path) { return NarrowFrom(path.wstring(), CP_UTF8); }
// A path as the plugin, on the ANSI calls, sees it.
std::string Ansi(const fs::path& path) { return NarrowFrom(path.wstring(), CP_ACP); }

fs::path Absolute(const std::string& utf8) {
    std::error_code ec;
    const fs::path path = PathFromUtf8(utf8);
    fs::path result = fs::absolute(path, ec);
    result = ec ? path : result.lexically_normal();
    return result.make_preferred();
}

// The folder of a loaded module as the module sees it (GetModuleFileNameA,
// ANSI): the form in which the plugin writes it into its log.
std::string ModuleFolder(HMODULE module) {
    char buffer[4096] = {};
    const DWORD length = GetModuleFileNameA(module, buffer, sizeof(buffer));
    std::string path(buffer, length < sizeof(buffer) ? length : 0);
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

class Plugin {
public:
    bool Load(const fs::path& file) {
        module_ = LoadLibraryW(file.c_str());
        if (module_ == nullptr) return false;
        folder_ = ModuleFolder(module_);
        return true;
    }
    bool Loaded() const { return module_ != nullptr; }
    const std::string& Folder() const { return folder_; }
    // Unloads and checks that the process is rid of it and of its hooks.
    void Unload() {
        if (module_ == nullptr) return;
        const bool freed = FreeLibrary(module_) != 0;
        module_ = nullptr;
        if (!freed) problems.push_back("FreeLibrary of the plugin failed");
        for (simhost::EventKind kind : kAllEvents) {
            if (!StandinGameImage::SiteIntact(kind)) {
                char text[160];
                std::snprintf(text, sizeof(text), "%s: site 0x%08X differs from what the stand-in wrote after unload",
                              simhost::EventName(kind), static_cast<unsigned>(StandinGameImage::SiteAddress(kind)));
                problems.push_back(text);
            }
        }
    }

private:
    HMODULE module_ = nullptr;
    std::string folder_;
};

std::wstring ExePath() {
    wchar_t buffer[4096] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, sizeof(buffer) / sizeof(buffer[0]));
    return std::wstring(buffer, length < sizeof(buffer) / sizeof(buffer[0]) ? length : 0);
}
fs::path ExeFolder() { return fs::path(ExePath()).parent_path(); }

// Copies a file over an existing one (this C++ library's fs::copy_file
// refuses to overwrite on Windows).
bool CopyOver(const fs::path& from, const fs::path& to, std::error_code& ec) {
    if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return true;
    ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    return false;
}

// Copies a folder's contents into another, file by file (the recursive
// fs::copy of this C++ library refuses folders that exist already).
bool CopyTree(const fs::path& from, const fs::path& to, std::error_code& ec) {
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = to / fs::relative(it->path(), from, ec);
        if (ec) return false;
        if (it->is_directory(ec)) {
            fs::create_directories(target, ec);
        } else {
            CopyOver(it->path(), target, ec);
        }
        if (ec) return false;
    }
    return !ec;
}

void Act(simhost::World& world, const simhost::Step& step, Plugin& plugin, simhost::TraceWriter* trace) {
    if (simhost::PerformStep(world, step)) return;
    plugin.Unload();
    if (trace != nullptr) trace->Unload();
}

// ---- the version word and what the plugin must do with it ----
StandinGameImage::VersionWord VersionWordOf(const Args& args, std::string& problem) {
    StandinGameImage::VersionWord version{true, StandinTable::kVersionWord1001};
    if (args.exeWord.empty()) return version;
    if (args.exeWord == "unreadable") return {false, 0};
    char* end = nullptr;
    const unsigned long word = std::strtoul(args.exeWord.c_str(), &end, 0);
    if (end == args.exeWord.c_str() || *end != '\0' || word > 0xFFFFFFFFul) {
        problem = "--exe-word takes a 32-bit number or \"unreadable\", not \"" + args.exeWord + "\"";
    }
    version.word = static_cast<uint32_t>(word);
    return version;
}

bool ExpectHooks(const StandinGameImage::VersionWord& version) {
    return version.readable && StandinTable::SupportedVersionWord(version.word);
}

// The plugin's one line about the executable (the Linux build has no such check).
std::string VersionLine(const StandinGameImage::VersionWord& version) {
    char text[96];
    if (!version.readable) {
        std::snprintf(text, sizeof(text), "Ruskelt: unsupported game executable (unreadable), nothing hooked");
    } else if (StandinTable::SupportedVersionWord(version.word)) {
        std::snprintf(text, sizeof(text), "Ruskelt: supported game executable (0x%08X)",
                      static_cast<unsigned>(version.word));
    } else {
        std::snprintf(text, sizeof(text), "Ruskelt: unsupported game executable (0x%08X), nothing hooked",
                      static_cast<unsigned>(version.word));
    }
    return text;
}

void CheckSitesUntouched(const char* when) {
    for (simhost::EventKind kind : kAllEvents) {
        if (!StandinGameImage::SiteIntact(kind)) {
            char text[160];
            std::snprintf(text, sizeof(text),
                          "%s: site 0x%08X was patched (%s) on an executable the plugin must not hook",
                          simhost::EventName(kind), static_cast<unsigned>(StandinGameImage::SiteAddress(kind)), when);
            problems.push_back(text);
        }
    }
}

std::string MessageOf(const std::string& line) {
    const std::size_t at = line.find(" : ");
    return at == std::string::npos ? line : line.substr(at + 3);
}

// Takes the lines of ours that a native run cannot have out of `lines`, each
// checked where it must stand: the version line once, before the plugin says
// it is constructed; at process exit, the shut-down's line just before the
// last one.
void TakeWin32Lines(std::vector<std::string>& lines, const std::string& versionLine, bool processExit) {
    std::vector<std::size_t> version;
    std::size_t constructed = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string message = MessageOf(lines[i]);
        if (message.find("game executable") != std::string::npos && message.rfind("Ruskelt: ", 0) == 0) {
            version.push_back(i);
        }
        if (constructed == lines.size() && message.rfind("RuskeltPlugin constructed", 0) == 0) constructed = i;
    }
    if (version.size() != 1) {
        problems.push_back("the log holds " + std::to_string(version.size()) +
                           " lines about the game executable, expected one: \"" + versionLine + "\"");
    } else if (MessageOf(lines[version[0]]) != versionLine) {
        problems.push_back("the log says \"" + MessageOf(lines[version[0]]) + "\", expected \"" + versionLine + "\"");
    } else if (version[0] > constructed) {
        problems.push_back("the executable was checked after the plugin's construction");
    }
    if (processExit) {
        const std::size_t n = lines.size();
        if (n < 2 || MessageOf(lines[n - 2]) != kProcessExitLine || MessageOf(lines[n - 1]) != kDestructedLine) {
            problems.push_back(std::string("the log does not end with \"") + kProcessExitLine + "\" and \"" +
                               kDestructedLine + "\"");
        } else {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(n - 2));
        }
    }
    if (version.size() == 1) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(version[0]));
}

void Compare(const Args& args, const fs::path& ourLog, const fs::path& ourTrace, const std::string& ourFolder,
             const std::string& versionLine) {
    using namespace StandinCompare;
    const std::vector<std::string> nativeFolders = {args.nativeGameDir.empty() ? std::string()
                                                                               : args.nativeGameDir + "/"};
    const std::vector<std::string> ourFolders = {ourFolder};
    const auto compare = [&](const char* what, const std::string& nativeFile, const fs::path& ourFile, bool log) {
        std::vector<std::string> native, ours;
        if (!ReadLines(Absolute(nativeFile), native)) {
            problems.push_back(std::string("cannot read the native ") + what + " " + nativeFile);
            return;
        }
        if (!ReadLines(ourFile, ours)) {
            problems.push_back(std::string("cannot read our ") + what + " " + Utf8(ourFile));
            return;
        }
        if (log) TakeWin32Lines(ours, versionLine, args.processExit);
        for (auto& line : native) line = log ? MaskLogLine(line, nativeFolders) : MaskTraceLine(line, nativeFolders);
        for (auto& line : ours) line = log ? MaskLogLine(line, ourFolders) : MaskTraceLine(line, ourFolders);
        for (std::string& d : Differences(what, native, ours, 10)) problems.push_back(std::move(d));
        std::cout << "compared " << what << ": " << ours.size() << " lines\n";
    };
    if (!args.nativeLog.empty()) compare("log", args.nativeLog, ourLog, true);
    if (!args.nativeTrace.empty() && !ourTrace.empty()) compare("trace", args.nativeTrace, ourTrace, false);
}

// Messages (the text after the time stamp) that the log must, or must not,
// hold, and the one line about the executable.
void CheckLogMessages(const Args& args, const fs::path& log, const std::string& versionLine) {
    std::vector<std::string> lines;
    if (!StandinCompare::ReadLines(log, lines)) {
        problems.push_back("cannot read our log " + Utf8(log));
        return;
    }
    std::vector<std::string> messages;
    for (const std::string& line : lines) messages.push_back(MessageOf(line));
    const auto holds = [&](const std::string& message) {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    };
    for (const std::string& m : args.expectLog) {
        if (!holds(m)) problems.push_back("the log lacks the line \"" + m + "\"");
    }
    for (const std::string& m : args.rejectLog) {
        if (holds(m)) problems.push_back("the log holds the line \"" + m + "\"");
    }
    // Checked here when no native log takes them out (Compare does then).
    if (args.nativeLog.empty()) TakeWin32Lines(lines, versionLine, args.processExit);
}

int Refuse(const std::string& message) {
    std::cerr << "ruskelt-standin: " << message << '\n';
    return kExitRefused;
}

int Report(const char* passed) {
    for (const std::string& p : problems) std::cout << "problem: " << p << '\n';
    if (!problems.empty()) {
        std::cout << "ruskelt-standin: FAILED (" << problems.size() << " problems)" << std::endl;
        return kExitFailed;
    }
    std::cout << passed << std::endl;
    return kExitPassed;
}

// The game folder, made and filled as a player's: the plugin, fmod.dll
// (unless left out) and the pack.
int InstallGame(const Args& args, const simhost::Scenario& scenario, const fs::path& gameDir,
                const fs::path& installed) {
    std::error_code ec;
    fs::create_directories(gameDir, ec);
    if (!fs::is_directory(gameDir)) return Refuse("cannot create the game folder " + Utf8(gameDir));
    const fs::path pluginSource = Absolute(args.plugin);
    if (!CopyOver(pluginSource, installed, ec)) {
        return Refuse("cannot install " + Utf8(pluginSource) + ": " + ec.message());
    }
    if (!args.noFmod) {
        const fs::path fmodSource = args.fmod.empty() ? ExeFolder() / "fmod" / "fmod.dll" : Absolute(args.fmod);
        if (!CopyOver(fmodSource, gameDir / "fmod.dll", ec)) {
            return Refuse("cannot install " + Utf8(fmodSource) + ": " + ec.message());
        }
    }
    if (scenario.pack && !CopyTree(*scenario.pack, gameDir, ec)) return Refuse("cannot copy the pack: " + ec.message());
    return kExitPassed;
}

// --process-exit: the game runs in a process of its own, which ends without
// unloading the plugin; it must end within the time limit.
int RunProcessExit(const Args& args, const StandinGameImage::VersionWord& version) {
    const fs::path gameDir = Absolute(args.gameDir);
    std::wstring commandLine = GetCommandLineW();
    commandLine += L" --exit-without-unload";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const std::wstring exe = ExePath();
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return Refuse("cannot start the game process (" + std::to_string(GetLastError()) + ")");
    }
    CloseHandle(process.hThread);
    const DWORD waited = WaitForSingleObject(process.hProcess, args.exitTimeLimit * 1000u);
    DWORD status = 0;
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, kExitKilledHanging);
        WaitForSingleObject(process.hProcess, 10000);
        problems.push_back("the game did not end within " + std::to_string(args.exitTimeLimit) +
                           " s: it hangs at exit (ended by us)");
    } else if (!GetExitCodeProcess(process.hProcess, &status) || status != 0) {
        problems.push_back("the game process ended with status " + std::to_string(status));
    }
    CloseHandle(process.hProcess);

    const fs::path log = gameDir / "Ruskelt_log.txt";
    const std::string versionLine = VersionLine(version);
    // The game process loaded the plugin from here: the folder as the plugin wrote it.
    Compare(args, log, fs::path(), Ansi(gameDir) + "\\", versionLine);
    CheckLogMessages(args, log, versionLine);
    return Report("ruskelt-standin: passed (process exit)");
}

int Run(const Args& args) {
    std::string problem;
    const StandinGameImage::VersionWord version = VersionWordOf(args, problem);
    if (!problem.empty()) return Refuse(problem);
    if (args.processExit && !args.trace.empty()) return Refuse("--process-exit writes no trace");
    simhost::Scenario scenario;
    try {
        scenario = simhost::LoadScenario(Absolute(args.scenario));
    } catch (const simhost::ScenarioError& e) {
        return Refuse(std::string("scenario refused: ") + e.what());
    }
    const fs::path gameDir = Absolute(args.gameDir);
    const fs::path tracePath = args.trace.empty() ? fs::path() : Absolute(args.trace);
    // Installed as a player installs it: the plugin and the pack in the game folder.
    const fs::path installed = gameDir / "Ruskelt.asi";
    if (!args.exitWithoutUnload) {
        const int installedStatus = InstallGame(args, scenario, gameDir, installed);
        if (installedStatus != kExitPassed) return installedStatus;
        if (args.processExit) return RunProcessExit(args, version);
    }

    if (!StandinGameImage::Build(version, problem)) return Refuse(problem);
    const bool expectHooks = ExpectHooks(version);

    simaudio::ResetEngine();
    simhost::InjectFaults(scenario);
    simhost::ResetWorld();
    simhost::World& world = simhost::TheWorld();
    simhost::BuildWorld(world, scenario);
    Events::onStartup.after += &RaiseThroughGame<simhost::EventKind::Startup>;
    Events::onFrame.after += &RaiseThroughGame<simhost::EventKind::Frame>;
    Events::onPauseAllSounds.after += &RaiseThroughGame<simhost::EventKind::PauseAllSounds>;
    Events::onMenuFrame.after += &RaiseThroughGame<simhost::EventKind::MenuFrame>;

    std::optional<simhost::TraceWriter> trace;
    struct Detach {
        simhost::World& world;
        ~Detach() { world.SetAfterEvent(nullptr); }
    } detach{world};
    if (!tracePath.empty()) {
        try {
            trace.emplace(tracePath);
            trace->Attach(world);
        } catch (const simhost::TraceError& e) {
            return Refuse(e.what());
        }
    }

    std::error_code ec;
    fs::current_path(gameDir, ec);
    if (ec) return Refuse("cannot enter the game folder: " + ec.message());
    Plugin plugin;
    if (!plugin.Load(installed)) {
        return Refuse("LoadLibrary of " + Utf8(installed) + " failed (" + std::to_string(GetLastError()) + ")");
    }
    if (trace) trace->Load();
    if (expectHooks) {
        for (simhost::EventKind kind : kAllEvents) {
            if (!StandinGameImage::SiteHooked(kind)) {
                problems.push_back(std::string(simhost::EventName(kind)) + ": the plugin did not hook its site");
            }
        }
    } else {
        CheckSitesUntouched("after loading");
    }
    const Plugin pluginSeen = plugin;

    for (const simhost::Step& step : scenario.steps) {
        simhost::ApplyStep(world, step);
        Act(world, step, plugin, trace ? &*trace : nullptr);
        if (!expectHooks && plugin.Loaded()) CheckSitesUntouched("during the game");
    }
    if (args.exitWithoutUnload) {
        // The game ends its process with the plugin still loaded: the plugin's
        // static destructors run in the process's exit, after this.
        if (!plugin.Loaded()) problems.push_back("the scenario unloads the plugin: nothing is left for the exit");
        for (const simhost::PluginFault& fault : world.Faults()) problems.push_back("plugin fault: " + fault.what);
        std::cout << "frames: " << world.FrameCount() << '\n';
        for (const std::string& p : problems) std::cout << "problem: " << p << '\n';
        std::cout << "ruskelt-standin: the game ends its process with the plugin loaded" << std::endl;
        return problems.empty() ? kExitPassed : kExitFailed;
    }
    if (plugin.Loaded()) {
        if (!expectHooks) CheckSitesUntouched("before unloading");
        plugin.Unload();
        if (trace) trace->Unload();
    }
    for (const simhost::PluginFault& fault : world.Faults()) problems.push_back("plugin fault: " + fault.what);
    if (trace) {
        try {
            trace->Close();
        } catch (const simhost::TraceError& e) {
            problems.push_back(e.what());
        }
    }
    std::cout << "frames: " << world.FrameCount() << '\n';
    const std::string versionLine = VersionLine(version);
    Compare(args, gameDir / "Ruskelt_log.txt", tracePath, pluginSeen.Folder(), versionLine);
    CheckLogMessages(args, gameDir / "Ruskelt_log.txt", versionLine);
    return Report("ruskelt-standin: passed");
}

// The command line as UTF-8, from its UTF-16 form (the narrow argv would be
// in the ANSI code page, which cannot hold every folder name).
std::vector<std::string> Utf8Arguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide != nullptr && i < count; ++i) arguments.push_back(NarrowFrom(wide[i], CP_UTF8));
    if (wide != nullptr) LocalFree(wide);
    return arguments;
}

}  // namespace

int main(int, char**) {
    SetUnhandledExceptionFilter(&OnUnhandledException);
    std::set_terminate(&OnTerminate);
    // No error dialogs: a missing DLL or a crash must end the process.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);

    CLI::App app{"ruskelt-standin: the game stand-in that loads Ruskelt.asi (for wine)"};
    Args args;
    app.add_option("scenario", args.scenario, "Scenario file (TOML)")->required();
    app.add_option("--game-dir", args.gameDir, "Game folder: the plugin, the pack and the log go there")->required();
    app.add_option("--plugin", args.plugin, "Ruskelt.asi to load")->required();
    app.add_option("--fmod", args.fmod, "fmod.dll to install beside the plugin (default: fmod\\fmod.dll beside us)");
    app.add_flag("--no-fmod", args.noFmod, "Install no fmod.dll: the game as a player runs it without one");
    app.add_option("--trace", args.trace, "Write the trace of the run (JSON Lines)");
    app.add_option("--native-log", args.nativeLog, "The native run's log, to compare with ours");
    app.add_option("--native-trace", args.nativeTrace, "The native run's trace, to compare with ours");
    app.add_option("--native-game-dir", args.nativeGameDir, "The native run's game folder, as it wrote it");
    app.add_option("--expect-log", args.expectLog, "A message our log must hold (repeatable)");
    app.add_option("--reject-log", args.rejectLog, "A message our log must not hold (repeatable)");
    app.add_option("--exe-word", args.exeWord,
                   "The version word at 0x401000 (default: a supported executable's), or \"unreadable\"");
    app.add_flag("--process-exit", args.processExit,
                 "End the game's process without unloading the plugin, and check that it ends");
    app.add_option("--exit-time-limit", args.exitTimeLimit, "Seconds the game may take to end (--process-exit)");
    app.add_flag("--exit-without-unload", args.exitWithoutUnload)->group("");  // the game process of --process-exit
    std::vector<std::string> arguments = Utf8Arguments();
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitRefused;
    }
    return Run(args);
}
