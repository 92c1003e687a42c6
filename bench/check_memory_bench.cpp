// Peak resident memory of `ruskelt-sim check` on a pack holding one large
// loop, for the sample formats whose files are smallest and largest against
// their decoded samples (16-bit mono: half; 64-bit float: twice; 24-bit
// stereo between), measured in a child process per pack:
//   check_memory_bench [SAMPLES]     (default 2^25 samples: 128 MiB decoded)
// Prints peak_rss_mb, the decoded size and their ratio (the peak less that of
// a check of a tiny pack, over the decoded size) per format. Exits 1 when a
// ratio is not under 3: the check holds at most 3 times the largest sound's
// decoded size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/pack_check.h"

namespace fs = std::filesystem;

namespace {

constexpr double kLimit = 3.0;

void Put(std::ofstream& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(v >> (8 * i)));
}

// A loop of a 97 Hz tone with overtones, `samples` samples in all, written in
// pieces so that this process stays small.
void WriteLoop(const fs::path& path, uint64_t samples, int channels, int bits, bool isFloat) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const int width = bits / 8;
    const uint64_t dataBytes = samples * static_cast<uint64_t>(width);
    out.write("RIFF", 4);
    Put(out, static_cast<uint32_t>(36 + dataBytes), 4);
    out.write("WAVEfmt ", 8);
    Put(out, 16, 4);
    Put(out, isFloat ? 3 : 1, 2);
    Put(out, static_cast<uint32_t>(channels), 2);
    Put(out, 48000, 4);
    Put(out, static_cast<uint32_t>(48000 * channels * width), 4);
    Put(out, static_cast<uint32_t>(channels * width), 2);
    Put(out, static_cast<uint32_t>(bits), 2);
    out.write("data", 4);
    Put(out, static_cast<uint32_t>(dataBytes), 4);
    std::vector<char> block;
    const uint64_t frames = samples / static_cast<uint64_t>(channels);
    for (uint64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        const double v = 0.4 * std::sin(2.0 * M_PI * 97.0 * t) + 0.1 * std::sin(2.0 * M_PI * 291.0 * t);
        for (int c = 0; c < channels; ++c) {
            if (isFloat) {
                const double d = v;
                const char* p = reinterpret_cast<const char*>(&d);
                block.insert(block.end(), p, p + 8);
            } else {
                const auto x = static_cast<int32_t>(std::lround(v * 8388607.0));
                for (int k = 0; k < 3; ++k) block.push_back(static_cast<char>(x >> (8 * k)));
                if (bits == 16) block.erase(block.end() - 3);  // the top two bytes of the 24-bit value
            }
        }
        if (block.size() >= (1u << 20)) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// The peak resident memory (MB) of a child process that checks `pack`.
double CheckedPeakMb(const fs::path& pack) {
    const pid_t child = ::fork();
    if (child == 0) {
        const auto findings = simcheck::CheckPack(pack, {});
        ::_exit(findings.empty() ? 0 : 3);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) {
        std::fprintf(stderr, "check_memory_bench: the checking child failed\n");
        std::exit(2);
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t samples = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : uint64_t{1} << 25;
    const fs::path dir = fs::temp_directory_path() / ("ruskelt_check_memory_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    struct Format {
        const char* name;
        int channels, bits;
        bool isFloat;
    };
    const Format formats[] = {
        {"16-bit mono", 1, 16, false}, {"24-bit stereo", 2, 24, false}, {"64-bit float mono", 1, 64, true}};
    WriteLoop(dir / "tiny" / "rskt" / "411" / "engine.wav", 4800, 1, 16, false);
    const double baseline = CheckedPeakMb(dir / "tiny");
    const double decodedMb = static_cast<double>(samples) * 4.0 / (1024.0 * 1024.0);
    std::printf("baseline_peak_rss_mb=%.1f decoded_mb=%.1f\n", baseline, decodedMb);
    bool ok = true;
    for (const Format& f : formats) {
        const fs::path pack = dir / "big";
        fs::remove_all(pack);
        WriteLoop(pack / "rskt" / "411" / "engine.wav", samples - samples % static_cast<uint64_t>(f.channels),
                  f.channels, f.bits, f.isFloat);
        const double peak = CheckedPeakMb(pack);
        const double ratio = (peak - baseline) / decodedMb;
        std::printf("%-18s file_mb=%.1f peak_rss_mb=%.1f ratio=%.2f (limit %.0f)\n", f.name,
                    static_cast<double>(fs::file_size(pack / "rskt" / "411" / "engine.wav")) / (1024.0 * 1024.0), peak,
                    ratio, kLimit);
        if (!(ratio < kLimit)) ok = false;
        fs::remove_all(pack);
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
