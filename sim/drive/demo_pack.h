// The demo sound pack, synthesised here from nothing but arithmetic and a
// fixed-seed noise generator: an idle and an engine loop (a few harmonics of
// the firing rate with a little cycle-to-cycle roughness), a wind loop
// (filtered noise with slow gusts), two shift clicks, a backfire pop and a
// start-up chime. The loops are exactly periodic over their length, so they
// wrap without a click, and each begins at a rising zero crossing, so it does
// not click when it starts. The same call makes the same samples on every run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace simdrive {

inline constexpr int kDemoSampleRate = 48000;

struct DemoSound {
    std::string fileName;  // "idle.wav", ...
    bool loop = false;
    std::vector<float> samples;  // mono, kDemoSampleRate
};

DemoSound SynthIdleLoop();
DemoSound SynthEngineLoop();
DemoSound SynthWindLoop();
DemoSound SynthShift(bool up);
DemoSound SynthBackfire();
DemoSound SynthTestChime();

// The six sounds of a model folder, in the order the plugin loads them.
std::vector<DemoSound> SynthModelSounds();

// Writes DIR/rskt/<modelId>/ with the six files and DIR/rskt/test.wav (16-bit
// PCM mono 48 kHz), creating the folders. Returns the files written, in
// order. Throws std::runtime_error (or a std::filesystem error) on failure.
std::vector<std::filesystem::path> WriteDemoPack(const std::filesystem::path& dir, int modelId);

}  // namespace simdrive
