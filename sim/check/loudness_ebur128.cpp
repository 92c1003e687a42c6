// The loudness seam measured with libebur128 (the native build).
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "check/loudness.h"

namespace simcheck {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

struct EburDeleter {
    // unique_ptr passes the pointer by value while ebur128_destroy wants its address, so the call
    // nulls this parameter and not the owner's copy.
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Ebur = std::unique_ptr<ebur128_state, EburDeleter>;

// One channel, because the callers pass a mono fold. A failed ebur128_init gives an empty pointer,
// which each caller tests before use.
Ebur MakeEbur(int rate, int mode) { return Ebur(ebur128_init(1, static_cast<unsigned long>(rate), mode)); }

}  // namespace

LoopLoudness MeasureLoopLoudness(const float* mono, std::size_t frames, int sampleRate, double minSeconds) {
    LoopLoudness out{kMinusInf, 0.0};
    if (frames == 0 || sampleRate <= 0) return out;
    Ebur st = MakeEbur(sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA);
    if (!st) return out;
    const double want = minSeconds * sampleRate;
    double fed = 0.0;
    // The lap is fed at least once. With minSeconds 5 at 48000 Hz, a 2 s loop goes in three times:
    // 96000, 192000, then 288000 frames, past the 240000 wanted.
    do {
        ebur128_add_frames_float(st.get(), mono, frames);
        fed += static_cast<double>(frames);
    } while (fed < want);
    double v = kMinusInf;
    if (ebur128_loudness_global(st.get(), &v) == EBUR128_SUCCESS) out.integrated = v;
    // A range that fails or is not finite leaves the 0.0 set at the start.
    if (ebur128_loudness_range(st.get(), &v) == EBUR128_SUCCESS && std::isfinite(v)) out.range = v;
    return out;
}

double MeasureLoudestMomentary(const float* mono, std::size_t frames, int sampleRate) {
    if (frames == 0 || sampleRate <= 0) return kMinusInf;
    Ebur st = MakeEbur(sampleRate, EBUR128_MODE_M);
    if (!st) return kMinusInf;
    // At least 1, because a hop of 0 (a rate under 10 Hz) would never advance the loop in feed.
    const std::size_t hop = std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate) / 10);
    const std::vector<float> tail(static_cast<std::size_t>(sampleRate) * 4 / 10, 0.0f);
    double best = kMinusInf;
    const auto feed = [&](const float* v, std::size_t n) {
        for (std::size_t i = 0; i < n; i += hop) {
            // The last piece may be short: 10000 frames at 48000 Hz go in as 4800, 4800 and 400.
            ebur128_add_frames_float(st.get(), v + i, std::min(hop, n - i));
            double mom = kMinusInf;
            if (ebur128_loudness_momentary(st.get(), &mom) == EBUR128_SUCCESS && mom > best) best = mom;
        }
    };
    feed(mono, frames);
    feed(tail.data(), tail.size());
    return best;
}

double MeasureTruePeak(const float* mono, std::size_t frames, int sampleRate, std::size_t wrapFrames) {
    if (frames == 0 || sampleRate <= 0) return 0.0;
    Ebur st = MakeEbur(sampleRate, EBUR128_MODE_TRUE_PEAK);
    if (!st) return 0.0;
    ebur128_add_frames_float(st.get(), mono, frames);
    // Clamped, since mono holds no more than `frames` samples to repeat.
    if (wrapFrames > 0) ebur128_add_frames_float(st.get(), mono, std::min(frames, wrapFrames));
    double v = 0.0;
    if (ebur128_true_peak(st.get(), 0, &v) != EBUR128_SUCCESS) return 0.0;
    return v;
}

}  // namespace simcheck
