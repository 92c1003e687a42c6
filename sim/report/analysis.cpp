/*
 * Turns interleaved stereo samples into waveform extremes, spectrogram cells and windowed levels,
 * and telemetry rows into pitch ranges and a comparison of runs at different frame rates.
 * SpectrogramOf folds each stretch of audio to mono into the buffers of one FftwPlan, while
 * LevelMeter gathers squares across successive Add calls until Result reads them out.
 * CompareFrameRates samples the runs on one shared time grid through SummariseFrameRateRun and
 * RowAt, then passes them to CompareFrameRateSummaries, which finds the raw differences before
 * JudgePitch weighs them. Telemetry rows must be in time order, because RowAt searches them by
 * bisection.
 */
#include "report/analysis.h"

#include <cstdio>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace simreport {

namespace sd = simdrive;

// Gives the lowest and highest sample of either channel for each column. Empty audio or zero
// columns yields an empty waveform, and an odd last sample is ignored.
Waveform WaveformOf(const std::vector<float>& stereo, std::size_t columns) {
    Waveform w;
    const std::size_t frames = stereo.size() / 2;
    if (frames == 0 || columns == 0) return w;
    // With no more columns than frames, each column holds at least one frame, so reading its first
    // sample below stays in range.
    columns = std::min(columns, frames);
    w.min.assign(columns, 0.0f);
    w.max.assign(columns, 0.0f);
    for (std::size_t c = 0; c < columns; ++c) {
        // Integer bounds share out the remainder with no gap or overlap: 10 frames in 4 columns
        // give the ranges 0-2, 2-5, 5-7 and 7-10, each end excluded.
        const std::size_t from = c * frames / columns;
        const std::size_t to = (c + 1) * frames / columns;
        float lo = stereo[2 * from];
        float hi = lo;
        for (std::size_t i = 2 * from; i < 2 * to; ++i) {
            lo = std::min(lo, stereo[i]);
            hi = std::max(hi, stereo[i]);
        }
        w.min[c] = lo;
        w.max[c] = hi;
    }
    return w;
}

namespace {

// Owns one real-to-complex transform with its input and output buffers. The plan is bound to these
// two buffers, so callers fill in, execute, and read out, as often as they like.
struct FftwPlan {
    explicit FftwPlan(int n) : n(n) {
        in = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(n)));
        // A real input of n values has only n / 2 + 1 distinct bins, the rest being mirror images:
        // 4096 inputs give 2049.
        out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * static_cast<std::size_t>(n / 2 + 1)));
        // FFTW_ESTIMATE picks a plan without timing trial transforms, which keeps the set-up
        // short.
        plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    }
    ~FftwPlan() {
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
    // A copy would destroy the same plan and free the same buffers a second time.
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;

    int n;
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
};

// The transform length trades pitch detail for time detail: at 48000 Hz a bin is about 11.7 Hz
// wide and the window spans about 85 ms.
constexpr int kFftSize = 4096;

// in[i] = mean of frame i's two channels x window[i], for n frames (four at
// a time where the processor has SSE2; the same float operations either way).
void FoldAndWindow(const float* stereo, const float* window, float* in, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f);
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(stereo + 2 * i);
        const __m128 b = _mm_loadu_ps(stereo + 2 * i + 4);
        // The two loads hold L0 R0 L1 R1 and L2 R2 L3 R3; taking the even places gives the four
        // left samples, and the odd places the four right ones.
        const __m128 left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(in + i, _mm_mul_ps(_mm_mul_ps(half, _mm_add_ps(left, right)), _mm_loadu_ps(window + i)));
    }
#endif
    // Finishes the last one to three frames after the SSE2 loop, or does all of them without SSE2.
    // The order of the multiplications matches the vector code, so that both round alike.
    for (; i < n; ++i) in[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]) * window[i];
}

}  // namespace

// Measures the strongest level in each frequency band for each column of time, as a byte from 0 to
// 255. Unusable arguments return a spectrogram with no cells; a single row is refused because the
// row spacing divides by rows - 1.
Spectrogram SpectrogramOf(const std::vector<float>& stereo, int sampleRate, int maxColumns, int rows) {
    Spectrogram s;
    const auto frames = static_cast<int64_t>(stereo.size() / 2);
    if (frames == 0 || maxColumns <= 0 || rows <= 1 || sampleRate <= 0) return s;
    // Rounding up keeps the column count within maxColumns, and the floor of 256 keeps short audio
    // from being cut too finely. For 100000 frames and 1000 columns the quotient is 100, so the
    // hop becomes 256 and 391 columns result.
    const int64_t hop = std::max<int64_t>(256, (frames + maxColumns - 1) / maxColumns);
    s.columns = static_cast<int>((frames + hop - 1) / hop);
    s.rows = rows;
    s.fmin = 30.0;
    s.fmax = std::min(20000.0, sampleRate / 2.0);
    s.hopSeconds = static_cast<double>(hop) / sampleRate;
    // Cells lie column after column, with row 0 the lowest frequency: cell (c, r) is at c * rows +
    // r.
    s.cells.assign(static_cast<std::size_t>(s.columns) * static_cast<std::size_t>(rows), 0);

    // Each row covers a band of bins around its centre frequency (at least
    // the nearest bin), and shows the strongest.
    const int bins = kFftSize / 2 + 1;
    const double binHz = static_cast<double>(sampleRate) / kFftSize;
    std::vector<int> lo(static_cast<std::size_t>(rows)), hi(static_cast<std::size_t>(rows));
    // Rows are evenly spaced in the logarithm of frequency, with row 0 centred on fmin and the
    // last row on fmax. Each band reaches half a step either way, so neighbouring bands meet.
    const double ratio = std::log(s.fmax / s.fmin) / (rows - 1);
    for (int r = 0; r < rows; ++r) {
        const double f0 = s.fmin * std::exp(ratio * (r - 0.5));
        const double f1 = s.fmin * std::exp(ratio * (r + 0.5));
        int b0 = static_cast<int>(std::ceil(f0 / binHz));
        int b1 = static_cast<int>(std::floor(f1 / binHz));
        // Low bands can be narrower than a bin and contain none. At 48000 Hz with 200 rows, row 0
        // spans bins 2.52 to 2.60, so ceil gives 3 and floor gives 2; the centre at 2.56 then
        // picks bin 3.
        if (b1 < b0) b0 = b1 = static_cast<int>(std::lround(s.fmin * std::exp(ratio * r) / binHz));
        lo[static_cast<std::size_t>(r)] = std::clamp(b0, 0, bins - 1);
        hi[static_cast<std::size_t>(r)] = std::clamp(b1, 0, bins - 1);
    }

    FftwPlan fft(kFftSize);
    std::vector<float> window(kFftSize);
    double windowSum = 0.0;
    for (int i = 0; i < kFftSize; ++i) {
        window[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * i / (kFftSize - 1)));
        // The sum is taken from the rounded floats actually applied, so the level scale matches
        // the window in use.
        windowSum += window[static_cast<std::size_t>(i)];
    }
    // A full-scale sine gives |X| = windowSum / 2 at its bin.
    const double scale = 2.0 / windowSum;
    // The amplitude scale is turned into dB once and added to each cell's power in dB. Here
    // windowSum is about 2047.5, so a full-scale sine has a power of about 60.2 dB and the scale
    // of -60.2 dB brings it to 0.
    const double scaleDb = 20.0 * std::log10(scale);
    // Only the bins some row looks at.
    const int firstBin = *std::min_element(lo.begin(), lo.end());
    const int lastBin = *std::max_element(hi.begin(), hi.end());
    std::vector<double> power(static_cast<std::size_t>(bins));
    for (int c = 0; c < s.columns; ++c) {
        // The window is centred on the column's first frame; outside the
        // render it reads silence.
        const int64_t start = static_cast<int64_t>(c) * hop + hop / 2 - kFftSize / 2;
        // Inputs before from and from to onwards lie outside the audio. With a hop of 256, column
        // 0 starts at 128 - 2048 = -1920, so inputs 0 to 1919 are silent and audio frame 0 lands
        // on input 1920.
        const auto from = static_cast<int>(std::clamp<int64_t>(-start, 0, kFftSize));
        const auto to = static_cast<int>(std::clamp<int64_t>(frames - start, from, kFftSize));
        // The two fills and the fold together rewrite the whole input, so nothing of the previous
        // column remains in it.
        std::fill(fft.in, fft.in + from, 0.0f);
        std::fill(fft.in + to, fft.in + kFftSize, 0.0f);
        if (to > from)
            FoldAndWindow(stereo.data() + 2 * (start + from), window.data() + from, fft.in + from, to - from);
        fftwf_execute(fft.plan);
        for (int b = firstBin; b <= lastBin; ++b) {
            // Squared magnitude is enough to find the strongest bin, and saves a square root for
            // each.
            power[static_cast<std::size_t>(b)] =
                static_cast<double>(fft.out[b][0]) * fft.out[b][0] + static_cast<double>(fft.out[b][1]) * fft.out[b][1];
        }
        for (int r = 0; r < rows; ++r) {
            double best = 0.0;
            for (int b = lo[static_cast<std::size_t>(r)]; b <= hi[static_cast<std::size_t>(r)]; ++b) {
                best = std::max(best, power[static_cast<std::size_t>(b)]);
            }
            // Zero power has no logarithm, so it takes the floor directly.
            const double db = best > 0.0 ? 10.0 * std::log10(best) + scaleDb : s.dbFloor;
            // The floor maps to 0 and full scale to 1, with anything beyond either end clamped. A
            // level halfway to the floor gives 0.5, which is stored as 128.
            const double t = std::clamp((db - s.dbFloor) / -s.dbFloor, 0.0, 1.0);
            s.cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(r)] =
                static_cast<uint8_t>(std::lround(t * 255.0));
        }
    }
    return s;
}

namespace {

// The sum of the squares of n samples and the largest square, in double
// (a float's square is exact there), on several lanes so that the adds need
// not wait on one another. NaN is not taken for a peak.
// Whether all n samples are zero (of either sign): a stem is silent most of
// the time, and its squares then are all +0. Stops at the first sound.
bool AllZero(const float* samples, std::size_t n) {
    std::size_t k = 0;
#if defined(__SSE2__)
    // Clearing the sign bit makes -0.0 count as zero. A NaN keeps other bits set and so counts as
    // sound, as it does in the plain loop below.
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
    for (; k + 16 <= n; k += 16) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k + 4)));
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k + 8)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k + 12)));
        const __m128i bits = _mm_and_si128(_mm_or_si128(a, b), magnitude);
        // The compare sets all four bytes of a lane that is zero, so the mask is 0xFFFF only when
        // all 16 samples are.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_setzero_si128())) != 0xFFFF) return false;
    }
#endif
    for (; k < n; ++k) {
        if (samples[k] != 0.0f) return false;
    }
    return true;
}

// Silent input returns at once; otherwise eight running totals are kept with SSE2 and four
// without. A NaN sample makes the sum NaN but leaves the peak as it was.
void SumSquares(const float* samples, std::size_t n, double& sum, double& peakSquare) {
    if (AllZero(samples, n)) {
        sum = 0.0;
        peakSquare = 0.0;
        return;
    }
    std::size_t k = 0;
    double sums[4] = {};
    double peaks[4] = {};
#if defined(__SSE2__)
    __m128d lanes[4], peakLanes[4];
    for (int j = 0; j < 4; ++j) lanes[j] = peakLanes[j] = _mm_setzero_pd();
    for (; k + 8 <= n; k += 8) {
        const __m128 a = _mm_loadu_ps(samples + k);
        const __m128 b = _mm_loadu_ps(samples + k + 4);
        // Each conversion widens only the lower two floats, so movehl first brings the upper two
        // down.
        const __m128d pairs[4] = {_mm_cvtps_pd(a), _mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_cvtps_pd(b),
                                  _mm_cvtps_pd(_mm_movehl_ps(b, b))};
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const __m128d squares = _mm_mul_pd(pairs[j], pairs[j]);
            lanes[j] = _mm_add_pd(lanes[j], squares);
            // maxpd answers its second operand when either is NaN.
            peakLanes[j] = _mm_max_pd(squares, peakLanes[j]);
        }
    }
    // The lanes fold into the first two entries of sums and peaks; the other two stay zero until
    // the tail loop adds to them.
    _mm_storeu_pd(sums, _mm_add_pd(_mm_add_pd(lanes[0], lanes[1]), _mm_add_pd(lanes[2], lanes[3])));
    _mm_storeu_pd(peaks, _mm_max_pd(_mm_max_pd(peakLanes[0], peakLanes[1]), _mm_max_pd(peakLanes[2], peakLanes[3])));
#endif
    for (; k < n; ++k) {
        const double square = static_cast<double>(samples[k]) * samples[k];
        sums[k % 4] += square;
        // A comparison with NaN is false, so the old peak is kept.
        peaks[k % 4] = square > peaks[k % 4] ? square : peaks[k % 4];
    }
    sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    peakSquare = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
}

// Uses 10 rather than 20 times the logarithm because the input is already squared: a mean square
// of 0.25, an amplitude of 0.5, gives about -6.02 dB. Zero and NaN give kSilenceDb, which is also
// the lower limit.
double ToDb(double meanSquare) {
    return meanSquare > 0.0 ? std::max(kSilenceDb, 10.0 * std::log10(meanSquare)) : kSilenceDb;
}

}  // namespace

LevelMeter::LevelMeter(int sampleRate, uint32_t windowFrames) : window_(windowFrames) {
    levels_.windowSeconds = static_cast<double>(windowFrames) / sampleRate;
}

// Takes interleaved samples in blocks of any size and cuts them at window ends. With a window of
// 100 frames, or 200 samples, a block of 300 completes one level and leaves 100 samples waiting
// for the next call.
void LevelMeter::Add(const float* stereo, std::size_t samples) {
    const uint64_t windowSamples = 2ull * window_;
    for (std::size_t i = 0; i < samples;) {
        // Never takes more than the open window still lacks, so the equality test below cannot be
        // stepped over.
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(samples - i, windowSamples - windowSamples_));
        double sum = 0.0;
        double peakSquare = 0.0;
        SumSquares(stereo + i, n, sum, peakSquare);
        windowSum_ += sum;
        windowSamples_ += n;
        levels_.energy += sum;
        // The root of a float's square is the float's magnitude itself.
        levels_.peak = std::max(levels_.peak, std::sqrt(peakSquare));
        i += n;
        if (windowSamples_ == windowSamples) {
            levels_.db.push_back(static_cast<float>(ToDb(windowSum_ / static_cast<double>(windowSamples))));
            windowSum_ = 0.0;
            windowSamples_ = 0;
        }
    }
    samples_ += samples;
}

// Works on a copy, so the unfinished window can be reported and Add can still go on filling it
// afterwards.
Levels LevelMeter::Result() const {
    Levels l = levels_;
    // A part window is averaged over the samples it has, not the full window, so a short ending
    // does not read too quiet.
    if (windowSamples_ > 0) l.db.push_back(static_cast<float>(ToDb(windowSum_ / static_cast<double>(windowSamples_))));
    if (samples_ > 0) l.rmsDb = ToDb(l.energy / static_cast<double>(samples_));
    return l;
}

Levels LevelsOf(const std::vector<float>& stereo, int sampleRate, uint32_t windowFrames) {
    // A window of zero frames would give Add nothing to take and its loop would not advance, hence
    // at least one.
    LevelMeter meter(sampleRate, std::max<uint32_t>(windowFrames, 1));
    // Clearing the lowest bit drops an odd last sample, leaving whole frames.
    meter.Add(stereo.data(), stereo.size() & ~static_cast<std::size_t>(1));
    return meter.Result();
}

std::map<std::string, PitchRange> PitchRanges(const std::vector<sd::TelemetryRow>& rows) {
    std::map<std::string, PitchRange> ranges;
    for (const sd::TelemetryRow& r : rows) {
        // Only audible rows count. A missing volume is taken as zero, and the negated test also
        // turns away NaN.
        if (r.loop.empty() || !r.pitch || r.paused || !(r.volume.value_or(0.0) > 0.0)) continue;
        auto [it, fresh] = ranges.try_emplace(r.loop);
        PitchRange& p = it->second;
        // The first pitch seeds both ends; otherwise the starting values of a new PitchRange could
        // pass for pitches.
        if (fresh) p.min = p.max = *r.pitch;
        p.min = std::min(p.min, *r.pitch);
        p.max = std::max(p.max, *r.pitch);
        ++p.frames;
    }
    return ranges;
}

// With rows at 0.10 and 0.20 s, a time of 0.15 or 0.20 gives the second row and 0.05 the first;
// times past the end hold the last row. The pointer leads into rows, so it lasts only as long as
// that vector is unchanged.
const sd::TelemetryRow* RowAt(const std::vector<sd::TelemetryRow>& rows, double t) {
    if (rows.empty()) return nullptr;
    // A row's values were in force while its frame's audio was mixed: from
    // the previous row's audio time to its own.
    const auto it = std::lower_bound(rows.begin(), rows.end(), t,
                                     [](const sd::TelemetryRow& r, double time) { return r.seconds < time; });
    return it == rows.end() ? &rows.back() : &*it;
}

// Counts the grid points from 0 to end, both included: 1 s at 0.25 s makes 5. A grid that is not
// positive has no points.
std::size_t FrameRateGridSteps(double end, double gridSeconds) {
    return gridSeconds > 0.0 ? static_cast<std::size_t>(std::floor(end / gridSeconds)) + 1 : 0;
}

// Reduces one run to event counts and to pitch, volume and loop name at each grid step. The three
// lists stay equal in length, so one index means the same moment in all of them.
FpsSummary SummariseFrameRateRun(int fps, const std::vector<sd::TelemetryRow>& rows, double gridSeconds,
                                 std::size_t steps) {
    FpsSummary s;
    s.fps = fps;
    if (!rows.empty()) s.end = rows.back().seconds;
    std::string last;
    for (const sd::TelemetryRow& r : rows) {
        for (const std::string& e : r.events) {
            s.backfires += e == "backfire";
            s.shiftUps += e == "shiftup";
            s.shiftDowns += e == "shiftdn";
        }
        // Rows without a loop do not reset the last name, so A, silence, A is no switch while A,
        // silence, B is one. The first loop heard is not a switch either.
        if (!r.loop.empty() && r.loop != last) {
            if (!last.empty()) ++s.loopSwitches;
            last = r.loop;
        }
    }
    s.loop.resize(steps);
    for (std::size_t i = 0; i < steps; ++i) {
        const sd::TelemetryRow* r = RowAt(rows, static_cast<double>(i) * gridSeconds);
        // The same test of audibility as in PitchRanges; a step that fails it has neither pitch
        // nor loop name.
        const bool audible = r && !r->loop.empty() && r->pitch && !r->paused && r->volume.value_or(0.0) > 0.0;
        s.pitch.push_back(audible ? std::optional<float>(static_cast<float>(*r->pitch)) : std::nullopt);
        // Volume is kept even when it is zero or no loop plays, so it can be compared where pitch
        // cannot.
        s.volume.push_back(r && r->volume && !r->paused ? std::optional<float>(static_cast<float>(*r->volume))
                                                        : std::nullopt);
        if (audible) s.loop[i] = r->loop;
    }
    return s;
}

// The longest run sets the grid for all of them, so shorter runs are held on at their last row.
FpsComparison CompareFrameRates(const std::vector<FpsRun>& runs, double gridSeconds) {
    double end = 0.0;
    for (const FpsRun& run : runs) {
        if (!run.rows.empty()) end = std::max(end, run.rows.back().seconds);
    }
    const std::size_t steps = FrameRateGridSteps(end, gridSeconds);
    std::vector<FpsSummary> summaries;
    for (const FpsRun& run : runs) summaries.push_back(SummariseFrameRateRun(run.fps, run.rows, gridSeconds, steps));
    return CompareFrameRateSummaries(std::move(summaries), gridSeconds);
}

namespace {

// Formats a number with a fixed count of decimals; text beyond 31 characters is cut by snprintf.
std::string Fixed(double v, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// The pitch difference between two runs that a shift in time of up to one
// frame of the slowest rate (and one grid step) does not explain: at each
// grid step, the
// nearest the other run comes within that shift. A gear change (or any
// change) that lands a frame apart at different rates makes a large raw
// difference and none here.
void JudgePitch(FpsComparison& cmp, std::size_t steps) {
    int slowest = 0;
    // Zero stands for no rate seen yet.
    for (const FpsSummary& s : cmp.runs) slowest = slowest == 0 ? s.fps : std::min(slowest, s.fps);
    const double frame = slowest > 0 ? 1.0 / slowest : 0.0;
    // One frame, and one grid step for where the grid samples within it.
    const auto reach = static_cast<std::size_t>(std::ceil(frame / cmp.gridSeconds - 1e-9)) + 1;
    for (std::size_t a = 0; a < cmp.runs.size(); ++a) {
        for (std::size_t b = a + 1; b < cmp.runs.size(); ++b) {
            const FpsSummary& ra = cmp.runs[a];
            const FpsSummary& rb = cmp.runs[b];
            for (std::size_t i = 0; i < steps; ++i) {
                const auto& pa = ra.pitch[i];
                // Both runs must be playing the same loop at this step; pitches of different loops
                // say nothing about each other.
                if (!pa || !rb.pitch[i] || ra.loop[i] != rb.loop[i]) continue;
                double nearest = std::fabs(static_cast<double>(*pa) - *rb.pitch[i]);
                // Looks up to reach steps either way, clipped to the grid, and stops at an exact
                // match. If one run drops from 1.5 to 0.9 at step 10 and the other at step 12, the
                // raw difference at step 10 is 0.6 but the match at step 12 makes it 0.
                for (std::size_t k = i >= reach ? i - reach : 0; k < std::min(steps, i + reach + 1) && nearest > 0.0;
                     ++k) {
                    if (rb.pitch[k] && rb.loop[k] == ra.loop[i]) {
                        nearest = std::min(nearest, std::fabs(static_cast<double>(*pa) - *rb.pitch[k]));
                    }
                }
                // The strict comparison keeps the first of equal maxima, so the reported time is
                // the earliest for that pair.
                if (!cmp.largestPitchAway || nearest > *cmp.largestPitchAway) {
                    cmp.largestPitchAway = nearest;
                    cmp.largestPitchAwayAt = static_cast<double>(i) * cmp.gridSeconds;
                    cmp.largestPitchAwayBetween[0] = ra.fps;
                    cmp.largestPitchAwayBetween[1] = rb.fps;
                }
            }
        }
    }
    // With no step compared this counts as agreement, which is why the verdict below tests for
    // that case first.
    cmp.pitchAgrees = !cmp.largestPitchAway || *cmp.largestPitchAway <= cmp.pitchLimit;
    // Marks a raw difference above the limit that the time shift fully accounts for, so the
    // verdict can explain it.
    cmp.largestAtGearChange =
        cmp.pitchAgrees && cmp.largestPitchDifference && *cmp.largestPitchDifference > cmp.pitchLimit;

    const std::string limit = "the limit is " + Fixed(cmp.pitchLimit, 3) + "×";
    const std::string shift =
        "a shift in time of up to one frame and one step of the " + Fixed(cmp.gridSeconds * 1000.0, 0) + " ms grid (" +
        Fixed(static_cast<double>(reach) * cmp.gridSeconds * 1000.0, 0) + " ms at " + std::to_string(slowest) + " fps)";
    if (!cmp.largestPitchDifference) {
        cmp.verdict = "No loop played at the same time in two runs: nothing to compare.";
    } else if (!cmp.pitchAgrees) {
        cmp.verdict = "The loop pitch depends on the frame rate: it differs by " + Fixed(*cmp.largestPitchAway, 3) +
                      "× at " + Fixed(cmp.largestPitchAwayAt, 2) + " s between " +
                      std::to_string(cmp.largestPitchAwayBetween[0]) + " and " +
                      std::to_string(cmp.largestPitchAwayBetween[1]) + " fps, more than " + shift + " explains (" +
                      limit + ").";
    } else {
        cmp.verdict = "The frame rates agree: the loop pitch differs by at most " +
                      Fixed(cmp.largestPitchAway.value_or(0.0), 3) + "× between them once " + shift + " is allowed (" +
                      limit + ").";
        if (cmp.largestAtGearChange) {
            cmp.verdict += " The largest difference, " + Fixed(*cmp.largestPitchDifference, 3) + "× at " +
                           Fixed(cmp.largestPitchAt, 2) +
                           " s, is a change such as a gear change landing one frame apart at different rates: that "
                           "is expected.";
        }
    }
}

}  // namespace

// Compares summaries that may have been made separately. They must share this gridSeconds, since
// entry i is read as the moment i * gridSeconds; runs is taken by value because the lists are
// resized here.
FpsComparison CompareFrameRateSummaries(std::vector<FpsSummary> runs, double gridSeconds) {
    FpsComparison cmp;
    cmp.gridSeconds = gridSeconds;
    double end = 0.0;
    for (const FpsSummary& s : runs) end = std::max(end, s.end);
    const std::size_t steps = FrameRateGridSteps(end, gridSeconds);
    for (FpsSummary& s : runs) {
        // Cut to the common grid, or held on at the last values.
        for (auto* v : {&s.pitch, &s.volume}) v->resize(steps, v->empty() ? std::nullopt : v->back());
        // The loop name is held along with the pitch, as a held pitch is compared only where the
        // names match.
        s.loop.resize(steps, s.loop.empty() ? std::string() : s.loop.back());
    }
    cmp.runs = std::move(runs);

    for (std::size_t a = 0; a < cmp.runs.size(); ++a) {
        for (std::size_t b = a + 1; b < cmp.runs.size(); ++b) {
            for (std::size_t i = 0; i < steps; ++i) {
                const auto& pa = cmp.runs[a].pitch[i];
                const auto& pb = cmp.runs[b].pitch[i];
                // The plain difference at the same instant, with no shift allowed; the same
                // condition admits a step in JudgePitch.
                if (pa && pb && cmp.runs[a].loop[i] == cmp.runs[b].loop[i]) {
                    const double d = std::fabs(static_cast<double>(*pa) - *pb);
                    if (!cmp.largestPitchDifference || d > *cmp.largestPitchDifference) {
                        cmp.largestPitchDifference = d;
                        cmp.largestPitchAt = static_cast<double>(i) * gridSeconds;
                        cmp.largestPitchBetween[0] = cmp.runs[a].fps;
                        cmp.largestPitchBetween[1] = cmp.runs[b].fps;
                    }
                }
                const auto& va = cmp.runs[a].volume[i];
                const auto& vb = cmp.runs[b].volume[i];
                // Volumes are compared whichever loops play, unlike pitches.
                if (va && vb) {
                    cmp.largestVolumeDifference =
                        std::max(cmp.largestVolumeDifference, std::fabs(static_cast<double>(*va) - *vb));
                }
            }
        }
    }

    // Must follow the loops above, because the verdict reads the largest raw pitch difference.
    JudgePitch(cmp, steps);

    // Pairs a label with the summary field it names, so that one loop can check all the counts.
    struct Count {
        const char* what;
        int FpsSummary::*field;
    };
    const Count counts[] = {{"backfires", &FpsSummary::backfires},
                            {"shift-up sounds", &FpsSummary::shiftUps},
                            {"shift-down sounds", &FpsSummary::shiftDowns},
                            {"loop switches", &FpsSummary::loopSwitches}};
    for (const Count& c : counts) {
        bool same = true;
        // The first run is the reference; with no runs the loop body is not entered and front() is
        // not called.
        for (const FpsSummary& s : cmp.runs) same = same && s.*c.field == cmp.runs.front().*c.field;
        if (same) continue;
        std::string text = std::string(c.what) + ":";
        for (std::size_t i = 0; i < cmp.runs.size(); ++i) {
            // Builds a line such as "backfires: 3 at 30 fps, 2 at 60 fps", listing all the runs
            // once any of them differs.
            text += (i ? ", " : " ") + std::to_string(cmp.runs[i].*c.field) + " at " + std::to_string(cmp.runs[i].fps) +
                    " fps";
        }
        cmp.differences.push_back(text);
    }
    return cmp;
}

}  // namespace simreport
