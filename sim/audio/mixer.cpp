#include "audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace simaudio {

namespace {

constexpr double kFixedOne = 4294967296.0;  // 2^32

uint64_t ToFixed(int64_t index, double fraction) {
    auto frac = static_cast<uint64_t>(fraction * kFixedOne);
    if (frac > 0xFFFFFFFFu) frac = 0xFFFFFFFFu;
    return (static_cast<uint64_t>(index) << 32) | frac;
}

// Output frames until a fixed-point position starting at `from` and moving by
// `step` reaches `to` (0 if already there); UINT64_MAX when it never does.
uint64_t FramesUntil(uint64_t from, uint64_t to, uint64_t step) {
    if (from >= to) return 0;
    if (step == 0) return UINT64_MAX;
    return (to - from + step - 1) / step;
}

// Adds `count` frames read from src at fixed-point positions pos, pos + step,
// ... Every position's whole part must lie below the last readable frame, so
// that frame i + 1 exists. Gains move by their deltas before each frame.
//
// Frames go four at a time with gains taken from a base that moves once per
// four frames, so no floating-point add chains from one frame to the next.
struct Ramp {
    float base;
    float d1, d2, d3, d4;
    explicit Ramp(float start, float delta)
        : base(start), d1(delta), d2(delta * 2.0f), d3(delta * 3.0f), d4(delta * 4.0f) {}
};

inline float Fraction(uint64_t pos) { return static_cast<float>(static_cast<uint32_t>(pos)) * 0x1p-32f; }

inline float MonoAt(const float* src, uint64_t pos) {
    const float* p = src + (pos >> 32);
    return p[0] + (p[1] - p[0]) * Fraction(pos);
}

void MixMono(const float* src, uint64_t pos, uint64_t step, uint32_t count, float* out, float& left, float& right,
             float deltaLeft, float deltaRight) {
    Ramp l(left, deltaLeft);
    Ramp r(right, deltaRight);
    size_t n = count;
    for (; n >= 4; n -= 4) {
        const float s0 = MonoAt(src, pos);
        const float s1 = MonoAt(src, pos + step);
        const float s2 = MonoAt(src, pos + 2 * step);
        const float s3 = MonoAt(src, pos + 3 * step);
        out[0] += s0 * (l.base + l.d1);
        out[1] += s0 * (r.base + r.d1);
        out[2] += s1 * (l.base + l.d2);
        out[3] += s1 * (r.base + r.d2);
        out[4] += s2 * (l.base + l.d3);
        out[5] += s2 * (r.base + r.d3);
        out[6] += s3 * (l.base + l.d4);
        out[7] += s3 * (r.base + r.d4);
        l.base += l.d4;
        r.base += r.d4;
        pos += 4 * step;
        out += 8;
    }
    float gl = l.base;
    float gr = r.base;
    for (; n > 0; --n) {
        const float s = MonoAt(src, pos);
        gl += deltaLeft;
        gr += deltaRight;
        out[0] += s * gl;
        out[1] += s * gr;
        pos += step;
        out += 2;
    }
    left = gl;
    right = gr;
}

// The same for interleaved stereo pairs: left from the left channel, right
// from the right. Only 2D sounds of two or more channels come here.
void MixStereo(const float* src, uint64_t pos, uint64_t step, uint32_t count, float* out, float& left, float& right,
               float deltaLeft, float deltaRight) {
    float l = left;
    float r = right;
    for (size_t n = count; n > 0; --n) {
        const float* p = src + (pos >> 32) * 2;
        const float f = Fraction(pos);
        l += deltaLeft;
        r += deltaRight;
        out[0] += (p[0] + (p[2] - p[0]) * f) * l;
        out[1] += (p[1] + (p[3] - p[1]) * f) * r;
        pos += step;
        out += 2;
    }
    left = l;
    right = r;
}

void MixSegment(const Voice& voice, const float* src, uint64_t pos, uint64_t step, uint32_t count, float* out,
                float& left, float& right, float deltaLeft, float deltaRight) {
    if (count == 0) return;
    if (voice.readStereo) {
        MixStereo(src, pos, step, count, out, left, right, deltaLeft, deltaRight);
    } else {
        MixMono(src, pos, step, count, out, left, right, deltaLeft, deltaRight);
    }
}

}  // namespace

double PlaybackStep(int sampleRate, float pitch) {
    const double step = static_cast<double>(sampleRate) / kOutputRate * static_cast<double>(pitch);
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
    const float* src = voice.readStereo ? data->stereo.data() : data->mono.data();
    float left = voice.gainLeft;
    float right = voice.gainRight;
    uint32_t remaining = frames;

    while (remaining > 0) {
        const bool wraps = play.loop && (play.loopCount < 0 || voice.loopsPlayed < play.loopCount);
        const uint64_t pos = ToFixed(voice.index, voice.fraction);
        const uint64_t toEnd = FramesUntil(pos, end, step);
        const auto segment = static_cast<uint32_t>(std::min<uint64_t>(toEnd, remaining));

        if (wraps) {
            MixSegment(voice, src, pos, step, segment, out, left, right, play.deltaLeft, play.deltaRight);
        } else {
            // The last pass: past the final frame the sound is silent, so the
            // frames that interpolate from it read a zero guard of their own.
            const auto before = static_cast<uint32_t>(std::min<uint64_t>(FramesUntil(pos, tailStart, step), segment));
            MixSegment(voice, src, pos, step, before, out, left, right, play.deltaLeft, play.deltaRight);
            if (segment > before) {
                float tail[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                const size_t width = voice.readStereo ? 2 : 1;
                for (size_t c = 0; c < width; ++c) tail[c] = src[static_cast<size_t>(length - 1) * width + c];
                MixSegment(voice, tail, pos + before * step - tailStart, step, segment - before, out + 2 * before,
                           left, right, play.deltaLeft, play.deltaRight);
            }
        }

        const double moved = voice.fraction + static_cast<double>(segment) * play.step;
        const double whole = std::floor(moved);
        voice.index += static_cast<int64_t>(whole);
        voice.fraction = moved - whole;
        remaining -= segment;
        out += 2 * static_cast<size_t>(segment);

        if (static_cast<uint64_t>(segment) == toEnd) {
            if (!wraps) {
                outcome.ended = true;
                break;
            }
            // The exact position may sit a hair off the fixed-point one that
            // found the end; fold it back into the loop either way.
            int64_t wrapsNow = 1;
            voice.index -= length;
            if (voice.index < 0) {
                voice.index = 0;
                voice.fraction = 0.0;
            } else if (voice.index >= length) {
                wrapsNow += voice.index / length;
                voice.index %= length;
            }
            voice.loopsPlayed += static_cast<int>(wrapsNow);
            if (play.loopCount >= 0 && voice.loopsPlayed > play.loopCount) {
                voice.loopsPlayed = play.loopCount;
                outcome.ended = true;
                break;
            }
        } else if (voice.index >= length) {
            // Not at the end by the fixed-point count: keep just before it.
            voice.index = length - 1;
            voice.fraction = 1.0 - 1.0 / kFixedOne;
        }
    }

    voice.gainLeft = left;
    voice.gainRight = right;
    voice.started = true;
    outcome.framesPlayed = frames - remaining;
    return outcome;
}

VoiceGains ComputeGains(const ChannelState& channel, const ListenerState& listener) {
    VoiceGains gains;
    gains.is3D = (channel.mode & FMOD_3D) != 0;
    const double volume = channel.volume;
    if (!gains.is3D) {
        gains.left = channel.volume;
        gains.right = channel.volume;
        return gains;
    }

    const double dx = static_cast<double>(channel.pos.x) - listener.pos.x;
    const double dy = static_cast<double>(channel.pos.y) - listener.pos.y;
    const double dz = static_cast<double>(channel.pos.z) - listener.pos.z;
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double minDistance = channel.minDistance;
    const double maxDistance = channel.maxDistance;
    double rolloff = 1.0;
    if (distance > minDistance) {
        rolloff = distance < maxDistance ? minDistance / distance : (maxDistance > 0.0 ? minDistance / maxDistance : 0.0);
    }

    const FMOD_VECTOR& f = listener.forward;
    const FMOD_VECTOR& u = listener.up;
    const double rx = static_cast<double>(f.y) * u.z - static_cast<double>(f.z) * u.y;
    const double ry = static_cast<double>(f.z) * u.x - static_cast<double>(f.x) * u.z;
    const double rz = static_cast<double>(f.x) * u.y - static_cast<double>(f.y) * u.x;
    const double rightLength = std::sqrt(rx * rx + ry * ry + rz * rz);
    double pan = 0.0;
    if (distance > 0.0 && rightLength > 0.0) {
        pan = std::clamp((dx * rx + dy * ry + dz * rz) / (distance * rightLength), -1.0, 1.0);
    }
    const double angle = (pan + 1.0) * (3.14159265358979323846 / 4.0);

    gains.distanceGain = static_cast<float>(rolloff);
    gains.pan = static_cast<float>(pan);
    gains.left = static_cast<float>(volume * rolloff * std::cos(angle));
    gains.right = static_cast<float>(volume * rolloff * std::sin(angle));
    return gains;
}

}  // namespace simaudio
