// Small sound packs for the pack check's tests: a clean pack of the six
// sounds (short, 22050 Hz) that raises no finding, and the means to break it
// one way at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/file_io.h"  // rtest::WriteFile, for the broken packs

namespace checktest {

inline constexpr int kRate = 22050;

struct Sound {
    int channels = 1;
    int rate = kRate;
    bool asFloat = false;        // 32-bit IEEE float instead of 16-bit PCM
    std::vector<float> samples;  // interleaved
};

// The bytes of a WAV file holding the sound.
std::string WavBytes(const Sound& s);
void WriteSound(const std::filesystem::path& path, const Sound& s);

// Sum of harmonics k * f0 (amplitude 1/k^0.5, sine phase 0, so it starts at
// zero) over `seconds`, scaled to `peak`.
Sound Harmonic(double f0, int harmonics, double seconds, double peak);
// Wind-like noise: many sines of whole periods in the loop, random phases.
Sound Hiss(double seconds, double peak);
// A one-shot: a decaying tone with a short fade at both ends.
Sound Blip(double hz, double seconds, double peak);

// The clean pack: fmod.txd, rskt/test.wav and rskt/411/ with the six sounds.
void WriteCleanPack(const std::filesystem::path& pack);
Sound CleanSound(const std::string& fileName);  // "idle.wav", ...

}  // namespace checktest
