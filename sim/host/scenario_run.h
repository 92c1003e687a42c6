// Runs a loaded scenario against the plugin module: builds the world, copies
// the scenario's pack into the game folder, loads the module there, plays the
// steps and unloads the module (after the last step, unless a step did).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/scenario.h"

namespace simhost {

struct RunOptions {
    std::filesystem::path modulePath;
    std::filesystem::path gameDir;
    std::optional<std::filesystem::path> tracePath;
};

struct RunResult {
    std::filesystem::path gameDir;  // absolute
    std::filesystem::path logPath;  // where the plugin's log lands
    std::optional<std::filesystem::path> tracePath;
    uint64_t frames = 0;
    std::vector<std::string> faults;  // plugin faults the world saw
    std::string unloadProblem;        // empty when the module unloaded
    bool Ok() const { return faults.empty() && unloadProblem.empty(); }
};

// `refused()` when nothing ran yet (the verb says "run refused"), otherwise
// the run stopped on the way ("run failed").
class RunError : public std::runtime_error {
public:
    explicit RunError(const std::string& what, bool refused = true) : std::runtime_error(what), refused_(refused) {}
    bool refused() const { return refused_; }

private:
    bool refused_;
};

// Throws RunError when the run cannot start (missing module, a game folder
// that can't be made, a pack that can't be copied, a trace that can't be
// written). Resets the world and the audio engine first (channel recycling on:
// the engine keeps no record of ended channels). Leaves the working
// directory in the game folder.
RunResult RunScenario(const Scenario& scenario, const RunOptions& options);

}  // namespace simhost
