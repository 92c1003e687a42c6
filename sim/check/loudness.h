// The loudness measures the pack check takes of a sound's mono fold, behind
// one seam: the native build measures with libebur128 (loudness_ebur128.cpp),
// the browser build with its own EBU R128 meter. Both give EBU R128 / ITU-R
// BS.1770 figures; -inf stands for "too quiet or too short to measure".
#pragma once

#include <cstddef>

namespace simcheck {

struct LoopLoudness {
    double integrated;  // LUFS
    double range;       // LU (loudness range); 0 when it cannot be measured
};

// A loop as it plays: `mono` repeated lap after lap (whole laps) until at
// least `minSeconds` have been fed, then the integrated loudness and the
// loudness range of all that was fed.
LoopLoudness MeasureLoopLoudness(const float* mono, std::size_t frames, int sampleRate, double minSeconds);

// A one-shot at its loudest: the highest momentary loudness (400 ms window)
// read every 1/10 s (sampleRate / 10 frames) while `mono` is fed and then
// 400 ms of silence after it, so that a short sound lands whole in a window.
double MeasureLoudestMomentary(const float* mono, std::size_t frames, int sampleRate);

// The true peak (4x oversampled, linear) of `mono` followed by its first
// `wrapFrames` frames again (a loop's samples after the seam; 0 for a
// one-shot). 0 when it cannot be measured.
double MeasureTruePeak(const float* mono, std::size_t frames, int sampleRate, std::size_t wrapFrames);

}  // namespace simcheck
