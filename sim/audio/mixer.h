// The mixer: plays voices into 48 kHz interleaved stereo float, offline.
//
// A voice reads a SoundData at a rate of (sound rate / 48000) x pitch source
// frames per output frame, by linear interpolation. Its position is held
// exactly (whole frame plus a double fraction, advanced once per segment by
// frames x step); the inner loops (mixer_kernel.h: SSE2, four output frames
// per turn) step a 32.32 fixed-point copy, so per-sample rounding never
// accumulates. Gains ramp linearly from what the voice last played to the new
// target across each update, so no volume or pan change clicks.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/engine.h"
#include "audio/sound_data.h"

namespace simaudio {

// Fastest playback the mixer follows, in source frames per output frame;
// larger steps are held here so the fixed-point position cannot overflow.
inline constexpr double kMaxStep = 1024.0;
// Length of the ramp that ends a stopped channel (2 ms).
inline constexpr uint32_t kStopRampFrames = 96;

struct Voice {
    std::shared_ptr<const SoundData> data;
    int64_t index = 0;    // whole source frames
    double fraction = 0;  // [0, 1)
    int loopsPlayed = 0;
    float gainLeft = 0.0f;  // gains reached at the last mixed frame
    float gainRight = 0.0f;
    bool started = false;     // has been mixed at least once
    bool readStereo = false;  // read the front pair (2D of a 2+ channel source)
};

struct VoicePlay {
    double step = 1.0;       // source frames per output frame (already limited)
    bool loop = false;       // loop mode normal
    int loopCount = -1;      // -1 for ever, n plays n + 1 times
    float deltaLeft = 0.0f;  // gain change per output frame
    float deltaRight = 0.0f;
};

struct MixOutcome {
    uint32_t framesPlayed = 0;
    bool ended = false;  // reached the end of its last pass
};

// Adds up to `frames` frames of the voice into out (interleaved stereo) and
// advances it; gains move by the deltas every frame. Stops early when the
// voice ends. A null `out` advances the voice the same way and mixes nothing
// (its gains then stay where they were).
MixOutcome MixVoice(Voice& voice, const VoicePlay& play, float* out, uint32_t frames);

struct VoiceGains {
    bool is3D = false;
    float distanceGain = 1.0f;
    float pan = 0.0f;  // -1 left .. +1 right
    float left = 0.0f;
    float right = 0.0f;
};

// Where a listener hears a channel from: the 3D part of its gains.
struct Placement {
    bool latched = false;  // set once worked out (at update, or at the first mixed block)
    float distanceGain = 1.0f;
    float pan = 0.0f;  // -1 left .. +1 right
};

// Inverse-distance rolloff between min and max distance (1 inside min, held
// at min / max beyond max) and the pan: the cosine between the direction to
// the source and the listener's right, up x forward (left-handed, as the
// library takes it by default).
Placement Place(const ChannelState& channel, const ListenerState& listener);

// Gains of a channel. 2D: the volume on both sides. 3D: the volume, the
// placement's rolloff and a constant-power pan.
VoiceGains ComputeGains(const ChannelState& channel, const Placement& placement);

// Source frames per output frame for a sound rate and pitch, limited to kMaxStep.
double PlaybackStep(int sampleRate, float pitch);

}  // namespace simaudio
