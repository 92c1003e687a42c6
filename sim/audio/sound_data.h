// A decoded sound laid out for the mixer.
//
// Samples are kept as float with one guard frame after the last, a copy of
// frame 0, so that interpolation across the loop point reads the loop's start
// without a branch. Sources of two or more channels keep their front pair
// (channels 0 and 1) as interleaved stereo for 2D playback. Every source also
// has a mono fold (for 3D playback and mono 2D playback): a mono source's
// samples themselves, for three or more channels made at decode (it needs the
// channels beyond the pair), and for a two-channel source made from the pair
// the first time it is asked for (MonoFold()), so that a stereo sound that is
// only ever played 2D never has one.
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
    // frames + 1 values (empty for a sound without frames); for a two-channel
    // source empty until MonoFold() makes it.
    mutable SampleBuffer mono;
    SampleBuffer stereo;            // (frames + 1) * 2 values for 2+ channel sources, else empty
    uint64_t nonFiniteSamples = 0;  // NaN or infinite samples of the file, dropped to 0

    // The mono fold, made on the first call for a two-channel source. Empty
    // only for a sound without frames, or when there was no memory to make
    // it. Not safe to call from two threads at once on one sound: the engine
    // calls it from its mixing, which (as all of the engine's state) runs on
    // the thread that drives the engine.
    const SampleBuffer& MonoFold() const;
};

// The mono fold is the mean of all channels: (0 + c0 + c1 + ...) / channels,
// summed in float in channel order (in double for a frame whose float sum
// overflows). As DecodeSound, it leaves a two-channel source's fold to
// MonoFold().
SoundData PrepareSoundData(const DecodedAudio& audio);

struct SoundDecodeResult {
    WavError error = WavError::None;
    SoundData data;  // empty unless error == WavError::None
};

// Decodes a WAVE file held in memory straight into the mixer's layout, in one
// pass over the samples: the same refusals as DecodeWav, and the same floats
// as PrepareSoundData(DecodeWav(...)), bit for bit (the mono fold once made).
SoundDecodeResult DecodeSound(const uint8_t* data, std::size_t size, uint64_t maxSamples = kMaxDecodedSamples);

// A file of 32-bit float samples, mono or a pair, holds the mixer's layout
// as it is: a reader can fetch its samples straight into the sound, with no
// copy of the file in between. SoundForInPlace() gives the sound with room
// for them at InPlaceSamples() (frames x channels floats, as the file holds
// them); DropNonFinite() over each piece read drops the non-finite ones to 0
// and counts them; FinishInPlace() with their total writes the guard frame.
// The result is DecodeSound's for the same file.
bool ReadableInPlace(const WavLayout& layout);
SoundData SoundForInPlace(const WavLayout& layout);  // throws std::bad_alloc
float* InPlaceSamples(SoundData& data);
uint64_t DropNonFinite(float* samples, std::size_t count);
void FinishInPlace(SoundData& data, uint64_t dropped);

// Float samples are copied with AVX2 where the processor has it, else with
// SSE2. false keeps to SSE2 (for tests of that code on any machine).
void AllowWideVectors(bool allowed);

}  // namespace simaudio
