// Peak resident memory of an hour of simulated play, so that a long render or
// scenario is known to run in flat memory:
//   memory_bench render [SECONDS]    a drive through the plugin module, the
//                                    WAV and the telemetry CSV written
//   memory_bench plot [SECONDS]      the same with the SVG plot (which keeps
//                                    every frame's row until the end)
//   memory_bench scenario [SECONDS]  a scenario of one car at full throttle,
//                                    its trace written
// SECONDS defaults to 3600. Prints peak_rss_mb (the process's own peak, so
// run one workload per process) and exits 1 when it is not under the limit
// (64 MB).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "drive/demo_pack.h"
#include "drive/drive_file.h"
#include "drive/render.h"
#include "host/scenario.h"
#include "host/scenario_run.h"

namespace fs = std::filesystem;

namespace {

constexpr double kLimitMb = 64.0;

// One minute of driving; repeated to the length asked for.
const char* const kMinute = R"(
[[segment]]
duration = 3
[[segment]]
duration = 12
throttle = 1
[[segment]]
duration = 3
[[segment]]
duration = 8
throttle = 0.4
[[segment]]
duration = 4
brake = 0.6
[[segment]]
duration = 4
[[segment]]
duration = 8
throttle = 1
[[segment]]
duration = 2
[[segment]]
duration = 4
brake = 1
[[segment]]
duration = 12
)";

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void Render(const fs::path& dir, int seconds, bool plot) {
    std::string text = R"(
[vehicle]
model_id = 411
shift_up = [22, 38, 54, 70, 92]
acceleration = 20
braking = 45
top_speed = 100
)";
    for (int s = 0; s < seconds; s += 60) text += kMinute;
    simdrive::WriteDemoPack(dir / "pack", 411);
    const simdrive::DriveFile drive = simdrive::ParseDriveText(text, "hour.toml");
    simdrive::RenderOptions options;
    options.packDir = dir / "pack";
    options.outWav = dir / "out.wav";
    if (plot) options.plotSvg = dir / "plot.svg";
    options.telemetryCsv = dir / "telemetry.csv";
    options.modulePath = RUSKELT_PLUGIN_MODULE;
    const simdrive::RenderResult r = simdrive::RenderDrive(drive, options);
    std::printf("rendered_seconds=%.1f\n", static_cast<double>(r.outputFrames) / 48000.0);
}

void Scenario(const fs::path& dir, int seconds) {
    const std::string text = "pack = \"" + (fs::path(RUSKELT_SOURCE_DIR) / "examples" / "basic-pack").string() + R"("
[world]
player = "car"
padAccelerate = 255

[[vehicles]]
name = "car"
modelId = 411
handling = { gearShiftUpSpeed = [0.2, 0.3, 0.45, 0.6, 0.75, 0.9] }
currentGear = 2
throttle = 1.0
transmissionSpeed = 0.3
position = [100.0, 200.0, 10.0]

[[steps]]
event = "startup"

[[steps]]
frames = )" + std::to_string(seconds * 50) + "\n";
    const simhost::Scenario scenario = simhost::ParseScenario(text, dir / "hour.toml");
    simhost::RunOptions options;
    options.modulePath = RUSKELT_PLUGIN_MODULE;
    options.gameDir = dir / "game";
    options.tracePath = dir / "trace.jsonl";
    const simhost::RunResult r = simhost::RunScenario(scenario, options);
    std::printf("frames=%llu trace_mb=%.1f\n", static_cast<unsigned long long>(r.frames),
                static_cast<double>(fs::file_size(*r.tracePath)) / (1024.0 * 1024.0));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc >= 2 ? argv[1] : "";
    if (what != "render" && what != "plot" && what != "scenario") {
        std::fprintf(stderr, "usage: memory_bench render|plot|scenario [SECONDS]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3600;
    const fs::path dir = fs::temp_directory_path() / ("ruskelt-memory-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path home = fs::current_path();
    int status = 0;
    try {
        if (what == "scenario") {
            Scenario(dir, seconds);
        } else {
            Render(dir, seconds, what == "plot");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "memory_bench: %s\n", e.what());
        status = 2;
    }
    fs::current_path(home);
    fs::remove_all(dir);
    const double peak = PeakRssMb();
    std::printf("%s seconds=%d peak_rss_mb=%.1f limit_mb=%.0f\n", argv[1], seconds, peak, kLimitMb);
    if (status == 0 && peak >= kLimitMb) status = 1;
    return status;
}
