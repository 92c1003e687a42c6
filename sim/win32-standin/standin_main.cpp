// ruskelt-standin: the game stand-in. Loads the real Ruskelt.asi into a
// process whose image holds the game's code and data at the game's
// addresses, plays a scenario through the simulated world (the one the
// native simulator uses), unloads the plugin and checks that every hooked
// site is as it was written. Optionally compares the plugin's log and the
// trace with those of a native run of the same scenario.
//
// Exit status: 0 passed, 1 failed, 2 refused (arguments, scenario, files),
// 70 crashed (an unhandled exception: under wine a crashed process may
// otherwise end with status 0). The last line on standard output says
// "ruskelt-standin: passed" only when everything held.
#include <windows.h>

#include <CLI/CLI.hpp>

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

namespace fs = std::filesystem;

namespace {

constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitCrashed = 70;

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
};

fs::path Absolute(const std::string& path) {
    std::error_code ec;
    fs::path result = fs::absolute(fs::path(path), ec);
    return (ec ? fs::path(path) : result.lexically_normal()).make_preferred();
}

// The folder of a loaded module as the module sees it (GetModuleFileNameA).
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
        module_ = LoadLibraryA(file.string().c_str());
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

fs::path ExeFolder() {
    char buffer[4096] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    return fs::path(std::string(buffer, length < sizeof(buffer) ? length : 0)).parent_path();
}

// Copies a file over an existing one (this C++ library's fs::copy_file
// refuses to overwrite on Windows).
bool CopyOver(const fs::path& from, const fs::path& to, std::error_code& ec) {
    if (CopyFileA(from.string().c_str(), to.string().c_str(), FALSE)) return true;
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

void Compare(const Args& args, const fs::path& ourLog, const fs::path& ourTrace, const Plugin& pluginSeen) {
    using namespace StandinCompare;
    const std::vector<std::string> nativeFolders = {args.nativeGameDir.empty() ? std::string()
                                                                               : args.nativeGameDir + "/"};
    const std::vector<std::string> ourFolders = {pluginSeen.Folder()};
    const auto compare = [&](const char* what, const std::string& nativeFile, const fs::path& ourFile, bool log) {
        std::vector<std::string> native, ours;
        if (!ReadLines(Absolute(nativeFile), native)) {
            problems.push_back(std::string("cannot read the native ") + what + " " + nativeFile);
            return;
        }
        if (!ReadLines(ourFile, ours)) {
            problems.push_back(std::string("cannot read our ") + what + " " + ourFile.string());
            return;
        }
        for (auto& line : native) line = log ? MaskLogLine(line, nativeFolders) : MaskTraceLine(line, nativeFolders);
        for (auto& line : ours) line = log ? MaskLogLine(line, ourFolders) : MaskTraceLine(line, ourFolders);
        for (std::string& d : Differences(what, native, ours, 10)) problems.push_back(std::move(d));
        std::cout << "compared " << what << ": " << ours.size() << " lines\n";
    };
    if (!args.nativeLog.empty()) compare("log", args.nativeLog, ourLog, true);
    if (!args.nativeTrace.empty() && !ourTrace.empty()) compare("trace", args.nativeTrace, ourTrace, false);
}

// Messages (the text after the time stamp) that the log must, or must not, hold.
void CheckLogMessages(const Args& args, const fs::path& log) {
    if (args.expectLog.empty() && args.rejectLog.empty()) return;
    std::vector<std::string> lines;
    if (!StandinCompare::ReadLines(log, lines)) {
        problems.push_back("cannot read our log " + log.string());
        return;
    }
    const auto holds = [&](const std::string& message) {
        for (const std::string& line : lines) {
            const std::size_t at = line.find(" : ");
            if (at != std::string::npos && line.compare(at + 3, std::string::npos, message) == 0) return true;
        }
        return false;
    };
    for (const std::string& m : args.expectLog) {
        if (!holds(m)) problems.push_back("the log lacks the line \"" + m + "\"");
    }
    for (const std::string& m : args.rejectLog) {
        if (holds(m)) problems.push_back("the log holds the line \"" + m + "\"");
    }
}

int Run(const Args& args) {
    simhost::Scenario scenario;
    try {
        scenario = simhost::LoadScenario(Absolute(args.scenario));
    } catch (const simhost::ScenarioError& e) {
        std::cerr << "ruskelt-standin: scenario refused: " << e.what() << '\n';
        return kExitRefused;
    }
    const fs::path gameDir = Absolute(args.gameDir);
    const fs::path pluginSource = Absolute(args.plugin);
    const fs::path tracePath = args.trace.empty() ? fs::path() : Absolute(args.trace);
    std::error_code ec;
    fs::create_directories(gameDir, ec);
    if (!fs::is_directory(gameDir)) {
        std::cerr << "ruskelt-standin: cannot create the game folder " << gameDir.string() << '\n';
        return kExitRefused;
    }
    // Installed as a player installs it: the plugin and the pack in the game folder.
    const fs::path installed = gameDir / "Ruskelt.asi";
    if (!CopyOver(pluginSource, installed, ec)) {
        std::cerr << "ruskelt-standin: cannot install " << pluginSource.string() << ": " << ec.message() << '\n';
        return kExitRefused;
    }
    if (!args.noFmod) {
        const fs::path fmodSource = args.fmod.empty() ? ExeFolder() / "fmod" / "fmod.dll" : Absolute(args.fmod);
        if (!CopyOver(fmodSource, gameDir / "fmod.dll", ec)) {
            std::cerr << "ruskelt-standin: cannot install " << fmodSource.string() << ": " << ec.message() << '\n';
            return kExitRefused;
        }
    }
    if (scenario.pack && !CopyTree(*scenario.pack, gameDir, ec)) {
        std::cerr << "ruskelt-standin: cannot copy the pack: " << ec.message() << '\n';
        return kExitRefused;
    }

    std::string problem;
    if (!StandinGameImage::Build(problem)) {
        std::cerr << "ruskelt-standin: " << problem << '\n';
        return kExitRefused;
    }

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
            std::cerr << "ruskelt-standin: " << e.what() << '\n';
            return kExitRefused;
        }
    }

    fs::current_path(gameDir, ec);
    if (ec) {
        std::cerr << "ruskelt-standin: cannot enter the game folder: " << ec.message() << '\n';
        return kExitRefused;
    }
    Plugin plugin;
    if (!plugin.Load(installed)) {
        std::cerr << "ruskelt-standin: LoadLibrary of " << installed.string() << " failed (" << GetLastError()
                  << ")\n";
        return kExitRefused;
    }
    if (trace) trace->Load();
    for (simhost::EventKind kind : kAllEvents) {
        if (!StandinGameImage::SiteHooked(kind)) {
            problems.push_back(std::string(simhost::EventName(kind)) + ": the plugin did not hook its site");
        }
    }
    const Plugin pluginSeen = plugin;

    for (const simhost::Step& step : scenario.steps) {
        simhost::ApplyStep(world, step);
        Act(world, step, plugin, trace ? &*trace : nullptr);
    }
    if (plugin.Loaded()) {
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
    Compare(args, gameDir / "Ruskelt_log.txt", tracePath, pluginSeen);

    CheckLogMessages(args, gameDir / "Ruskelt_log.txt");

    for (const std::string& p : problems) std::cout << "problem: " << p << '\n';
    if (!problems.empty()) {
        std::cout << "ruskelt-standin: FAILED (" << problems.size() << " problems)" << std::endl;
        return kExitFailed;
    }
    std::cout << "ruskelt-standin: passed" << std::endl;
    return kExitPassed;
}

}  // namespace

int main(int argc, char** argv) {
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
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitRefused;
    }
    return Run(args);
}
