/*
 * Mixes one voice at a time into a stereo buffer and works out the gains that place it between
 * left and right. MixVoice cuts the request into segments that end at the end of the sound or of
 * the request, hands each to the SSE2 kernel in fixed point, then advances the exact position in
 * the Voice and wraps or ends it. Place derives rolloff and pan from positions, and ComputeGains
 * turns them into left and right targets. The Voice carries position, loop count and gains from
 * one call to the next.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>

#include "audio/mixer_kernel.h"

namespace simaudio {

namespace {

constexpr double kFixedOne = 4294967296.0;  // 2^32

uint64_t ToFixed(int64_t index, double fraction) {
    auto frac = static_cast<uint64_t>(fraction * kFixedOne);
    // Keeps a fraction that reaches 1.0 from spilling into the whole-frame half.
    if (frac > 0xFFFFFFFFu) frac = 0xFFFFFFFFu;
    return (static_cast<uint64_t>(index) << 32) | frac;
}

// Output frames until a fixed-point position starting at `from` and moving by
// `step` reaches `to` (0 if already there); UINT64_MAX when it never does.
uint64_t FramesUntil(uint64_t from, uint64_t to, uint64_t step) {
    if (from >= to) return 0;
    if (step == 0) return UINT64_MAX;
    // Rounds up: a distance of 10 at step 3 takes 4 frames.
    return (to - from + step - 1) / step;
}

void MixSegment(const Voice& voice, const float* src, uint64_t pos, uint64_t step, uint32_t count, float* out,
                RunGains& gains) {
    // Returns before the kernel can touch the gains, so a silent advance leaves them unchanged.
    if (count == 0 || out == nullptr) return;
    if (voice.readStereo) {
        MixStereoRun(src, pos, step, count, out, gains);
    } else {
        MixMonoRun(src, pos, step, count, out, gains);
    }
}

}  // namespace

double PlaybackStep(int sampleRate, float pitch) {
    const double step = static_cast<double>(sampleRate) / kOutputRate * static_cast<double>(pitch);
    // Written as a negated test so that NaN also gives 0, along with zero and negative steps.
    // MixVoice then holds its position and never reaches the end.
    if (!(step > 0.0)) return 0.0;
    return std::min(step, kMaxStep);
}

MixOutcome MixVoice(Voice& voice, const VoicePlay& play, float* out, uint32_t frames) {
    MixOutcome outcome;
    const SoundData* data = voice.data.get();
    const auto length = data ? static_cast<int64_t>(data->frames) : 0;
    const bool forever = play.loop && play.loopCount < 0;
    if (length == 0) {
        // Nothing to read: a loop for ever stays, silent; anything else is over.
        if (!forever) {
            outcome.ended = true;
            return outcome;
        }
        outcome.framesPlayed = frames;
        return outcome;
    }

    const uint64_t step = static_cast<uint64_t>(std::llround(play.step * kFixedOne));
    const uint64_t end = static_cast<uint64_t>(length) << 32;
    const uint64_t tailStart = static_cast<uint64_t>(length - 1) << 32;
    // When a pass wraps, the kernel interpolates the last frame towards the one after it, so the
    // buffer must hold one frame beyond length.
    const float* src = voice.readStereo ? data->stereo.data() : data->MonoFold().data();
    RunGains gains{voice.gainLeft, voice.gainRight, play.deltaLeft, play.deltaRight};
    uint32_t remaining = frames;

    while (remaining > 0) {
        const bool wraps = play.loop && (play.loopCount < 0 || voice.loopsPlayed < play.loopCount);
        const uint64_t pos = ToFixed(voice.index, voice.fraction);
        // For 10 source frames from position 0 at step 1.5 this is 7: the outputs read 0, 1.5 and
        // so on up to 9.0, and the next position, 10.5, is past the end.
        const uint64_t toEnd = FramesUntil(pos, end, step);
        const auto segment = static_cast<uint32_t>(std::min<uint64_t>(toEnd, remaining));

        if (wraps) {
            MixSegment(voice, src, pos, step, segment, out, gains);
        } else {
            // The last pass: past the final frame the sound is silent, so the
            // frames that interpolate from it read a zero guard of their own.
            const auto before = static_cast<uint32_t>(std::min<uint64_t>(FramesUntil(pos, tailStart, step), segment));
            // In the same example 6 frames start before source frame 9 and are mixed here; the
            // seventh, at 9.0, goes through the tail.
            MixSegment(voice, src, pos, step, before, out, gains);
            if (segment > before) {
                float tail[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                const size_t width = voice.readStereo ? 2 : 1;
                for (size_t c = 0; c < width; ++c) tail[c] = src[static_cast<size_t>(length - 1) * width + c];
                // Rebased on the last frame, the position has a whole part of 0 throughout, so the
                // kernel reads just the two frames in tail: the last real one and the zero guard.
                MixSegment(voice, tail, pos + before * step - tailStart, step, segment - before,
                           out ? out + 2 * before : nullptr, gains);
            }
        }

        // Uses the unrounded play.step and a single multiplication, so the rounding of the
        // fixed-point step is not carried into the next segment.
        const double moved = voice.fraction + static_cast<double>(segment) * play.step;
        const double whole = std::floor(moved);
        voice.index += static_cast<int64_t>(whole);
        voice.fraction = moved - whole;
        remaining -= segment;
        if (out) out += 2 * static_cast<size_t>(segment);

        if (static_cast<uint64_t>(segment) == toEnd) {
            if (!wraps) {
                outcome.ended = true;
                break;
            }
            // The exact position may sit a hair off the fixed-point one that
            // found the end; fold it back into the loop either way.
            int64_t wrapsNow = 1;
            voice.index -= length;
            // The double position fell just short of the end that the fixed-point count had
            // reached, so the loop restarts at exactly 0.
            if (voice.index < 0) {
                voice.index = 0;
                voice.fraction = 0.0;
            } else if (voice.index >= length) {
                // One step can span several passes of a short loop: from 0 with length 10 and step
                // 25, index is 15 after the subtraction, which makes 2 wraps and leaves index 5.
                wrapsNow += voice.index / length;
                voice.index %= length;
            }
            voice.loopsPlayed += static_cast<int>(wrapsNow);
            // Such a jump can also overrun the permitted loops; the count is then pinned and the
            // voice ends.
            if (play.loopCount >= 0 && voice.loopsPlayed > play.loopCount) {
                voice.loopsPlayed = play.loopCount;
                outcome.ended = true;
                break;
            }
        } else if (voice.index >= length) {
            // Not at the end by the fixed-point count: keep just before it.
            voice.index = length - 1;
            // ToFixed turns this into 0xFFFFFFFF, one unit before the end, so the next position is
            // still inside the sound.
            voice.fraction = 1.0 - 1.0 / kFixedOne;
        }
    }

    // The next call ramps on from these values. The early returns for an empty sound leave the
    // gains and started as they were.
    voice.gainLeft = gains.left;
    voice.gainRight = gains.right;
    voice.started = true;
    outcome.framesPlayed = frames - remaining;
    return outcome;
}

Placement Place(const ChannelState& channel, const ListenerState& listener) {
    Placement placement;
    placement.latched = true;
    const double dx = static_cast<double>(channel.pos.x) - listener.pos.x;
    const double dy = static_cast<double>(channel.pos.y) - listener.pos.y;
    const double dz = static_cast<double>(channel.pos.z) - listener.pos.z;
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double minDistance = channel.minDistance;
    const double maxDistance = channel.maxDistance;
    double rolloff = 1.0;
    if (distance > minDistance) {
        // With min 2 and max 10, a distance of 4 gives 0.5 and a distance of 50 stays at 0.2. The
        // test on maxDistance avoids dividing by zero.
        rolloff =
            distance < maxDistance ? minDistance / distance : (maxDistance > 0.0 ? minDistance / maxDistance : 0.0);
    }

    // right = up x forward
    const FMOD_VECTOR& u = listener.up;
    const FMOD_VECTOR& f = listener.forward;
    const double rx = static_cast<double>(u.y) * f.z - static_cast<double>(u.z) * f.y;
    const double ry = static_cast<double>(u.z) * f.x - static_cast<double>(u.x) * f.z;
    const double rz = static_cast<double>(u.x) * f.y - static_cast<double>(u.y) * f.x;
    const double rightLength = std::sqrt(rx * rx + ry * ry + rz * rz);
    double pan = 0.0;
    if (distance > 0.0 && rightLength > 0.0) {
        // Dividing by rightLength means up and forward need not be unit vectors; if they are
        // parallel, or the source sits on the listener, pan stays centred. With up +y and forward
        // +z, right is +x, and an offset of (3, 0, 4) gives 0.6. The clamp absorbs rounding beyond
        // 1.
        pan = std::clamp((dx * rx + dy * ry + dz * rz) / (distance * rightLength), -1.0, 1.0);
    }
    placement.distanceGain = static_cast<float>(rolloff);
    placement.pan = static_cast<float>(pan);
    return placement;
}

VoiceGains ComputeGains(const ChannelState& channel, const Placement& placement) {
    VoiceGains gains;
    gains.is3D = (channel.mode & FMOD_3D) != 0;
    if (!gains.is3D) {
        gains.left = channel.volume;
        gains.right = channel.volume;
        return gains;
    }
    const double volume = channel.volume;
    const double rolloff = placement.distanceGain;
    // Maps pan -1..1 to 0..pi/2, so the squares of cosine and sine add up to 1. A centred source
    // gets about 0.707 on each side, and pan -1 is fully left.
    const double angle = (static_cast<double>(placement.pan) + 1.0) * (3.14159265358979323846 / 4.0);
    gains.distanceGain = placement.distanceGain;
    gains.pan = placement.pan;
    gains.left = static_cast<float>(volume * rolloff * std::cos(angle));
    gains.right = static_cast<float>(volume * rolloff * std::sin(angle));
    return gains;
}

}  // namespace simaudio
