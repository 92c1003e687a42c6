// A decoded sound laid out for the mixer.
//
// Samples are kept as float with one guard frame after the last, a copy of
// frame 0, so that interpolation across the loop point reads the loop's start
// without a branch. Sources of any channel count are held as a mono fold (for
// 3D playback and mono 2D playback); sources of two or more channels also keep
// their front pair (channels 0 and 1) as interleaved stereo for 2D playback.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/wav_decoder.h"

namespace simaudio {

struct SoundData {
    int channels = 0;
    int sampleRate = 0;
    uint64_t frames = 0;
    std::vector<float> mono;    // frames + 1 values (empty for a sound without frames)
    std::vector<float> stereo;  // (frames + 1) * 2 values for 2+ channel sources, else empty
};

// The mono fold is the mean of all channels.
SoundData PrepareSoundData(const DecodedAudio& audio);

}  // namespace simaudio
