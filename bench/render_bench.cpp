// A whole render of a 60 s single-vehicle drive with the demo pack: the
// plugin module installed and loaded, 1800 frames at 30 fps (the plugin's
// update, its log lines, the mix), the WAV written, the module unloaded.
// The counter x_realtime is seconds of drive rendered per second of wall
// time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench_drive.h"
#include "drive/demo_pack.h"
#include "drive/drive_file.h"
#include "drive/render.h"

namespace fs = std::filesystem;

namespace {

void BM_Render60s(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("ruskelt-render-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const simdrive::DriveFile drive = simdrive::ParseDriveText(benchdrive::DriveText(), "drive60.toml");
    simdrive::RenderOptions options = benchdrive::DemoPackRender(dir);
    options.fps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        simdrive::RenderResult r = simdrive::RenderDrive(drive, options);
        benchmark::DoNotOptimize(r.outputFrames);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(drive.TotalSeconds(), benchmark::Counter::kIsIterationInvariantRate);
    fs::remove_all(dir);
}
BENCHMARK(BM_Render60s)->ArgName("fps")->Arg(30)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
