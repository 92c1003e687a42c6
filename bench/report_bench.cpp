// What --report adds to a render: a drive rendered plainly and then with a
// report (stems, the frame-rate runs at 30, 60 and 144 fps, waveform,
// spectrogram, levels, the pack check, the page), in turn, each iteration:
// the 60 s drive of render_bench.cpp, and the demo drive
// (examples/drives/demo.toml). Counters: plain_ms and report_ms (wall time of
// each), report_x, the report's time as a multiple of the plain render's
// (the target is at most 3 on two cores), and added_x, what the report adds
// as such a multiple.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench_drive.h"
#include "drive/demo_pack.h"
#include "drive/drive_file.h"
#include "drive/render.h"
#include "report/report.h"

namespace fs = std::filesystem;

namespace {

void ReportOverhead(benchmark::State& state, const simdrive::DriveFile& drive, const char* name) {
    const fs::path dir =
        fs::temp_directory_path() / ("ruskelt-report-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const simdrive::RenderOptions options = benchdrive::DemoPackRender(dir);
    simreport::ReportOptions report;
    report.html = dir / "report.html";
    double plain = 0.0, with = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(simdrive::RenderDrive(drive, options).outputFrames);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(simreport::RenderWithReport(drive, options, report).render.outputFrames);
        const auto t2 = std::chrono::steady_clock::now();
        plain += std::chrono::duration<double>(t1 - t0).count();
        with += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = 1000.0 * plain / n;
    state.counters["report_ms"] = 1000.0 * with / n;
    state.counters["report_x"] = plain > 0.0 ? with / plain : 0.0;
    state.counters["added_x"] = plain > 0.0 ? (with - plain) / plain : 0.0;
    state.counters["page_MB"] = static_cast<double>(fs::file_size(*report.html)) / 1e6;
    fs::remove_all(dir);
}

void BM_ReportOverhead(benchmark::State& state) {
    ReportOverhead(state, simdrive::ParseDriveText(benchdrive::DriveText(), "drive60.toml"), "drive60");
}
BENCHMARK(BM_ReportOverhead)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseManualTime();

void BM_ReportOverheadDemo(benchmark::State& state) {
    ReportOverhead(state, simdrive::ParseDriveFile(fs::path(RUSKELT_SOURCE_DIR) / "examples" / "drives" / "demo.toml"),
                   "demo");
}
BENCHMARK(BM_ReportOverheadDemo)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
