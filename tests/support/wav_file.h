// Small WAV files for sound-pack fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace rtest {

struct WavSpec {
    int channels = 1;
    int sampleRate = 22050;
    uint32_t frames = 2205;  // 0.1 s
    float frequency = 220.0f;
    float amplitude = 0.5f;
};

// The bytes of a 16-bit PCM WAV holding a sine (RIFF, "fmt " and "data").
std::string MakeWavBytes(const WavSpec& desc = {});
// Writes such a file, creating its folders.
void WriteWav(const std::filesystem::path& path, const WavSpec& desc = {});

}  // namespace rtest
