// The plugin's own work per game frame: the plugin module loaded into the
// simulated game with the demo pack, N vehicles each with an audio instance
// (one the player's), all driven at speed with the throttle down, so every
// instance is voiced (loops, wind) and logs its per-frame lines.
//
//   plugin_frame_bench                      Google Benchmark: time per frame
//                                           (everything: plugin, engine, game)
//   plugin_frame_bench --count N FRAMES     runs FRAMES frames with N
//                                           instances, for callgrind (bench/run.sh
//                                           counts only the plugin's own part)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "drive/demo_pack.h"
#include "host/plugin_module.h"
#include "host/world.h"

namespace fs = std::filesystem;

namespace {

constexpr int kModel = 411;

// A loaded plugin with `instances` voiced vehicles, ready for frames.
class Rig {
public:
    explicit Rig(int instances)
        : dir_(fs::temp_directory_path() / ("ruskelt-frame-bench-" + std::to_string(::getpid()))),
          cwd_(fs::current_path()) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "game");
        simdrive::WriteDemoPack(dir_ / "game", kModel);
        simaudio::ResetEngine();
        simhost::ResetWorld();
        simhost::World& world = simhost::TheWorld();
        world.frameTimeStep = 50.0f / 30.0f;
        const char* other = std::getenv("RUSKELT_BENCH_MODULE");
        module_ =
            simhost::PluginModule::Load(other != nullptr && *other != 0 ? other : RUSKELT_PLUGIN_MODULE, dir_ / "game");
        world.RaiseStartup();
        for (int i = 0; i < instances; ++i) {
            simhost::VehicleSpec desc;
            desc.modelId = kModel;
            desc.position = GameVector{static_cast<float>(10 * i), 20.0f, 0.0f};
            desc.velocity = GameVector{0.5f, 0.0f, 0.0f};
            desc.transmissionSpeed = 0.5f;
            desc.throttle = 1.0f;
            desc.currentGear = 2;
            GameVehicle* v = world.AddVehicle(desc);
            // Each becomes the player's for a frame, which gives it its instance.
            world.SetPlayerVehicle(v);
            Frame();
        }
        world.SetPadAccelerate(255);
        for (int i = 0; i < 30; ++i) Frame();  // loops started, wind faded in
    }
    // The plugin's log so far (in the game folder, the working directory).
    std::string LogTail() const {
        std::FILE* f = std::fopen((dir_ / "game" / "Ruskelt_log.txt").c_str(), "rb");
        if (f == nullptr) return "(no log)";
        std::string all;
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) all.append(chunk, n);
        std::fclose(f);
        const size_t end = all.rfind("\r\n");
        const size_t start = end == std::string::npos ? 0 : all.rfind("\r\n", end - 1);
        return all.substr(start == std::string::npos ? 0 : start + 2,
                          end - (start == std::string::npos ? 0 : start + 2));
    }
    ~Rig() {
        module_->Unload();
        module_.reset();
        std::error_code ec;
        fs::current_path(cwd_, ec);
        fs::remove_all(dir_, ec);
    }
    void Frame() {
        simhost::World& world = simhost::TheWorld();
        world.RaiseFrame();
        // The journal is only needed by tests; keep memory flat.
        simaudio::ClearJournal();
    }

private:
    fs::path dir_;
    fs::path cwd_;
    std::unique_ptr<simhost::PluginModule> module_;
};

void BM_PluginFrame(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    for (auto _ : state) rig.Frame();
    state.counters["instances"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PluginFrame)->ArgName("instances")->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
        const int instances = std::atoi(argv[2]);
        const int frames = std::atoi(argv[3]);
        Rig rig(instances);
        for (int i = 0; i < frames; ++i) rig.Frame();
        std::printf("frames=%d instances=%d\nlast log line: %s\n", frames, instances, rig.LogTail().c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
