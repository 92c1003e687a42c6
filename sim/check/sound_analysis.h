// Measurements of one decoded sound, as the pack check needs them: levels,
// clipping, DC, EBU R128 loudness (check/loudness.h), silence at the ends, the
// steps at a loop's seam and at the first and last sample, and the pitch of
// its fundamental. Loops are measured as they play, lap after lap.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/wav_decoder.h"

namespace simcheck {

// Below this a sample counts as silence (-60 dBFS).
inline constexpr double kSilenceLevel = 0.001;

struct SoundMeasure {
    uint64_t nonFinite = 0;      // NaN and infinite samples (all channels)
    double peak = 0.0;           // largest |sample| of any channel (finite samples only)
    uint64_t clippedRuns = 0;    // flat runs at full scale (equal samples, at least 3 and 1/8000 s), per channel
    uint64_t overFullScale = 0;  // samples above 1.0 (float files)
    double dcOffset = 0.0;       // the mean of the channel whose mean is farthest from 0
    double truePeak = 0.0;       // of the mono fold, 4x oversampled, linear
    double loudness =
        0.0;  // LUFS of the mono fold: integrated for a loop (played on), the loudest 400 ms for a one-shot
    double loudnessRange = 0.0;    // LU (loops only)
    double foldLossDb = 0.0;       // how much quieter the mono fold is than the channels (2+ channels)
    double foldPeak = 0.0;         // largest |sample| of the mono fold
    double leadingSilence = 0.0;   // seconds before the first sample above kSilenceLevel
    double trailingSilence = 0.0;  // seconds after the last
    // Steps between neighbouring samples, worst channel: the typical large
    // step (99th percentile of |x[i] - x[i-1]|) and the three edges.
    double typicalStep = 0.0;
    double seamStep = 0.0;       // |first - last|: the jump where a loop wraps
    double startStep = 0.0;      // |first|: the jump from silence when the sound starts
    double endStep = 0.0;        // |last|: the jump into silence when a one-shot ends
    double typicalBend = 0.0;    // 99th percentile of |x[i] - 2 x[i-1] + x[i-2]|
    double seamBend = 0.0;       // the same across the seam: a change of direction where the loop wraps
    double fundamentalHz = 0.0;  // 0 when no clear periodicity was found
    // A loop whose waveform repeats at its pitch, measured on the mono fold
    // as it plays on: how far the wave strays from itself one period
    // earlier over a window of a period and a half that crosses the seam,
    // and the same over windows inside the loop (the median).
    bool periodic = false;       // the four below were measured (a clear pitch, the loop repeating at it)
    double seamDeviation = 0.0;  // the largest difference
    double seamResidual = 0.0;   // the difference's energy against the windows' (0: the same wave, 1: unrelated)
    double typicalResidual = 0.0;
    double stepAPeriodBefore = 0.0;  // |x[i] - x[i-1]| one period before the seam: the wave's own step there
    double periods = 0.0;            // the loop's length in periods of fundamentalHz
};

// `loop`: measure loudness over repeated laps and the seam.
SoundMeasure MeasureSound(const simaudio::DecodedAudio& audio, bool loop);

// The integrated loudness (LUFS) of a loop as it plays in 2D, played on:
// a mono file on both sides, a file of two or more channels its front pair,
// each on its side (each measured alone and their powers added, which
// differs from measuring the pair together only by the gating).
double Loop2DLoudness(const simaudio::DecodedAudio& audio, double monoLoudness);

// The mono fold the engine plays a 3D sound as: the mean of all channels.
std::vector<float> MonoFold(const simaudio::DecodedAudio& audio);

// The fundamental of a signal by its normalised autocorrelation, searched
// between 20 Hz and 2 kHz over at most the first half second; 0 when no
// period repeats clearly (noise, or less than two periods of audio).
double EstimateFundamental(const std::vector<float>& mono, int sampleRate);

}  // namespace simcheck
