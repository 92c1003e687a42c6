#include "check/sound_analysis.h"

#include <kissfft.hh>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>
#include "audio/bit_cast.h"

#include "check/loudness.h"

namespace simcheck {
namespace {

double Finite(float x) { return std::isfinite(x) ? static_cast<double>(x) : 0.0; }

// The 99th percentile of a channel's steps, and its edges.
struct Steps {
    double typical = 0.0, seam = 0.0, start = 0.0, end = 0.0;
    double typicalBend = 0.0, seamBend = 0.0;
};

// The k-th smallest (from 0) of n values >= 0 that value(i) gives, exactly
// as sorting them would, without holding them: a radix selection on their
// bit patterns (which order as non-negative doubles do), 16 bits a pass.
template <typename Value>
double KthSmallest(std::size_t n, std::size_t k, Value value) {
    std::vector<uint64_t> counts(std::size_t{1} << 16);
    uint64_t prefix = 0;
    for (int shift = 48; shift >= 0; shift -= 16) {
        std::fill(counts.begin(), counts.end(), 0);
        const uint64_t fixed = shift == 48 ? 0 : ~uint64_t{0} << (shift + 16);
        for (std::size_t i = 0; i < n; ++i) {
            const uint64_t bits = simaudio::BitCast<uint64_t>(value(i));
            if ((bits & fixed) == prefix) ++counts[(bits >> shift) & 0xFFFF];
        }
        std::size_t bin = 0;
        while (bin + 1 < counts.size() && k >= counts[bin]) k -= counts[bin++];
        prefix |= static_cast<uint64_t>(bin) << shift;
    }
    return simaudio::BitCast<double>(prefix);
}

// The 99th percentile of n values, as the (n - 1) * 99 / 100-th smallest.
template <typename Value>
double Percentile99(std::size_t n, Value value) {
    if (n == 0) return 0.0;
    return KthSmallest(n, (n - 1) * 99 / 100, value);
}

Steps ChannelSteps(const simaudio::DecodedAudio& a, int ch) {
    Steps s;
    const auto n = static_cast<std::size_t>(a.frames);
    if (n == 0) return s;
    const auto at = [&](std::size_t i) {
        return Finite(a.samples[i * static_cast<std::size_t>(a.channels) + static_cast<std::size_t>(ch)]);
    };
    s.typical = Percentile99(n - 1, [&](std::size_t i) { return std::fabs(at(i + 1) - at(i)); });
    // Bends (second differences): a seam can join level but change direction.
    if (n >= 3) {
        s.typicalBend =
            Percentile99(n - 2, [&](std::size_t i) { return std::fabs(at(i + 2) - 2.0 * at(i + 1) + at(i)); });
    }
    if (n >= 2) {
        s.seamBend =
            std::max(std::fabs(at(1) - 2.0 * at(0) + at(n - 1)), std::fabs(at(0) - 2.0 * at(n - 1) + at(n - 2)));
    }
    s.seam = std::fabs(at(0) - at(n - 1));
    s.start = std::fabs(at(0));
    s.end = std::fabs(at(n - 1));
    return s;
}

// Loudness of the mono fold: a loop played lap after lap for at least six
// seconds (integrated and range); a one-shot as the loudest 400 ms window.
void MeasureLoudness(const std::vector<float>& mono, int rate, bool loop, SoundMeasure& m) {
    if (loop) {
        const LoopLoudness l = MeasureLoopLoudness(mono.data(), mono.size(), rate, 6.0);
        m.loudness = l.integrated;
        m.loudnessRange = l.range;
        return;
    }
    m.loudness = MeasureLoudestMomentary(mono.data(), mono.size(), rate);
    m.loudnessRange = 0.0;
}

// The real transform of an autocorrelation's size, with its buffers, kept
// for the next sound of that size (the twiddles cost as much as a transform).
// kissfft's real transform of 2N samples is a complex one of N.
struct AutocorrelationFft {
    static AutocorrelationFft& Of(std::size_t size) {
        thread_local AutocorrelationFft fft;
        if (fft.size != size) fft.Make(size);
        return fft;
    }

    std::size_t size = 0;
    std::vector<double> time;                // size samples
    std::vector<std::complex<double>> freq;  // size / 2 bins; [0] holds bin 0 and bin size / 2
    kissfft<double> fft{1, false};

private:
    void Make(std::size_t n) {
        size = n;
        time.assign(n, 0.0);
        freq.assign(n / 2, {});
        fft.assign(n / 2, false);
    }
};

double Energy(const std::vector<double>& v) {
    double e = 0.0;
    for (double x : v) e += x * x;
    return e;
}

// How the played loop (x repeated) compares with itself one period earlier
// over `length` samples from `start`: the largest difference and the
// difference's energy against both windows' (0: identical, 1: unrelated).
struct PeriodFit {
    double deviation = 0.0;
    double residual = 0.0;
};

// The loop x played on, at time t in samples, between samples linearly.
double Played(const std::vector<float>& x, double t) {
    const std::size_t n = x.size();
    const double whole = std::floor(t);
    const double frac = t - whole;
    const auto wrapped = static_cast<long long>(whole) % static_cast<long long>(n);
    const auto i = static_cast<std::size_t>(wrapped < 0 ? wrapped + static_cast<long long>(n) : wrapped);
    return static_cast<double>(x[i]) * (1.0 - frac) + static_cast<double>(x[(i + 1) % n]) * frac;
}

PeriodFit FitPeriod(const std::vector<float>& x, double period, std::size_t start, std::size_t length) {
    const auto at = [&](double t) { return Played(x, t); };
    PeriodFit fit;
    double difference = 0.0, energy = 0.0;
    for (std::size_t j = 0; j < length; ++j) {
        const double now = at(static_cast<double>(start + j));
        const double before = at(static_cast<double>(start + j) - period);
        fit.deviation = std::max(fit.deviation, std::fabs(now - before));
        difference += (now - before) * (now - before);
        energy += now * now + before * before;
    }
    fit.residual = energy > 0.0 ? difference / energy : 0.0;
    return fit;
}

// A loop that repeats clearly at its pitch is judged at its seam against
// its own period: a seam cut mid-period breaks the wave however bright it
// is, and a whole-period seam keeps it however steep the wave is there.
void MeasurePeriodicSeam(const std::vector<float>& x, int rate, SoundMeasure& m) {
    if (m.fundamentalHz <= 0.0 || rate <= 0) return;
    const double period = rate / m.fundamentalHz;
    const std::size_t n = x.size();
    const auto length = static_cast<std::size_t>(std::ceil(period));
    m.periods = static_cast<double>(n) / period;
    const std::size_t first = length + 1;  // the earliest start whose period before lies inside the loop
    if (n < first + 3 * length) return;
    constexpr int kInside = 15;
    std::vector<double> residuals;
    for (int k = 0; k < kInside; ++k) {
        const std::size_t start = first + (n - length - first) * static_cast<std::size_t>(k) / (kInside - 1);
        residuals.push_back(FitPeriod(x, period, start, length).residual);
    }
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    // Only a wave that repeats itself inside the loop can be held to it at the seam.
    m.typicalResidual = median(residuals);
    if (m.typicalResidual > 0.25) return;
    m.periodic = true;
    // Half a period before the seam to a period after it.
    const PeriodFit seam = FitPeriod(x, period, n - length / 2, length + length / 2);
    m.seamDeviation = seam.deviation;
    m.seamResidual = seam.residual;
    const double back = static_cast<double>(n) - period;
    m.stepAPeriodBefore = std::fabs(Played(x, back) - Played(x, back - 1.0));
}

}  // namespace

double Loop2DLoudness(const simaudio::DecodedAudio& a, double monoLoudness) {
    if (a.channels <= 1) return monoLoudness + 10.0 * std::log10(2.0);
    double power = 0.0;
    std::vector<float> side(static_cast<std::size_t>(a.frames));
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < side.size(); ++i)
            side[i] = static_cast<float>(Finite(a.samples[i * static_cast<std::size_t>(a.channels) + c]));
        const double l = MeasureLoopLoudness(side.data(), side.size(), a.sampleRate, 6.0).integrated;
        if (std::isfinite(l)) power += std::pow(10.0, l / 10.0);
    }
    return power > 0.0 ? 10.0 * std::log10(power) : -std::numeric_limits<double>::infinity();
}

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
    std::fill(fft.time.begin(), fft.time.end(), 0.0);
    std::copy(x.begin(), x.end(), fft.time.begin());
    fft.fft.transform_real(fft.time.data(), fft.freq.data());
    // The power spectrum is real and even, so its inverse transform is its
    // forward one divided by the size: transform it again as real samples.
    const std::size_t half = size / 2;
    fft.time[0] = fft.freq[0].real() * fft.freq[0].real();
    fft.time[half] = fft.freq[0].imag() * fft.freq[0].imag();
    for (std::size_t k = 1; k < half; ++k) fft.time[k] = fft.time[size - k] = std::norm(fft.freq[k]);
    fft.fft.transform_real(fft.time.data(), fft.freq.data());
    std::vector<double> r(maxLag + 2);
    for (std::size_t t = 0; t < r.size(); ++t) r[t] = fft.freq[t].real() / static_cast<double>(size);

    // Normalised square difference (McLeod): 2 r(t) / (sum of both squares).
    std::vector<double> squares(n + 1, 0.0);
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
        if (nsdf[p] >= 0.9 * highest) {
            // Parabolic interpolation around the peak.
            const double a = nsdf[p - 1], b = nsdf[p], c = nsdf[p + 1];
            const double denom = a - 2.0 * b + c;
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
        if (std::fabs(mean) > std::fabs(m.dcOffset)) m.dcOffset = mean;
    }
    const double rate = a.sampleRate > 0 ? a.sampleRate : 1;
    if (first == frames) {
        m.leadingSilence = m.trailingSilence = static_cast<double>(frames) / rate;
    } else {
        m.leadingSilence = static_cast<double>(first) / rate;
        m.trailingSilence = static_cast<double>(frames - 1 - last) / rate;
    }
    for (int c = 0; c < static_cast<int>(channels); ++c) {
        const Steps s = ChannelSteps(a, c);
        m.typicalStep = std::max(m.typicalStep, s.typical);
        m.seamStep = std::max(m.seamStep, s.seam);
        m.startStep = std::max(m.startStep, s.start);
        m.endStep = std::max(m.endStep, s.end);
        m.typicalBend = std::max(m.typicalBend, s.typicalBend);
        m.seamBend = std::max(m.seamBend, s.seamBend);
    }

    const std::vector<float> mono = MonoFold(a);
    for (const float v : mono) m.foldPeak = std::max(m.foldPeak, std::fabs(static_cast<double>(v)));
    MeasureLoudness(mono, a.sampleRate, loop, m);
    // A loop's samples after the seam are its first ones again.
    m.truePeak = MeasureTruePeak(mono.data(), mono.size(), a.sampleRate, loop ? 64 : 0);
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
            m.foldLossDb = foldEnergy > 0.0 ? 10.0 * std::log10(channelEnergy / foldEnergy)
                                            : std::numeric_limits<double>::infinity();
        }
    }
    m.fundamentalHz = EstimateFundamental(mono, a.sampleRate);
    if (loop) MeasurePeriodicSeam(mono, a.sampleRate, m);
    return m;
}

}  // namespace simcheck
