/*
 * Synthesises short sounds as float samples and writes them as WAV files, singly or as a whole
 * pack. The generators fill a mono sound at kRate and finish with Scale, which sets the peak.
 * CleanSound picks a generator by file name, and WriteCleanPack passes each result through
 * WriteSound and WavBytes to disk. The noise phases come from a fixed seed, so a second run
 * repeats the first.
 */
#include "pack_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "host/txd_file.h"
#include "support/riff_bytes.h"

namespace checktest {

using rtest::Bytes;

std::string WavBytes(const Sound& s) {
    Bytes fmt, data;
    const int bytesPer = s.asFloat ? 4 : 2;
    rtest::Put16(fmt, s.asFloat ? 3 : 1);
    rtest::Put16(fmt, static_cast<uint32_t>(s.channels));
    rtest::Put32(fmt, static_cast<uint32_t>(s.rate));
    rtest::Put32(fmt, static_cast<uint32_t>(s.rate * s.channels * bytesPer));
    rtest::Put16(fmt, static_cast<uint32_t>(s.channels * bytesPer));
    rtest::Put16(fmt, static_cast<uint32_t>(bytesPer * 8));
    for (float x : s.samples) {
        if (s.asFloat) {
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            rtest::Put32(data, bits);
        } else {
            // The upper limit sits one step below 1 because 1.0 * 32768 would not fit an int16_t.
            // Float samples skip the clamp and keep their exact bits.
            const double c = std::clamp(static_cast<double>(x), -1.0, 32767.0 / 32768.0);
            // A negative value sign-extends to 32 bits, so the mask keeps the low half: -0.5 gives
            // -16384, then 0xFFFFC000, then 0xC000.
            rtest::Put16(data, static_cast<uint32_t>(static_cast<int16_t>(std::lround(c * 32768.0))) & 0xFFFF);
        }
    }
    Bytes chunks = rtest::Chunk("fmt ", fmt);
    const Bytes d = rtest::Chunk("data", data);
    chunks.insert(chunks.end(), d.begin(), d.end());
    const Bytes file = rtest::Riff(chunks);
    return std::string(file.begin(), file.end());
}

void WriteSound(const std::filesystem::path& path, const Sound& s) { rtest::WriteFile(path, WavBytes(s)); }

namespace {

constexpr double kPi = std::numbers::pi;

// Divides by the largest magnitude, so a non-empty vector needs a non-zero sample. With a maximum
// of 2 and a peak of 0.5, -1 becomes -0.25.
void Scale(std::vector<float>& v, double peak) {
    double max = 0.0;
    for (float x : v) max = std::max(max, std::fabs(static_cast<double>(x)));
    for (float& x : v) x = static_cast<float>(x * peak / max);
}

}  // namespace

// The result loops without a jump when f0 * seconds is whole: 40 Hz over 0.5 s is 20 periods in
// 11025 samples.
Sound Harmonic(double f0, int harmonics, double seconds, double peak) {
    Sound s;
    s.samples.resize(static_cast<std::size_t>(std::lround(seconds * kRate)));
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            v += std::sin(2.0 * kPi * k * f0 * static_cast<double>(i) / kRate) / std::sqrt(k);
        s.samples[i] = static_cast<float>(v);
    }
    Scale(s.samples, peak);
    return s;
}

Sound Hiss(double seconds, double peak) {
    Sound s;
    s.samples.resize(static_cast<std::size_t>(std::lround(seconds * kRate)));
    uint32_t seed = 12345;
    const double lap = 1.0 / seconds;
    for (int k = 0; k < 80; ++k) {
        seed = seed * 1103515245u + 12345u;
        const double phase = 2.0 * kPi * (seed >> 8) / 16777216.0;
        // Rounding to a multiple of 1 / seconds lets each sine close on itself at the wrap: over
        // 0.5 s, 337 Hz would become 338 Hz.
        const double hz = std::round((300.0 + 37.0 * k) / lap) * lap;
        for (std::size_t i = 0; i < s.samples.size(); ++i) {
            s.samples[i] += static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate + phase));
        }
    }
    Scale(s.samples, peak);
    return s;
}

Sound Blip(double hz, double seconds, double peak) {
    Sound s;
    const std::size_t n = static_cast<std::size_t>(std::lround(seconds * kRate));
    s.samples.resize(n);
    // Integer division gives 44 and 220 samples, about 2 ms and 10 ms.
    const std::size_t fadeIn = kRate / 500, fadeOut = kRate / 100;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = std::sin(2.0 * kPi * hz * t) * std::exp(-t / (seconds / 3.0));
        if (i < fadeIn) v *= static_cast<double>(i) / fadeIn;
        if (n - 1 - i < fadeOut) v *= static_cast<double>(n - 1 - i) / fadeOut;
        s.samples[i] = static_cast<float>(v);
    }
    // Scaling after the fades makes the peak exact and leaves the zero end samples at zero.
    Scale(s.samples, peak);
    return s;
}

Sound CleanSound(const std::string& name) {
    if (name == "idle.wav") return Harmonic(40.0, 12, 0.5, 0.5);
    if (name == "engine.wav") return Harmonic(110.0, 8, 0.5, 0.5);
    if (name == "wind.wav") return Hiss(1.0, 0.07);
    if (name == "shiftup.wav") return Blip(900.0, 0.08, 0.4);
    if (name == "shiftdn.wav") return Blip(700.0, 0.08, 0.4);
    if (name == "backfire.wav") return Blip(120.0, 0.2, 0.6);
    // An unlisted name ends up here too, without an error.
    return Blip(660.0, 0.2, 0.3);  // test.wav
}

void WriteCleanPack(const std::filesystem::path& pack) {
    rtest::WriteFile(pack / "fmod.txd",
                     simhost::WriteTxdBinary({"fmod", 128, 64, std::vector<std::uint8_t>(128 * 64 * 4, 0xFF)}));
    WriteSound(pack / "rskt" / "test.wav", CleanSound("test.wav"));
    for (const char* name : {"idle.wav", "engine.wav", "wind.wav", "shiftup.wav", "shiftdn.wav", "backfire.wav"}) {
        WriteSound(pack / "rskt" / "411" / name, CleanSound(name));
    }
}

}  // namespace checktest
