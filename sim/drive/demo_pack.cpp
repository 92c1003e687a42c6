#include "drive/demo_pack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

#include "drive/wav_file.h"

namespace simdrive {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int64_t kRate = kDemoSampleRate;

// splitmix64: a small, well-mixed generator; fixed seeds keep the pack the same.
class Noise {
public:
    explicit Noise(uint64_t seed) : state_(seed) {}
    double Next() {  // uniform in [-1, 1)
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
    std::vector<double> Block(std::size_t n) {
        std::vector<double> v(n);
        for (double& x : v) {
            x = Next();
        }
        return v;
    }

private:
    uint64_t state_;
};

// A second-order section (the usual audio-cookbook band-pass and low-pass).
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static Biquad BandPass(double freq, double q) {
        double w = 2.0 * kPi * freq / kRate, alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
        Biquad f;
        f.b0 = alpha / a0;
        f.b1 = 0.0;
        f.b2 = -alpha / a0;
        f.a1 = -2.0 * std::cos(w) / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }
    static Biquad LowPass(double freq, double q) {
        double w = 2.0 * kPi * freq / kRate, alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
        double c = std::cos(w);
        Biquad f;
        f.b0 = (1.0 - c) / 2.0 / a0;
        f.b1 = (1.0 - c) / a0;
        f.b2 = f.b0;
        f.a1 = -2.0 * c / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }
    double Run(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void Apply(std::vector<double>& v) {
        for (double& x : v) {
            x = Run(x);
        }
    }
    // Filters a periodic signal so that the result is periodic too: a first
    // pass brings the filter into its steady state for this input, the
    // second pass (starting from the state the first one ended in) is kept.
    void ApplyCircular(std::vector<double>& v) {
        for (double x : v) {
            Run(x);
        }
        Apply(v);
    }
};

std::vector<float> Normalised(const std::vector<double>& v, double peak) {
    double max = 0.0;
    for (double x : v) {
        max = std::max(max, std::fabs(x));
    }
    double g = max > 0.0 ? peak / max : 0.0;
    std::vector<float> out(v.size());
    std::transform(v.begin(), v.end(), out.begin(), [g](double x) { return static_cast<float>(x * g); });
    return out;
}

// Raised-cosine fade over the first `in` and the last `out` samples of a one-shot.
void Fade(std::vector<double>& v, std::size_t in, std::size_t out) {
    for (std::size_t i = 0; i < in && i < v.size(); ++i) {
        v[i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(in));
    }
    for (std::size_t i = 0; i < out && i < v.size(); ++i) {
        v[v.size() - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(out));
    }
}

// Rotates a loop so that it starts at the rising zero crossing where the
// waveform passes closest to zero. The loop is periodic, so the rotated loop
// still joins seamlessly; it now also starts (and ends) next to zero, so it
// does not click when the plugin starts it, which it does at every switch
// between idle and engine (there is no crossfade).
std::vector<float> StartAtZeroCrossing(std::vector<float> v) {
    if (v.size() < 2) return v;
    std::size_t best = 0;
    double bestLevel = 2.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const float prev = v[(i + v.size() - 1) % v.size()];
        if (prev < 0.0f && v[i] >= 0.0f) {
            const double level = std::max(std::fabs(static_cast<double>(prev)), std::fabs(static_cast<double>(v[i])));
            if (level < bestLevel) {
                bestLevel = level;
                best = i;
            }
        }
    }
    std::rotate(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(best), v.end());
    return v;
}

std::size_t Samples(double seconds) { return static_cast<std::size_t>(std::lround(seconds * kRate)); }

// An engine note: harmonics of the firing rate f0 (whole hertz, so that every
// component completes whole periods in a loop of whole seconds), the strength
// of each firing varied a little from cycle to cycle (smoothly, and wrapping
// with the loop), a half-order lope, and combustion noise pulsed at f0.
struct FiringSpec {
    int seconds = 1;
    int f0 = 100;
    std::vector<double> harmonics;  // amplitude of k x f0, k = 1, 2, ...
    double jitter = 0.1;            // cycle-to-cycle strength variation
    double halfOrder = 0.05;        // strength of the firing-every-other-cycle lope
    double noise = 0.1;             // pulsed combustion noise level
    double noiseFreq = 1500.0;
    uint64_t seed = 1;
    double peak = 0.9;
};

std::vector<float> FiringLoop(const FiringSpec& desc) {
    const int64_t length = kRate * desc.seconds;
    const int64_t cycles = static_cast<int64_t>(desc.f0) * desc.seconds;  // even: the lope wraps too
    Noise rng(desc.seed);
    std::vector<double> phases(desc.harmonics.size());
    for (double& p : phases) {
        p = (rng.Next() + 1.0) * kPi;
    }
    std::vector<double> strength(static_cast<std::size_t>(cycles));
    for (double& s : strength) {
        s = rng.Next();
    }
    std::vector<double> combustion = rng.Block(static_cast<std::size_t>(length));
    Biquad::BandPass(desc.noiseFreq, 0.7).ApplyCircular(combustion);

    std::vector<double> out(static_cast<std::size_t>(length));
    for (int64_t i = 0; i < length; ++i) {
        // Firing cycles elapsed, kept exact in integers so that sample i and
        // sample i + length are the same point of the waveform.
        const int64_t ticks = i * desc.f0;
        const int64_t cycle = ticks / kRate;
        const double frac = static_cast<double>(ticks % kRate) / kRate;
        const double smooth = frac * frac * (3.0 - 2.0 * frac);
        const double s0 = strength[static_cast<std::size_t>(cycle % cycles)];
        const double s1 = strength[static_cast<std::size_t>((cycle + 1) % cycles)];
        const double lope = (cycle % 2 == 0 ? 1.0 : -1.0) * std::cos(kPi * frac);  // cos(pi x cycles)
        const double env = 1.0 + desc.jitter * (s0 + (s1 - s0) * smooth) + desc.halfOrder * lope;
        double tone = 0.0;
        for (std::size_t k = 0; k < desc.harmonics.size(); ++k) {
            const int64_t kt = (ticks * static_cast<int64_t>(k + 1)) % kRate;
            tone += desc.harmonics[k] * std::sin(2.0 * kPi * static_cast<double>(kt) / kRate + phases[k]);
        }
        const double pulse = 0.5 + 0.5 * std::cos(2.0 * kPi * frac);
        out[static_cast<std::size_t>(i)] =
            env * tone + desc.noise * pulse * pulse * combustion[static_cast<std::size_t>(i)];
    }
    return Normalised(out, desc.peak);
}

std::vector<double> Harmonics(int count, double rolloff, double evenBoost, double formantHz, double formantGain,
                              int f0) {
    std::vector<double> a(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k) {
        double f = static_cast<double>(k * f0);
        double formant = 1.0 + formantGain * std::exp(-((f - formantHz) / 400.0) * ((f - formantHz) / 400.0));
        a[static_cast<std::size_t>(k - 1)] = std::pow(k, -rolloff) * (k % 2 == 0 ? 1.0 + evenBoost : 1.0) * formant;
    }
    return a;
}

}  // namespace

DemoSound SynthIdleLoop() {
    FiringSpec s;
    s.seconds = 1;
    s.f0 = 32;  // about 960 rpm of a four-cylinder
    s.harmonics = Harmonics(22, 0.8, 0.4, 400.0, 0.6, s.f0);
    s.jitter = 0.18;
    s.halfOrder = 0.10;
    s.noise = 0.25;
    s.noiseFreq = 900.0;
    s.seed = 0x1D1E;
    s.peak = 0.9;
    return {"idle.wav", true, StartAtZeroCrossing(FiringLoop(s))};
}

DemoSound SynthEngineLoop() {
    FiringSpec s;
    s.seconds = 1;
    s.f0 = 110;  // about 3300 rpm; the plugin bends it from 0.6x to 3x
    s.harmonics = Harmonics(50, 0.7, 0.3, 1200.0, 0.8, s.f0);
    s.jitter = 0.08;
    s.halfOrder = 0.06;
    s.noise = 0.35;
    s.noiseFreq = 2000.0;
    s.seed = 0xE461;
    s.peak = 0.9;
    return {"engine.wav", true, StartAtZeroCrossing(FiringLoop(s))};
}

DemoSound SynthWindLoop() {
    const std::size_t length = static_cast<std::size_t>(2 * kRate);
    Noise rng(0x3171D);
    std::vector<double> hiss = rng.Block(length);
    std::vector<double> rumble = rng.Block(length);
    Biquad::BandPass(700.0, 0.5).ApplyCircular(hiss);
    Biquad::LowPass(3000.0, 0.7).ApplyCircular(hiss);
    Biquad::BandPass(220.0, 0.8).ApplyCircular(rumble);
    std::vector<double> out(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Gusts at 0.5 and 1.5 Hz: whole periods in the 2 s loop.
        double t = static_cast<double>(i) / kRate;
        double gust = 1.0 + 0.35 * std::sin(2.0 * kPi * 0.5 * t) + 0.2 * std::sin(2.0 * kPi * 1.5 * t + 1.3);
        out[i] = gust * (hiss[i] + 0.8 * rumble[i]);
    }
    // Under the engine as the listener hears it at full speed (the wind in 2D,
    // the engine from the camera's distance).
    return {"wind.wav", true, StartAtZeroCrossing(Normalised(out, 0.18))};
}

DemoSound SynthShift(bool up) {
    const double seconds = up ? 0.07 : 0.09;
    const double clickHz = up ? 2600.0 : 1800.0;
    const double clunkHz = up ? 140.0 : 100.0;
    const double clickTau = up ? 0.006 : 0.008;
    const double clunkTau = up ? 0.018 : 0.025;
    const std::size_t n = Samples(seconds);
    Noise rng(up ? 0x5417u : 0x5D0Du);
    std::vector<double> click = rng.Block(n);
    Biquad::BandPass(clickHz, 1.5).Apply(click);
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kRate;
        out[i] = click[i] * 3.0 * std::exp(-t / clickTau) +
                 0.6 * std::sin(2.0 * kPi * clunkHz * t) * std::exp(-t / clunkTau);
    }
    Fade(out, Samples(0.001), Samples(0.005));
    return {up ? "shiftup.wav" : "shiftdn.wav", false, Normalised(out, 0.8)};
}

DemoSound SynthBackfire() {
    const std::size_t n = Samples(0.3);
    Noise rng(0xBAC4F1);
    std::vector<double> blast = rng.Block(n);
    Biquad::LowPass(1800.0, 0.8).Apply(blast);
    std::vector<double> out(n);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kRate;
        double thumpHz = 45.0 + 65.0 * std::exp(-t / 0.03);  // a falling thump
        phase += 2.0 * kPi * thumpHz / kRate;
        double crackle = t > 0.07 ? 0.4 * std::exp(-(t - 0.07) / 0.015) : 0.0;
        out[i] = blast[i] * (3.0 * std::exp(-t / 0.04) + 3.0 * crackle) + 0.9 * std::sin(phase) * std::exp(-t / 0.07);
    }
    Fade(out, Samples(0.0015), Samples(0.02));
    return {"backfire.wav", false, Normalised(out, 0.95)};
}

DemoSound SynthTestChime() {
    const std::size_t n = Samples(0.5);
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kRate;
        out[i] = (std::sin(2.0 * kPi * 880.0 * t) + 0.6 * std::sin(2.0 * kPi * 1320.0 * t)) * std::exp(-t / 0.12);
    }
    Fade(out, Samples(0.005), Samples(0.03));
    return {"test.wav", false, Normalised(out, 0.5)};
}

std::vector<DemoSound> SynthModelSounds() {
    std::vector<DemoSound> sounds;
    sounds.push_back(SynthIdleLoop());
    sounds.push_back(SynthEngineLoop());
    sounds.push_back(SynthWindLoop());
    sounds.push_back(SynthShift(true));
    sounds.push_back(SynthShift(false));
    sounds.push_back(SynthBackfire());
    return sounds;
}

std::vector<std::filesystem::path> WriteDemoPack(const std::filesystem::path& dir, int modelId) {
    if (modelId < 0 || modelId > 65535) {
        throw std::runtime_error("model id " + std::to_string(modelId) + " is not between 0 and 65535");
    }
    const std::filesystem::path root = dir / "rskt";
    const std::filesystem::path model = root / std::to_string(modelId);
    std::filesystem::create_directories(model);
    std::vector<std::filesystem::path> written;
    for (const DemoSound& s : SynthModelSounds()) {
        written.push_back(model / s.fileName);
        WriteMonoPcm16(written.back(), kDemoSampleRate, s.samples);
    }
    DemoSound chime = SynthTestChime();
    written.push_back(root / chime.fileName);
    WriteMonoPcm16(written.back(), kDemoSampleRate, chime.samples);
    return written;
}

}  // namespace simdrive
