/*
 * Turns one decoded sound into the numbers that a sound check judges it by. MeasureSound drives
 * the work: one pass over the interleaved samples gathers peaks, clipping, offset and silence,
 * then each channel is examined for its steps and bends. The mono fold is built once after that
 * and feeds loudness, true peak, fold loss and pitch. NaN and infinite samples are counted in that
 * first pass and read as zero elsewhere, so one bad sample cannot spoil a sum. The only state kept
 * between calls is a per-thread FFT workspace for the pitch search.
 */
#include "check/sound_analysis.h"

#include <ebur128.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace simcheck {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// ebur128_destroy takes the address of the pointer and nulls it; here that is the deleter's own
// copy.
struct EburDeleter {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Ebur = std::unique_ptr<ebur128_state, EburDeleter>;

// The state has one channel, so callers feed it the mono fold. The result is null when libebur128
// cannot create the state, and each caller tests for that.
Ebur MakeEbur(int rate, int mode) {
    return Ebur(ebur128_init(1, static_cast<unsigned long>(rate), mode));
}

double Finite(float x) { return std::isfinite(x) ? static_cast<double>(x) : 0.0; }

// The 99th percentile of a channel's steps, and its edges.
struct Steps {
    double typical = 0.0, seam = 0.0, start = 0.0, end = 0.0;
    double typicalBend = 0.0, seamBend = 0.0;
};

// Reorders v, so callers pass a list whose order they no longer need. The index rounds down: 101
// values give index 99, the second largest, so a single outlier does not set the result.
double Percentile99(std::vector<double>& v) {
    if (v.empty()) return 0.0;
    auto k = v.begin() + static_cast<std::ptrdiff_t>((v.size() - 1) * 99 / 100);
    std::nth_element(v.begin(), k, v.end());
    return *k;
}

// Channels are interleaved, so neighbouring samples of one channel lie a.channels apart. With one
// frame there are no steps and the typical values stay 0.
Steps ChannelSteps(const simaudio::DecodedAudio& a, int ch) {
    Steps s;
    const auto n = static_cast<std::size_t>(a.frames);
    if (n == 0) return s;
    const auto at = [&](std::size_t i) { return Finite(a.samples[i * static_cast<std::size_t>(a.channels) + static_cast<std::size_t>(ch)]); };
    std::vector<double> steps;
    steps.reserve(n);
    for (std::size_t i = 1; i < n; ++i) steps.push_back(std::fabs(at(i) - at(i - 1)));
    s.typical = Percentile99(steps);
    // Bends (second differences): a seam can join level but change direction.
    std::vector<double> bends;
    bends.reserve(n);
    for (std::size_t i = 2; i < n; ++i) bends.push_back(std::fabs(at(i) - 2.0 * at(i - 1) + at(i - 2)));
    s.typicalBend = Percentile99(bends);
    if (n >= 2) {
        // Two bends straddle the seam, one centred on the first sample and one on the last; the
        // larger counts. If a loop ends 0.1, 0 and starts 0, 0.1, the seam step is 0 but both
        // bends are 0.1.
        s.seamBend = std::max(std::fabs(at(1) - 2.0 * at(0) + at(n - 1)), std::fabs(at(0) - 2.0 * at(n - 1) + at(n - 2)));
    }
    s.seam = std::fabs(at(0) - at(n - 1));
    s.start = std::fabs(at(0));
    s.end = std::fabs(at(n - 1));
    return s;
}

// Loudness of the mono fold: a loop played lap after lap for at least six
// seconds (integrated and range); a one-shot as the loudest 400 ms window,
// followed by silence so that a short sound lands whole in a window.
void MeasureLoudness(const std::vector<float>& mono, int rate, bool loop, SoundMeasure& m) {
    // Set before the early returns, so empty input or a failed state reads as silence.
    m.loudness = kMinusInf;
    m.loudnessRange = 0.0;
    if (mono.empty() || rate <= 0) return;
    if (loop) {
        Ebur st = MakeEbur(rate, EBUR128_MODE_I | EBUR128_MODE_LRA);
        if (!st) return;
        const uint64_t want = static_cast<uint64_t>(rate) * 6;
        uint64_t fed = 0;
        // Whole laps are fed, so a 4 s loop goes in twice (8 s) and a 7 s loop once. The check for
        // empty input above is what guarantees that this ends.
        while (fed < want) {
            ebur128_add_frames_float(st.get(), mono.data(), mono.size());
            fed += mono.size();
        }
        double v = kMinusInf;
        if (ebur128_loudness_global(st.get(), &v) == EBUR128_SUCCESS) m.loudness = v;
        if (ebur128_loudness_range(st.get(), &v) == EBUR128_SUCCESS && std::isfinite(v)) m.loudnessRange = v;
        return;
    }
    Ebur st = MakeEbur(rate, EBUR128_MODE_M);
    if (!st) return;
    // Hops of 100 ms read the 400 ms window four times per window length, so the loudest stretch
    // is not stepped over. The minimum of 1 keeps the feed loop advancing at rates below 10.
    const std::size_t hop = std::max<std::size_t>(1, static_cast<std::size_t>(rate) / 10);
    std::vector<float> tail(static_cast<std::size_t>(rate) * 4 / 10, 0.0f);
    double best = kMinusInf;
    const auto feed = [&](const std::vector<float>& v) {
        for (std::size_t i = 0; i < v.size(); i += hop) {
            ebur128_add_frames_float(st.get(), v.data() + i, std::min(hop, v.size() - i));
            double mom = kMinusInf;
            if (ebur128_loudness_momentary(st.get(), &mom) == EBUR128_SUCCESS && mom > best) best = mom;
        }
    };
    feed(mono);
    feed(tail);
    m.loudness = best;
}

// Linear, not dB, and 0 when nothing could be measured. For a loop, the extra frames let the
// oversampling filter see the wave across the seam, where a peak between samples can hide.
double TruePeak(const std::vector<float>& mono, int rate, bool loop) {
    if (mono.empty() || rate <= 0) return 0.0;
    Ebur st = MakeEbur(rate, EBUR128_MODE_TRUE_PEAK);
    if (!st) return 0.0;
    ebur128_add_frames_float(st.get(), mono.data(), mono.size());
    // A loop's samples after the seam are its first ones again.
    if (loop) ebur128_add_frames_float(st.get(), mono.data(), std::min<std::size_t>(mono.size(), 64));
    double v = 0.0;
    if (ebur128_true_peak(st.get(), 0, &v) != EBUR128_SUCCESS) return 0.0;
    return v;
}

// The two transforms of an autocorrelation of one size, with their buffers,
// kept for the next sound of that size (planning costs more than a
// transform). One per thread, as FFTW's plans may not be shared.
struct AutocorrelationFft {
    // The reference stays this thread's one workspace: the next call reuses its buffers, and a
    // call with another size frees and rebuilds them. Take the results out before calling again.
    static AutocorrelationFft& Of(std::size_t size) {
        thread_local AutocorrelationFft fft;
        if (fft.size != size) fft.Make(size);
        return fft;
    }
    AutocorrelationFft() = default;
    // The object owns raw buffers and plans, so a copy would free them twice.
    AutocorrelationFft(const AutocorrelationFft&) = delete;
    AutocorrelationFft& operator=(const AutocorrelationFft&) = delete;
    ~AutocorrelationFft() { Free(); }

    bool Ready() const { return forward != nullptr && backward != nullptr; }

    std::size_t size = 0;
    double* time = nullptr;
    fftw_complex* freq = nullptr;
    fftw_plan forward = nullptr;
    fftw_plan backward = nullptr;

private:
    // A failure leaves a plan null, which Ready reports. The plans are tied to these two buffers,
    // so input must be copied into time rather than passed in.
    void Make(std::size_t n) {
        Free();
        size = n;
        time = fftw_alloc_real(n);
        freq = fftw_alloc_complex(n / 2 + 1);
        if (time == nullptr || freq == nullptr) return;
        forward = fftw_plan_dft_r2c_1d(static_cast<int>(n), time, freq, FFTW_ESTIMATE);
        backward = fftw_plan_dft_c2r_1d(static_cast<int>(n), freq, time, FFTW_ESTIMATE);
    }
    void Free() {
        if (forward != nullptr) fftw_destroy_plan(forward);
        if (backward != nullptr) fftw_destroy_plan(backward);
        fftw_free(time);
        fftw_free(freq);
        forward = backward = nullptr;
        time = nullptr;
        freq = nullptr;
        size = 0;
    }
};

double Energy(const std::vector<double>& v) {
    double e = 0.0;
    for (double x : v) e += x * x;
    return e;
}

}  // namespace

// A non-finite sample adds 0 but its channel still counts in the divisor: 0.5 beside NaN folds to
// 0.25.
std::vector<float> MonoFold(const simaudio::DecodedAudio& a) {
    std::vector<float> mono(static_cast<std::size_t>(a.frames));
    const auto ch = static_cast<std::size_t>(std::max(1, a.channels));
    for (std::size_t i = 0; i < mono.size(); ++i) {
        double sum = 0.0;
        for (std::size_t c = 0; c < ch; ++c) sum += Finite(a.samples[i * ch + c]);
        mono[i] = static_cast<float>(sum / static_cast<double>(ch));
    }
    return mono;
}

double EstimateFundamental(const std::vector<float>& mono, int sampleRate) {
    if (sampleRate <= 0) return 0.0;
    const std::size_t n = std::min(mono.size(), static_cast<std::size_t>(sampleRate / 2));
    // Lags are periods in samples. At 48 kHz the search uses up to 24000 samples and runs from lag
    // 24 (2 kHz) to 2400 (20 Hz); n / 2 caps it so that two periods fit.
    const std::size_t minLag = std::max<std::size_t>(2, static_cast<std::size_t>(sampleRate / 2000));
    const std::size_t maxLag = std::min(static_cast<std::size_t>(sampleRate / 20), n / 2);
    if (n < 8 || maxLag <= minLag + 2) return 0.0;

    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) mean += mono[i];
    mean /= static_cast<double>(n);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = mono[i] - mean;
    if (Energy(x) <= 1e-12) return 0.0;

    // Autocorrelation through the FFT, zero-padded so that it does not wrap.
    std::size_t size = 1;
    while (size < 2 * n) size <<= 1;
    AutocorrelationFft& fft = AutocorrelationFft::Of(size);
    if (!fft.Ready()) return 0.0;
    // The workspace still holds the previous sound's output, so the padding must be zeroed again.
    std::fill(fft.time, fft.time + size, 0.0);
    std::copy(x.begin(), x.end(), fft.time);
    fftw_execute(fft.forward);
    // The squared magnitude of the spectrum transforms back into the autocorrelation.
    for (std::size_t k = 0; k < size / 2 + 1; ++k) {
        fft.freq[k][0] = fft.freq[k][0] * fft.freq[k][0] + fft.freq[k][1] * fft.freq[k][1];
        fft.freq[k][1] = 0.0;
    }
    fftw_execute(fft.backward);
    std::vector<double> r(maxLag + 2);
    // FFTW leaves its inverse unscaled, hence the division by size.
    for (std::size_t t = 0; t < r.size(); ++t) r[t] = fft.time[t] / static_cast<double>(size);

    // Normalised square difference (McLeod): 2 r(t) / (sum of both squares).
    std::vector<double> squares(n + 1, 0.0);
    // Running sums of squares give the energy of both overlapping parts at any lag without another
    // loop. The quotient then lies between -1 and 1 whatever the level, with 1 for a perfect
    // repeat.
    for (std::size_t i = 0; i < n; ++i) squares[i + 1] = squares[i] + x[i] * x[i];
    std::vector<double> nsdf(maxLag + 2, 0.0);
    for (std::size_t t = 0; t < nsdf.size() && t < n; ++t) {
        const double m = squares[n - t] + (squares[n] - squares[t]);
        nsdf[t] = m > 0.0 ? 2.0 * r[t] / m : 0.0;
    }
    // The peaks of the positive lobes after the first negative stretch; the
    // first that comes within 90% of the highest is the period.
    std::size_t t = 1;
    while (t <= maxLag && nsdf[t] > 0.0) ++t;
    std::vector<std::size_t> peaks;
    while (t <= maxLag) {
        while (t <= maxLag && nsdf[t] <= 0.0) ++t;
        // Zero means no peak yet, which is unambiguous because the walk starts at lag 1.
        std::size_t best = 0;
        while (t <= maxLag && nsdf[t] > 0.0) {
            if (t >= minLag && (best == 0 || nsdf[t] > nsdf[best])) best = t;
            ++t;
        }
        if (best != 0 && t <= maxLag) peaks.push_back(best);  // a lobe cut off by the range is not a peak
    }
    if (peaks.empty()) return 0.0;
    double highest = 0.0;
    for (std::size_t p : peaks) highest = std::max(highest, nsdf[p]);
    if (highest < 0.6) return 0.0;
    for (std::size_t p : peaks) {
        // Multiples of the period match almost as well as the period itself. A 100 Hz tone at 48
        // kHz peaks near lags 480, 960 and 1440; taking simply the highest could report 50 Hz.
        if (nsdf[p] >= 0.9 * highest) {
            // Parabolic interpolation around the peak.
            const double a = nsdf[p - 1], b = nsdf[p], c = nsdf[p + 1];
            const double denom = a - 2.0 * b + c;
            // Places the top between samples: 0.90, 1.00, 0.94 around lag 480 give a shift of
            // 0.125, so 48000 / 480.125 is about 99.97 Hz.
            const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
            return static_cast<double>(sampleRate) / (static_cast<double>(p) + shift);
        }
    }
    return 0.0;
}

SoundMeasure MeasureSound(const simaudio::DecodedAudio& a, bool loop) {
    SoundMeasure m;
    const auto channels = static_cast<std::size_t>(std::max(1, a.channels));
    const auto frames = static_cast<std::size_t>(a.frames);
    // Full scale, within a few steps of the file's own resolution.
    const int bits = a.validBits > 0 ? a.validBits : a.sourceBits;
    // For 16 bits the level is 1 - 2.5 / 65536, about 0.99996, which 32767 / 32768 still reaches.
    const double clipLevel = a.sourceFloat ? 1.0 - 1e-6 : 1.0 - 2.5 / std::ldexp(1.0, std::max(8, bits));
    // A natural crest of a low tone can repeat a sample a few times (five at
    // 20 Hz and 48 kHz); a clipped top stays flat for longer.
    const uint64_t flatRun = std::max<uint64_t>(3, static_cast<uint64_t>(std::max(0, a.sampleRate)) / 8000);
    std::vector<double> sums(channels, 0.0);
    std::vector<uint64_t> runs(channels, 0);
    std::size_t first = frames, last = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        bool loud = false;
        for (std::size_t c = 0; c < channels; ++c) {
            const float s = a.samples[i * channels + c];
            if (!std::isfinite(s)) {
                ++m.nonFinite;
                runs[c] = 0;
                continue;
            }
            const double v = std::fabs(static_cast<double>(s));
            m.peak = std::max(m.peak, v);
            sums[c] += s;
            if (v > 1.0) ++m.overFullScale;
            // Clipping leaves the waveform flat at full scale: equal samples in a row.
            if (v >= clipLevel && i > 0 && a.samples[(i - 1) * channels + c] == s) {
                // runs counts repeats, so six equal samples make five. Testing for equality counts
                // a long flat top once, when it reaches the length.
                if (++runs[c] == flatRun - 1) ++m.clippedRuns;
            } else {
                runs[c] = 0;
            }
            if (v > kSilenceLevel) loud = true;
        }
        if (loud) {
            first = std::min(first, i);
            last = i;
        }
    }
    for (std::size_t c = 0; c < channels && frames > 0; ++c) {
        const double mean = sums[c] / static_cast<double>(frames);
        // Compares magnitudes but keeps the sign of the offset.
        if (std::fabs(mean) > std::fabs(m.dcOffset)) m.dcOffset = mean;
    }
    const double rate = a.sampleRate > 0 ? a.sampleRate : 1;
    // first still at frames means no sample was loud, so the whole length counts as silence at
    // both ends.
    if (first == frames) {
        m.leadingSilence = m.trailingSilence = static_cast<double>(frames) / rate;
    } else {
        m.leadingSilence = static_cast<double>(first) / rate;
        m.trailingSilence = static_cast<double>(frames - 1 - last) / rate;
    }
    for (int c = 0; c < static_cast<int>(channels); ++c) {
        const Steps s = ChannelSteps(a, c);
        // Each maximum is taken on its own, so the values may come from different channels.
        m.typicalStep = std::max(m.typicalStep, s.typical);
        m.seamStep = std::max(m.seamStep, s.seam);
        m.startStep = std::max(m.startStep, s.start);
        m.endStep = std::max(m.endStep, s.end);
        m.typicalBend = std::max(m.typicalBend, s.typicalBend);
        m.seamBend = std::max(m.seamBend, s.seamBend);
    }

    const std::vector<float> mono = MonoFold(a);
    MeasureLoudness(mono, a.sampleRate, loop, m);
    m.truePeak = TruePeak(mono, a.sampleRate, loop);
    if (channels > 1 && frames > 0) {
        // Energy of the fold against the mean energy of the channels.
        double foldEnergy = 0.0, channelEnergy = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            foldEnergy += static_cast<double>(mono[i]) * mono[i];
            for (std::size_t c = 0; c < channels; ++c) {
                const double v = Finite(a.samples[i * channels + c]);
                channelEnergy += v * v;
            }
        }
        channelEnergy /= static_cast<double>(channels);
        if (channelEnergy > 0.0) {
            // Identical channels lose 0 dB, a stereo sound with one silent channel about 3 dB, and
            // channels that cancel completely give infinity. A silent sound keeps the default 0.
            m.foldLossDb = foldEnergy > 0.0 ? 10.0 * std::log10(channelEnergy / foldEnergy)
                                            : std::numeric_limits<double>::infinity();
        }
    }
    m.fundamentalHz = EstimateFundamental(mono, a.sampleRate);
    return m;
}

}  // namespace simcheck
