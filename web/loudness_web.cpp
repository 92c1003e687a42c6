// The pack check's loudness seam in the browser: integrated loudness and true
// peak by ebur128-wasm (the ebur128 crate, called from web/core_api.js). It
// has no loudness range and no momentary loudness: those come back NaN, and
// the findings that need them are not made in the browser
// (RuskeltWebCheckLimits lists them, for the page to say so).
#include <emscripten/emscripten.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "check/loudness.h"

// Both answer NaN when the meter is not there.
EM_JS(double, RuskeltEbur128IntegratedMono, (const float* samples, std::size_t frames, int rate), {
    return Module.ebur128 ? Module.ebur128.integratedMono(rate, HEAPF32.subarray(samples >> 2, (samples >> 2) + frames))
                          : NaN;
});
EM_JS(double, RuskeltEbur128TruePeakMono, (const float* samples, std::size_t frames, int rate), {
    return Module.ebur128 ? Module.ebur128.truePeakMono(rate, HEAPF32.subarray(samples >> 2, (samples >> 2) + frames))
                          : NaN;
});

namespace simcheck {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

}  // namespace

LoopLoudness MeasureLoopLoudness(const float* mono, std::size_t frames, int sampleRate, double minSeconds) {
    LoopLoudness out{kMinusInf, kNotMeasured};
    if (frames == 0 || sampleRate <= 0) return out;
    // Whole laps until at least minSeconds are fed, as one stream.
    const double want = minSeconds * sampleRate;
    std::vector<float> laps;
    double fed = 0.0;
    do {
        laps.insert(laps.end(), mono, mono + frames);
        fed += static_cast<double>(frames);
    } while (fed < want);
    const double v = RuskeltEbur128IntegratedMono(laps.data(), laps.size(), sampleRate);
    out.integrated = std::isnan(v) ? kMinusInf : v;
    return out;
}

double MeasureLoudestMomentary(const float*, std::size_t, int) { return kNotMeasured; }

double MeasureTruePeak(const float* mono, std::size_t frames, int sampleRate, std::size_t wrapFrames) {
    if (frames == 0 || sampleRate <= 0) return 0.0;
    std::vector<float> stream(mono, mono + frames);
    if (wrapFrames > 0) stream.insert(stream.end(), mono, mono + std::min(frames, wrapFrames));
    const double v = RuskeltEbur128TruePeakMono(stream.data(), stream.size(), sampleRate);
    return std::isfinite(v) ? v : 0.0;
}

}  // namespace simcheck

// The findings the browser's check cannot make, as JSON: [{code, scope, why}].
extern "C" EMSCRIPTEN_KEEPALIVE const char* rk_check_limits() {
    static const std::string limits = R"([
 {"code": "loop-level-varies", "scope": "loops",
  "why": "it needs the loudness range (EBU R128 LRA), which the browser's loudness meter (ebur128-wasm) does not measure"},
 {"code": "too-quiet", "scope": "one-shots",
  "why": "a one-shot's loudness is its loudest momentary (400 ms) loudness, which the browser's loudness meter (ebur128-wasm) does not measure; loops are checked"},
 {"code": "one-shot-too-loud", "scope": "one-shots",
  "why": "it compares a one-shot's loudest momentary (400 ms) loudness with the loops', and the browser's loudness meter (ebur128-wasm) does not measure momentary loudness"}
])";
    return limits.c_str();
}
