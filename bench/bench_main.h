// What the engine benchmarks share: a looping test tone written to a temp
// folder of their own, and a main that either runs the timed benchmarks or,
// with `--count KIND N FRAMES`, one workload for callgrind to count.
#pragma once

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace benchmain {

// Writes samples as a mono 16-bit WAV at rate in a folder named for the
// benchmark and this process; returns the file's path.
inline std::string WriteLoopWav(const std::string& benchName, const std::vector<int16_t>& samples, int rate) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ruskelt-" + benchName + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "loop.wav").string();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
    if (sf == nullptr) throw std::runtime_error("cannot write " + file);
    sf_write_short(sf, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(sf);
    return file;
}

// The timed benchmarks, or `--count KIND N FRAMES` through count; the temp
// folder of loopWav is removed either way.
inline int Main(int argc, char** argv, int (*count)(const char* kind, int n, int frames), const std::string& loopWav) {
    int status = 0;
    if (argc == 5 && std::strcmp(argv[1], "--count") == 0) {
        status = count(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    } else {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(loopWav).parent_path(), ec);
    return status;
}

}  // namespace benchmain
