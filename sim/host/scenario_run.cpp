#include "host/scenario_run.h"

#include <system_error>

#include "audio/engine.h"
#include "host/plugin_module.h"
#include "host/trace.h"
#include "host/world.h"

namespace fs = std::filesystem;

namespace simhost {
namespace {

fs::path Absolute(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::absolute(path, ec);
    return ec ? path : result.lexically_normal();
}

void CopyPack(const fs::path& pack, const fs::path& gameDir) {
    std::error_code ec;
    fs::copy(pack, gameDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) throw RunError("cannot copy the pack " + pack.string() + " into " + gameDir.string() + ": " + ec.message());
}

void Act(World& world, const Step& step, std::unique_ptr<PluginModule>& module, TraceWriter* trace,
         RunResult& result) {
    if (!step.event) {
        for (uint32_t i = 0; i < step.frames; ++i) world.RaiseFrame();
        return;
    }
    switch (*step.event) {
        case StepEvent::Startup: world.RaiseStartup(); return;
        case StepEvent::PauseAllSounds: world.RaisePauseAllSounds(); return;
        case StepEvent::MenuFrame: world.RaiseMenuFrame(); return;
        case StepEvent::Unload:
            if (!module->Unload()) result.unloadProblem = module->UnloadProblem();
            if (trace != nullptr) trace->Unload();
            return;
    }
}

}  // namespace

RunResult RunScenario(const Scenario& scenario, const RunOptions& options) {
    RunResult result;
    // Every path is fixed before the working directory moves to the game folder.
    result.gameDir = Absolute(options.gameDir);
    result.logPath = result.gameDir / "Ruskelt_log.txt";
    if (options.tracePath) result.tracePath = Absolute(*options.tracePath);
    const fs::path modulePath = Absolute(options.modulePath);

    std::error_code ec;
    if (!fs::is_regular_file(modulePath, ec)) throw RunError("plugin module not found: " + modulePath.string());
    fs::create_directories(result.gameDir, ec);
    if (ec || !fs::is_directory(result.gameDir)) {
        throw RunError("cannot create the game folder " + result.gameDir.string() +
                       (ec ? ": " + ec.message() : std::string()));
    }
    if (scenario.pack) CopyPack(*scenario.pack, result.gameDir);

    simaudio::ResetEngine();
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
        Act(world, step, module, trace ? &*trace : nullptr, result);
    }
    if (module->Loaded()) {
        if (!module->Unload()) result.unloadProblem = module->UnloadProblem();
        if (trace) trace->Unload();
    }
    result.frames = world.FrameCount();
    for (const PluginFault& fault : world.Faults()) result.faults.push_back(fault.what);
    if (trace) {
        try {
            trace->Close();
        } catch (const TraceError& e) {
            throw RunError(e.what());
        }
    }
    return result;
}

}  // namespace simhost
