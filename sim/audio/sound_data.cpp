#include "audio/sound_data.h"

#include <cstddef>

namespace simaudio {

SoundData PrepareSoundData(const DecodedAudio& audio) {
    SoundData data;
    data.channels = audio.channels;
    data.sampleRate = audio.sampleRate;
    data.frames = audio.frames;
    if (audio.frames == 0 || audio.channels <= 0) return data;

    const auto frames = static_cast<size_t>(audio.frames);
    const auto channels = static_cast<size_t>(audio.channels);
    const float* in = audio.samples.data();
    data.mono.resize(frames + 1);
    if (channels == 1) {
        for (size_t i = 0; i < frames; ++i) data.mono[i] = in[i];
    } else {
        const float scale = 1.0f / static_cast<float>(channels);
        data.stereo.resize((frames + 1) * 2);
        for (size_t i = 0; i < frames; ++i) {
            const float* frame = in + i * channels;
            float sum = 0.0f;
            for (size_t c = 0; c < channels; ++c) sum += frame[c];
            data.mono[i] = sum * scale;
            data.stereo[2 * i] = frame[0];
            data.stereo[2 * i + 1] = frame[1];
        }
        data.stereo[2 * frames] = data.stereo[0];
        data.stereo[2 * frames + 1] = data.stereo[1];
    }
    data.mono[frames] = data.mono[0];
    return data;
}

}  // namespace simaudio
