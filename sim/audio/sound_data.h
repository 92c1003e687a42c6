// A decoded sound laid out for the mixer.
//
// Samples are kept as float with one guard frame after the last, a copy of
// frame 0, so that interpolation across the loop point reads the loop's start
// without a branch. Sources of any channel count are held as a mono fold (for
// 3D playback and mono 2D playback); sources of two or more channels also keep
// their front pair (channels 0 and 1) as interleaved stereo for 2D playback.
//
// NaN and infinite samples are dropped to 0 (and counted), so that one such
// voice cannot turn the whole mix into NaN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "audio/wav_decoder.h"

namespace simaudio {

// An allocator whose resize() leaves new floats unwritten: every sample of a
// SoundData is written by its decoder, so zero-filling them first is waste.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using SampleBuffer = std::vector<float, UninitializedAllocator<float>>;

struct SoundData {
    int channels = 0;
    int sampleRate = 0;
    uint64_t frames = 0;
    SampleBuffer mono;    // frames + 1 values (empty for a sound without frames)
    SampleBuffer stereo;  // (frames + 1) * 2 values for 2+ channel sources, else empty
    uint64_t nonFiniteSamples = 0;  // NaN or infinite samples of the file, dropped to 0
};

// The mono fold is the mean of all channels: (0 + c0 + c1 + ...) / channels,
// summed in float in channel order.
SoundData PrepareSoundData(const DecodedAudio& audio);

struct SoundDecodeResult {
    WavError error = WavError::None;
    SoundData data;  // empty unless error == WavError::None
};

// Decodes a WAVE file held in memory straight into the mixer's layout, in one
// pass over the samples: the same refusals as DecodeWav, and the same floats
// as PrepareSoundData(DecodeWav(...)), bit for bit.
SoundDecodeResult DecodeSound(const uint8_t* data, std::size_t size, uint64_t maxSamples = kMaxDecodedSamples);

// Float samples are copied with AVX2 where the processor has it, else with
// SSE2. false keeps to SSE2 (for tests of that code on any machine).
void AllowWideVectors(bool allowed);

}  // namespace simaudio
