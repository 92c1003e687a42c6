// `ruskelt-sim run`: plays a scenario against the plugin module.
#include <iostream>
#include <memory>
#include <string>

#include "host/scenario.h"
#include "host/scenario_run.h"
#include "verbs.h"

namespace simcli {
namespace {

// Turns the parsed arguments of one subcommand into a scenario run and an exit code. AddRunVerb
// binds the options to a shared RunArgs and registers a callback; when that callback fires, Run
// loads the scenario, plays it and prints the outcome. The scenario loads first, so a bad one
// returns before the module path is even worked out.
struct RunArgs {
    std::string scenario;
    std::string gameDir;
    std::string plugin;
    std::string trace;
};

int Run(const RunArgs& args) {
    simhost::Scenario scenario;
    try {
        scenario = simhost::LoadScenario(args.scenario);
    } catch (const simhost::ScenarioError& e) {
        std::cerr << "ruskelt-sim: scenario refused: " << e.what() << '\n';
        return kExitRefused;
    }

    simhost::RunOptions options;
    // Empty means the option was not given; the same test below leaves tracePath unset.
    options.modulePath = args.plugin.empty() ? DefaultPluginPath() : std::filesystem::path(args.plugin);
    options.gameDir = args.gameDir;
    if (!args.trace.empty()) options.tracePath = args.trace;

    simhost::RunResult result;
    try {
        result = simhost::RunScenario(scenario, options);
    } catch (const simhost::RunError& e) {
        // Only the wording tells the two cases apart: both return 2. Exceptions other than
        // RunError pass through to the caller.
        std::cerr << "ruskelt-sim: run " << (e.refused() ? "refused: " : "failed: ") << e.what() << '\n';
        return kExitRefused;
    }

    std::cout << "frames: " << result.frames << '\n';
    std::cout << "log: " << result.logPath.string() << '\n';
    if (result.tracePath) std::cout << "trace: " << result.tracePath->string() << '\n';
    // Faults go to stderr, keeping stdout to the result lines.
    for (const std::string& fault : result.faults) std::cerr << "ruskelt-sim: plugin fault: " << fault << '\n';
    if (!result.unloadProblem.empty()) std::cerr << "ruskelt-sim: " << result.unloadProblem << '\n';
    return result.Ok() ? kExitOk : kExitPluginFault;
}

}  // namespace

void AddRunVerb(CLI::App& app, int& exitCode) {
    // Shared because the options write into it and the callback reads it after this function has
    // returned.
    auto args = std::make_shared<RunArgs>();
    CLI::App* run = app.add_subcommand("run", "Play a scenario against the plugin module");
    run->add_option("scenario", args->scenario, "Scenario file (TOML, see docs/scenario.md)")->required();
    run->add_option("--game-dir", args->gameDir,
                    "Game folder: the module and the scenario's pack go there, "
                    "and the plugin's log lands there")
        ->required();
    run->add_option("--plugin", args->plugin,
                    "Plugin module (default: libruskelt.so beside ruskelt-sim, or in ../lib/ruskelt)");
    run->add_option("--trace", args->trace, "Write a trace of the run (JSON Lines, see docs/trace.md)");
    // The lambda's copy of args keeps the fields alive; exitCode is held by reference, so the
    // caller's variable must outlive parsing.
    run->callback([args, &exitCode] { exitCode = Run(*args); });
}

}  // namespace simcli
