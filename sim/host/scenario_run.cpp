#include "host/scenario_run.h"

#include <system_error>

#include "audio/engine.h"
#include "host/excerpt.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "host/pack_folder.h"
#include "host/plugin_module.h"
#include "host/trace.h"
#include "host/unload_check.h"
#include "host/world.h"

namespace fs = std::filesystem;

namespace simhost {
namespace {

// The pack's regular files, as deep as a pack goes (rskt/<model>/<file>,
// and a level to spare); a FIFO or a device in it is named, never read.
void CopyPack(const fs::path& pack, const fs::path& gameDir) {
    try {
        CopyPackFiles(pack, gameDir, pack, 3);
    } catch (const std::runtime_error& e) {
        throw RunError("cannot copy the pack " + QuotePath(pack) + " into " + QuotePath(gameDir) + ": " + e.what());
    }
}

// The module's static destruction must leave nothing alive in the audio
// engine; the fault goes into the unload's part of the trace.
void Unload(World& world, PluginModule& module, TraceWriter* trace, RunResult& result) {
    if (!module.Unload()) result.unloadProblem = module.UnloadProblem();
    CheckAudioReleasedAtUnload(world);
    if (trace != nullptr) trace->Unload();
}

}  // namespace

RunResult RunScenario(const Scenario& scenario, const RunOptions& options) {
    RunResult result;
    // Every path is fixed before the working directory moves to the game folder.
    result.gameDir = AbsolutePath(options.gameDir);
    result.logPath = result.gameDir / "Ruskelt_log.txt";
    if (options.tracePath) result.tracePath = AbsolutePath(*options.tracePath);
    const fs::path modulePath = AbsolutePath(options.modulePath);

    std::error_code ec;
    if (const std::string problem = InputFile(modulePath).reason(); !problem.empty()) {
        throw RunError(NamePath("plugin module", modulePath, "--plugin") + " " + problem);
    }
    if (result.tracePath) {
        // Never written over what the run reads.
        if (const std::string clash =
                OutputOverInput(*result.tracePath, {scenario.file, modulePath}, "trace", "--trace");
            !clash.empty()) {
            throw RunError(clash);
        }
        // A trace in the game folder goes where the run itself makes that folder.
        const bool inGameFolder =
            result.tracePath->parent_path().lexically_normal() == result.gameDir.lexically_normal();
        if (const std::string problem = OutputPlaceProblem(*result.tracePath); !problem.empty() && !inGameFolder) {
            throw RunError("cannot write " + NamePath("trace", *result.tracePath, "--trace") + ": " + problem);
        }
        if (scenario.pack && FolderWithin(*result.tracePath, *scenario.pack)) {
            throw RunError(NamePath("trace", *result.tracePath, "--trace") + " would lie in the pack " +
                           QuotePath(*scenario.pack) + ": refused to write into it");
        }
    }
    if (scenario.pack) {
        // Refused before the game folder is made: it might be made inside the pack.
        if (const std::string clash = PackAndGameFolderClash(*scenario.pack, result.gameDir); !clash.empty()) {
            throw RunError("cannot copy the pack: " + clash);
        }
    }
    fs::create_directories(result.gameDir, ec);
    if (ec || !fs::is_directory(result.gameDir)) {
        // A file where the folder should be is said so, as for any folder given.
        const std::string named = NamePath("game folder", result.gameDir, "--game-dir");
        const std::string problem = FolderProblem(result.gameDir);
        if (problem.rfind("is ", 0) == 0) throw RunError(named + " " + problem);
        throw RunError("cannot create " + named + ": " + (ec ? ec.message() : problem));
    }
    if (scenario.pack) CopyPack(*scenario.pack, result.gameDir);

    simaudio::ResetEngine();
    // The run reports from the log and the trace, never from dead channels.
    simaudio::SetChannelRecycling(true);
    InjectFaults(scenario);
    // Only the trace reads the journal (and empties it as it goes).
    if (!result.tracePath) simaudio::SetJournalEnabled(false);
    ResetWorld();
    World& world = TheWorld();
    BuildWorld(world, scenario);

    std::optional<TraceWriter> trace;
    // The world must not call into the trace once it is gone.
    struct Detach {
        World& world;
        ~Detach() { world.SetAfterEvent(nullptr); }
    } detach{world};
    try {
        if (result.tracePath) {
            trace.emplace(*result.tracePath);
            trace->Attach(world);
        }
    } catch (const TraceError& e) {
        throw RunError(e.what());
    }

    std::unique_ptr<PluginModule> module;
    try {
        module = PluginModule::Load(modulePath, result.gameDir);
    } catch (const PluginModuleError& e) {
        throw RunError(e.what());
    }
    if (trace) trace->Load();

    for (const Step& step : scenario.steps) {
        ApplyStep(world, step);
        if (!PerformStep(world, step)) Unload(world, *module, trace ? &*trace : nullptr, result);
    }
    if (module->Loaded()) Unload(world, *module, trace ? &*trace : nullptr, result);
    result.frames = world.FrameCount();
    for (const PluginFault& fault : world.Faults()) result.faults.push_back(fault.what);
    if (trace) {
        try {
            trace->Close();
        } catch (const TraceError& e) {
            throw RunError(e.what(), false);
        }
    }
    return result;
}

}  // namespace simhost
