// One log line (the per-frame WIND line) against its anchor, a bare POSIX
// open + write + close of the same bytes, and the formatting alone against
// vsnprintf. Runs in a temporary folder (the log is "Ruskelt_log.txt" in the
// working directory).
//
//   log_bench                  Google Benchmark
//   log_bench --lines N        writes N log lines (for counting system calls)
//   log_bench --bare N         N bare open + write + close of one such line
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/log.h"
#include "core/log_format.h"

namespace fs = std::filesystem;

namespace {

int g_dummy = 0;

void WindLine() {
    Log("WIND: model=%d speed=%.2f speedF=%.3f target=%.3f fade=%.3f want=%.3f cur=%.3f accel=%d ch=%p", 411,
        static_cast<double>(87.3125f), static_cast<double>(0.6821f), static_cast<double>(0.5457f), 1.0,
        static_cast<double>(0.5457f), static_cast<double>(0.5431f), 1, static_cast<void*>(&g_dummy));
}

// The bytes of one such line as the log writes it (stamp, " : ", message, CR LF).
std::string SampleLine() {
    char message[kLogBufferSize];
    const std::size_t n = FormatLogMessageF(
        message, sizeof message,
        "WIND: model=%d speed=%.2f speedF=%.3f target=%.3f fade=%.3f want=%.3f cur=%.3f accel=%d ch=%p", 411,
        static_cast<double>(87.3125f), static_cast<double>(0.6821f), static_cast<double>(0.5457f), 1.0,
        static_cast<double>(0.5457f), static_cast<double>(0.5431f), 1, static_cast<void*>(&g_dummy));
    return "Mon Dec 21 03:00:00 2026 : " + std::string(message, n) + "\r\n";
}

void BareLine(const std::string& line) {
    const int fd = ::open(kLogFileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    benchmark::DoNotOptimize(written);
    ::close(fd);
}

// Keeps the file small, so both sides append to files of the same size.
void Trim(benchmark::State& state, int64_t& lines) {
    if (++lines % 50000 == 0) {
        state.PauseTiming();
        ::truncate(kLogFileName, 0);
        state.ResumeTiming();
    }
}

void BM_LogLine(benchmark::State& state) {
    StartLog();
    int64_t lines = 0;
    for (auto _ : state) {
        WindLine();
        Trim(state, lines);
    }
}
BENCHMARK(BM_LogLine);

void BM_BareOpenWriteClose(benchmark::State& state) {
    const std::string line = SampleLine();
    ::truncate(kLogFileName, 0);
    int64_t lines = 0;
    for (auto _ : state) {
        BareLine(line);
        Trim(state, lines);
    }
}
BENCHMARK(BM_BareOpenWriteClose);

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
std::size_t LibraryFormat(char* out, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    return static_cast<std::size_t>(n);
}

template <std::size_t (*Format)(char*, std::size_t, const char*, ...)>
void BM_FormatWind(benchmark::State& state) {
    char message[kLogBufferSize];
    float x = 0.25f;
    for (auto _ : state) {
        x += 0.001f;
        benchmark::DoNotOptimize(
            Format(message, sizeof message,
                   "WIND: model=%d speed=%.2f speedF=%.3f target=%.3f fade=%.3f want=%.3f cur=%.3f accel=%d ch=%p", 411,
                   static_cast<double>(x * 90.0f), static_cast<double>(x), static_cast<double>(x * 0.8f), 1.0,
                   static_cast<double>(x * 0.8f), static_cast<double>(x * 0.79f), 1, static_cast<void*>(&g_dummy)));
    }
}
BENCHMARK(BM_FormatWind<FormatLogMessageF>)->Name("BM_FormatWind/ours");
BENCHMARK(BM_FormatWind<LibraryFormat>)->Name("BM_FormatWind/vsnprintf");

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = fs::temp_directory_path() / ("ruskelt-log-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    if (argc == 3 && (std::strcmp(argv[1], "--lines") == 0 || std::strcmp(argv[1], "--bare") == 0)) {
        const long n = std::atol(argv[2]);
        const bool bare = argv[1][2] == 'b';
        const std::string line = SampleLine();
        if (!bare) StartLog();
        for (long i = 0; i < n; ++i) {
            if (bare) BareLine(line);
            else WindLine();
        }
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    fs::current_path(home);
    fs::remove_all(dir);
    return 0;
}
