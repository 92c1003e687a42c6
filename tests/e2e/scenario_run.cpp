/*
 * Runs a scenario by building one shell command for ruskelt-sim, waiting for it to end, and
 * reading back what it left in a new folder. The exit code and both output streams are stored in
 * the ScenarioRun at once, while the log and the trace are read from disk at each call, so those
 * calls must come before RemoveRunFolder.
 */
#include "e2e/scenario_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using rtest::ShellQuote;

// A new folder under the build tree's test area, named after the scenario.
fs::path MakeRunFolder(const std::string& name) {
    const fs::path base = fs::path(RUSKELT_BINARY_DIR) / "tests" / "e2e-runs";
    fs::create_directories(base);
    std::string pattern = (base / (name + "-XXXXXX")).string();
    // mkdtemp writes the unique letters over the six X's in place, so it needs this writable
    // string, which then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a run folder under " + base.string());
    // The plugin logs the folder it finds itself in; a canonical path keeps
    // that the same string the test replaces.
    return fs::canonical(pattern);
}

}  // namespace

std::string ScenarioRun::LogBytes() const { return ReadFile(gameDir / "Ruskelt_log.txt"); }

std::vector<std::string> ScenarioRun::TraceLines() const {
    std::istringstream in(ReadFile(tracePath));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

ScenarioRun RunExample(const std::string& name) {
    return RunScenarioFile(name, fs::path(RUSKELT_SOURCE_DIR) / "examples" / (name + ".toml"));
}

ScenarioRun RunScenarioFile(const std::string& name, const fs::path& scenario) {
    ScenarioRun run;
    run.name = name;
    run.folder = MakeRunFolder(name);
    run.gameDir = run.folder / "game";
    run.tracePath = run.folder / "trace.jsonl";
    const std::string command = ShellQuote(RUSKELT_SIM_EXE) + " run " + ShellQuote(scenario.string()) + " --game-dir " +
                                ShellQuote(run.gameDir.string()) + " --trace " + ShellQuote(run.tracePath.string()) +
                                " >" + ShellQuote((run.folder / "stdout").string()) + " 2>" +
                                ShellQuote((run.folder / "stderr").string());
    const int status = std::system(command.c_str());
    // A shell that did not exit normally, or a failed system call, gives -1, outside the 0 to 255
    // of real exit codes.
    run.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(run.folder / "stdout");
    run.err = ReadFile(run.folder / "stderr");
    return run;
}

void RemoveRunFolder(const ScenarioRun& run) {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing.
    fs::remove_all(run.folder, ignored);
}

}  // namespace e2e
