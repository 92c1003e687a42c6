// Runs one example scenario through ruskelt-sim, as a user runs it, in a
// folder of its own under the build tree (so tests may run in parallel).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_io.h"

namespace e2e {

struct ScenarioRun {
    std::string name;                 // "full" for examples/full.toml
    std::filesystem::path folder;     // unique to this run
    std::filesystem::path gameDir;    // folder/game: the game folder given to ruskelt-sim
    std::filesystem::path tracePath;  // folder/trace.jsonl
    int exitCode = -1;
    std::string out;
    std::string err;

    std::string LogBytes() const;                 // the plugin's log, raw
    std::vector<std::string> TraceLines() const;  // the trace, one record per element
};

// Runs examples/<name>.toml with --game-dir and --trace into a fresh folder.
// Throws std::runtime_error when that folder cannot be made.
ScenarioRun RunExample(const std::string& name);
// The same for any scenario file, the run's folder named after `name`.
ScenarioRun RunScenarioFile(const std::string& name, const std::filesystem::path& scenario);

// Removes the run's folder (tests keep it after a failure, to look at).
void RemoveRunFolder(const ScenarioRun& run);

using rtest::ReadFile;

}  // namespace e2e
