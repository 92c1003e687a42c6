// `ruskelt-sim check` of a six-sound pack (the demo pack: 1 s loops and a 2 s
// wind loop at 48 kHz, three one-shots, a test sound). Target: under 0.5 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "check/pack_check.h"
#include "drive/demo_pack.h"

namespace {

void BM_CheckDemoPack(benchmark::State& state) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ruskelt_check_bench_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    simdrive::WriteDemoPack(dir, 411);
    std::size_t findings = 0;
    for (auto _ : state) {
        findings = simcheck::CheckPack(dir, {}).size();
        benchmark::DoNotOptimize(findings);
    }
    state.counters["findings"] = static_cast<double>(findings);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CheckDemoPack)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
