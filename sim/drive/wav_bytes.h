// The headers of the WAV files the simulator writes, byte for byte as
// libsndfile writes them: 16-bit PCM (the demo pack's mono sounds, a 16-bit
// render) and the render's 32-bit float stereo in the extensible format.
// For a build without libsndfile (the browser's), whose files must be the
// same as the native ones; the native build checks them against libsndfile.
#pragma once

#include <array>
#include <cstdint>

namespace simdrive {

inline constexpr std::size_t kPcm16HeaderBytes = 44;
inline constexpr std::size_t kFloatStereoHeaderBytes = 112;

// A 16-bit PCM WAV of `channels` channels, `frames` frames long.
std::array<uint8_t, kPcm16HeaderBytes> Pcm16WavHeader(int sampleRate, int channels, uint64_t frames);
// A 32-bit float stereo WAV (extensible, front left and right), `frames` frames long.
std::array<uint8_t, kFloatStereoHeaderBytes> FloatStereoWavHeader(int sampleRate, uint64_t frames);

}  // namespace simdrive
