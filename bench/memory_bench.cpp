// Peak resident memory of an hour of simulated play, so that a long render or
// scenario is known to run in flat memory:
//   memory_bench render [SECONDS...]    a drive through the plugin module,
//                                       the WAV and the telemetry CSV written
//   memory_bench plot [SECONDS...]      the same with the SVG plot (which
//                                       keeps every frame's row until the end)
//   memory_bench scenario [SECONDS...]  a scenario of one car at full
//                                       throttle changing gear twice a
//                                       second, its trace written
//   memory_bench run [SECONDS...]       the same scenario without a trace
// The workload runs once per SECONDS, in turn, in this process (default: 600,
// then 3600), and the process's peak is printed after each (peak_rss_mb).
// Exits 1 when the peak is not under the limit (64 MB), or, but for the plot,
// when a later, longer run took the peak more than 1 MB above the first's:
// what a run holds must not grow with its length.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_drive.h"
#include "drive/demo_pack.h"
#include "drive/drive_file.h"
#include "drive/render.h"
#include "host/scenario.h"
#include "host/scenario_run.h"

namespace fs = std::filesystem;

namespace {

constexpr double kLimitMb = 64.0;
constexpr double kGrowthLimitMb = 1.0;

// Heap in use now: unlike the peak, not hidden by memory freed earlier (the
// parsed input's) that a run fills again.
double HeapInUseMb() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Returns the peak after the first `sampleSeconds` of the render (0 if the
// render is not longer).
double Render(const fs::path& dir, int seconds, bool plot, int sampleSeconds) {
    const std::string text = benchdrive::DriveText(seconds);
    const simdrive::DriveFile drive = simdrive::ParseDriveText(text, "hour.toml");
    simdrive::RenderOptions options = benchdrive::DemoPackRender(dir);
    if (plot) options.plotSvg = dir / "plot.svg";
    options.telemetryCsv = dir / "telemetry.csv";
    double sampled = 0.0;
    if (seconds > sampleSeconds) {
        const auto at = static_cast<uint64_t>(sampleSeconds) * static_cast<uint64_t>(options.fps);
        options.progress = [&](uint64_t done, uint64_t) {
            if (done == at) sampled = PeakRssMb();
        };
    }
    const simdrive::RenderResult r = simdrive::RenderDrive(drive, options);
    std::printf("rendered_seconds=%.1f\n", static_cast<double>(r.outputFrames) / 48000.0);
    return sampled;
}

// The scenario, parsed once for the longest run: its steps (two a second)
// are the input, held whatever the run does, so that the runs that follow
// show what the run itself holds.
simhost::Scenario HourScenario(const fs::path& dir, int seconds) {
    std::string text = "pack = \"" + (fs::path(RUSKELT_SOURCE_DIR) / "examples" / "basic-pack").string() + R"("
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
)";
    // Up a gear and back every second: a "shiftup" one-shot each time, so
    // channels come and go all along.
    for (int s = 0; s < seconds; ++s) {
        text += R"(
[[steps]]
vehicles = { car = { currentGear = 3 } }
frames = 25
[[steps]]
vehicles = { car = { currentGear = 2 } }
frames = 25
)";
    }
    return simhost::ParseScenario(text, dir / "hour.toml");
}

// The first `seconds` of the parsed scenario.
void Scenario(const fs::path& dir, const simhost::Scenario& hour, int seconds, bool traced) {
    const simhost::Scenario* scenario = &hour;
    std::optional<simhost::Scenario> part;
    const std::size_t steps = 1 + 2 * static_cast<std::size_t>(seconds);
    if (steps < hour.steps.size()) {
        part.emplace();
        part->file = hour.file;
        part->pack = hour.pack;
        part->world = hour.world;
        part->vehicles = hour.vehicles;
        part->steps.assign(hour.steps.begin(), hour.steps.begin() + static_cast<std::ptrdiff_t>(steps));
        part->faults = hour.faults;
        scenario = &*part;
    }
    simhost::RunOptions options;
    options.modulePath = RUSKELT_PLUGIN_MODULE;
    options.gameDir = dir / "game";
    if (traced) options.tracePath = dir / "trace.jsonl";
    const simhost::RunResult r = simhost::RunScenario(*scenario, options);
    std::printf("frames=%llu", static_cast<unsigned long long>(r.frames));
    if (r.tracePath)
        std::printf(" trace_mb=%.1f", static_cast<double>(fs::file_size(*r.tracePath)) / (1024.0 * 1024.0));
    std::printf("\n");
}

}  // namespace

// One line per figure; growth_mb is the peak's rise since the first figure.
struct Report {
    const char* what;
    double first = 0.0;
    int status = 0;

    void Peak(int seconds, double peak, const char* note) {
        std::printf("%s seconds=%d peak_rss_mb=%.1f limit_mb=%.0f", what, seconds, peak, kLimitMb);
        if (first == 0.0) {
            first = peak;
        } else {
            std::printf(" growth_mb=%.1f", peak - first);
        }
        std::printf("%s\n", note);
        if (peak >= kLimitMb) status = 1;
        // The plot keeps its rows on purpose.
        if (std::strcmp(what, "plot") != 0 && peak - first > kGrowthLimitMb) status = 1;
    }
};

int main(int argc, char** argv) {
    const std::string what = argc >= 2 ? argv[1] : "";
    if (what != "render" && what != "plot" && what != "scenario" && what != "run") {
        std::fprintf(stderr, "usage: memory_bench render|plot [SECONDS [SAMPLE]] | scenario|run [SECONDS...]\n");
        return 2;
    }
    std::vector<int> numbers;
    for (int i = 2; i < argc; ++i) numbers.push_back(std::atoi(argv[i]));
    const bool render = what == "render" || what == "plot";
    const fs::path home = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("ruskelt-memory-bench-" + std::to_string(::getpid()));
    Report report{argv[1]};
    try {
        if (render) {
            // One render, its peak sampled part way and at the end (a second
            // render in the same process would cost some more once: the
            // module's second load).
            const int seconds = numbers.size() > 0 ? numbers[0] : 3600;
            const int sample = numbers.size() > 1 ? numbers[1] : 600;
            fs::remove_all(dir);
            fs::create_directories(dir);
            const double at = Render(dir, seconds, what == "plot", sample);
            fs::current_path(home);
            fs::remove_all(dir);
            if (at > 0.0) report.Peak(sample, at, " (during the render)");
            report.Peak(seconds, PeakRssMb(), "");
        } else {
            // Runs of each length in turn, the input parsed first (for the
            // longest): what a run holds shows as the peak's rise.
            std::vector<int> lengths = numbers.empty() ? std::vector<int>{600, 3600} : numbers;
            const simhost::Scenario hour =
                HourScenario(fs::temp_directory_path(), *std::max_element(lengths.begin(), lengths.end()));
            std::printf("%s parsed_peak_rss_mb=%.1f\n", argv[1], PeakRssMb());
            // After a run the engine and the world still hold what it left
            // (the channels' records among it): that must not grow either.
            double firstHeld = -1.0;
            for (const int seconds : lengths) {
                fs::remove_all(dir);
                fs::create_directories(dir);
                Scenario(dir, hour, seconds, what == "scenario");
                fs::current_path(home);
                fs::remove_all(dir);
                const double held = HeapInUseMb();
                if (firstHeld < 0.0) firstHeld = held;
                char note[64];
                std::snprintf(note, sizeof note, " heap_in_use_after_mb=%.2f", held);
                report.Peak(seconds, PeakRssMb(), note);
                if (held - firstHeld > kGrowthLimitMb / 4) report.status = 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "memory_bench: %s\n", e.what());
        fs::current_path(home);
        fs::remove_all(dir);
        return 2;
    }
    return report.status;
}
