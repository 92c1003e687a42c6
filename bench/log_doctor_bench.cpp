// The log doctor over a 100 MB Ruskelt_log.txt (about four hours of
// driving): mostly the per-frame WIND and backfire-check lines, with shifts,
// pops, loop restarts and pauses among them, time stamps moving at 30 lines a
// second. Counters: seconds per 100 MB (the goal is under 2) and how much the
// process's peak memory grew while reading (flat: a few MB, whatever the
// log's length).
//
// Then two hostile logs, fed from memory as they are made: one bank with
// 100,000 distinct sound names (linear time: well under a second), and a
// million distinct model ids (the heap the doctor holds stays under the
// bound docs/log.md gives, 32 MB).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "logdoc/log_doctor.h"

namespace fs = std::filesystem;

namespace {

// Decimal megabytes, counted over whole lines with their stamp and CR LF. It is a floor: the file
// ends a little above it.
constexpr uint64_t kTargetBytes = 100ull * 1000 * 1000;

// Formats in UTC, so the log's text does not depend on the machine's time zone. %e pads a
// one-digit day with a space, which keeps every stamp the same width.
std::string Stamp(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &tm);
    return text;
}

fs::path MakeLog() {
    const fs::path file = fs::temp_directory_path() / ("ruskelt_log_bench_" + std::to_string(::getpid()) + ".txt");
    std::ofstream out(file, std::ios::binary);
    std::time_t t = 1800000000;
    uint64_t bytes = 0, n = 0;
    auto line = [&](const std::string& m) {
        const std::string l = Stamp(t) + " : " + m + "\r\n";
        out << l;
        bytes += l.size();
        if (++n % 30 == 0) ++t;
    };
    for (const char* m :
         {"Log started", "Ruskelt: supported game executable (0x53EC8B55)",
          "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...", "FMOD init result r=0",
          "Played test.wav", "Created audio instance for player vehicle modelId=411",
          "LoadBankForModel: modelId=411 folder=C:\\Games\\GTA San Andreas\\rskt\\411",
          "LoadWav: loaded C:\\Games\\GTA San Andreas\\rskt\\411\\idle.wav loop=1",
          "LoadBankForModel: finished modelId=411 sounds=6", "MuteGameVehicleAudio: done model=411"})
        line(m);
    for (uint64_t block = 0; bytes < kTargetBytes; ++block) {
        for (int i = 0; i < 24; ++i)
            line(
                "WIND: model=411 speed=37.00 speedF=0.617 target=0.463 fade=0.224 want=0.104 cur=0.104 accel=1 "
                "ch=0x8002000c");
        line(
            "Backfire check model=411 prev=41.20 cur=38.90 delta=2.30 ratio=0.61 wheelspin=0.00 recentRel=1 roll=57 "
            "chance=100");
        line("PlayOverlayOnceIfReady: played 'shiftup' for model=411");
        line("Gear change: model=411 old=2 new=3 drop=-0.234 startPitch=0.80");
        line("EnsureLoopPlaying: started 'engine' model=411 gear=3 pitch=0.80");
        if (block % 7 == 0) line("PlayOverlayOnceIfReady: played 'backfire' for model=411");
        if (block % 500 == 0) {
            line("Game paused by user - muting volumes");
            line("Game resumed - restoring volumes");
        }
    }
    line("ShutdownAudio: process exiting, FMOD left to the system");
    line("RuskeltPlugin destructed");
    return file;
}

// A high-water mark for the whole process, in kilobytes on Linux: it never falls when memory is
// freed.
long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_Read100MbLog(benchmark::State& state) {
    const fs::path file = MakeLog();
    const double megabytes = static_cast<double>(fs::file_size(file)) / 1e6;
    // Taken after the log is written, so the writer's own memory is already in the baseline.
    // Growth stays 0 unless reading goes above that earlier peak.
    const long before = PeakRssKb();
    uint64_t lines = 0;
    for (auto _ : state) {
        logdoc::Report r = logdoc::ReadLogFile(file);
        lines = r.lines;
        benchmark::DoNotOptimize(r);
    }
    const long after = PeakRssKb();
    fs::remove(file);
    state.counters["MB"] = megabytes;
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["s_per_100MB"] = benchmark::Counter(100.0 / megabytes * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_growth_MB"] = static_cast<double>(after - before) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(megabytes * 1e6) * static_cast<int64_t>(state.iterations()));
}
// A fixed count keeps the library from calling the function again with larger counts, each of
// which would write the whole log anew.
BENCHMARK(BM_Read100MbLog)->Unit(benchmark::kMillisecond)->Iterations(3);

// The heap in use now (glibc's count), in MB.
double HeapMb() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// Feeds `lines` lines made by `make(i, out)` to a fresh doctor, 10,000 at a
// time; the counters say the heap it held at the end (all it keeps only
// grows) and the time.
template <typename Make>
void FeedMade(benchmark::State& state, uint64_t lines, Make make) {
    double kept = 0;
    for (auto _ : state) {
        const double before = HeapMb();
        logdoc::LogDoctor doctor("hostile.txt");
        std::string chunk;
        for (uint64_t i = 0; i < lines; ++i) {
            chunk += "Sun Dec 20 21:00:00 2026 : ";
            make(i, chunk);
            chunk += "\r\n";
            if (i % 10000 == 9999) {
                doctor.Feed(chunk);
                chunk.clear();
            }
        }
        doctor.Feed(chunk);
        chunk.clear();
        chunk.shrink_to_fit();
        kept = HeapMb() - before;
        logdoc::Report r = doctor.Finish();
        benchmark::DoNotOptimize(r);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["kept_MB"] = kept;
}

void BM_OneBankOf100000Names(benchmark::State& state) {
    FeedMade(state, 200002, [](uint64_t i, std::string& out) {
        if (i == 0) {
            out += "LoadBankForModel: modelId=411 folder=C:\\Games\\GTA San Andreas\\rskt\\411";
        } else if (i % 2 == 1) {
            out += "LoadWav: loaded C:\\Games\\GTA San Andreas\\rskt\\411\\sound" + std::to_string(i) + ".wav loop=1";
        } else {
            out += "EnsureLoopPlaying: missing 'loop" + std::to_string(i) + "' for model=411";
        }
    });
}
BENCHMARK(BM_OneBankOf100000Names)->Unit(benchmark::kMillisecond)->Iterations(3);

// A million model ids, the first thousand as fat as a line allows (a folder
// of 1,000 characters, eight sound names of 250 refused, eight loops of 60
// missing): the worst the doctor keeps, and the cost of the ids past its cap.
void BM_AMillionModelIds(benchmark::State& state) {
    const std::string folder = "C:\\" + std::string(1000, 'f');
    constexpr uint64_t kFat = 18, kThin = 3, kFatModels = 1000, kModels = 1000000;
    FeedMade(state, kFatModels * kFat + (kModels - kFatModels) * kThin, [&](uint64_t i, std::string& out) {
        const bool fat = i < kFatModels * kFat;
        const uint64_t model = fat ? i / kFat : kFatModels + (i - kFatModels * kFat) / kThin;
        const uint64_t k = fat ? i % kFat : (i - kFatModels * kFat) % kThin;
        const std::string id = std::to_string(model);
        if (k == 0) out += "Created audio instance for player vehicle modelId=" + id;
        else if (k == 1)
            out += "LoadBankForModel: modelId=" + id + " folder=" + (fat ? folder : "C:\\G\\rskt") + "\\" + id;
        else if (k == 2) out += "PlayOverlayOnceIfReady: played 'shiftup' for model=" + id;
        else if (k < 11)
            out += "LoadWav fallback failed " + folder + "\\" + std::string(240, 'n') + std::to_string(k) + ".wav r=19";
        else out += "EnsureLoopPlaying: missing '" + std::string(60, 'l') + std::to_string(k) + "' for model=" + id;
    });
}
BENCHMARK(BM_AMillionModelIds)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
