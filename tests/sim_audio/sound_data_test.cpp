// NaN and infinite samples in a float WAV: dropped to 0 at decode, counted per
// sound and engine-wide, and never reaching the mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "audio/sound_data.h"
#include "audio/sound_loader.h"
#include "engine_fixture.h"
#include "support/riff_bytes.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A float WAV (32 or 64-bit) of the given interleaved samples.
std::vector<uint8_t> FloatWav(int channels, const std::vector<double>& samples, int bits) {
    std::vector<uint8_t> fmt;
    rtest::Put16(fmt, 3);
    rtest::Put16(fmt, static_cast<uint16_t>(channels));
    rtest::Put32(fmt, 48000);
    rtest::Put32(fmt, static_cast<uint32_t>(48000 * channels * bits / 8));
    rtest::Put16(fmt, static_cast<uint16_t>(channels * bits / 8));
    rtest::Put16(fmt, static_cast<uint16_t>(bits));
    std::vector<uint8_t> data;
    for (double v : samples) {
        if (bits == 32) {
            const float f = static_cast<float>(v);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            rtest::Put32(data, u);
        } else {
            uint64_t u;
            std::memcpy(&u, &v, 8);
            rtest::Put32(data, static_cast<uint32_t>(u));
            rtest::Put32(data, static_cast<uint32_t>(u >> 32));
        }
    }
    std::vector<uint8_t> body = rtest::Chunk("fmt ", fmt);
    const std::vector<uint8_t> dataChunk = rtest::Chunk("data", data);
    body.insert(body.end(), dataChunk.begin(), dataChunk.end());
    return rtest::Riff(body);
}

TEST(NonFiniteSamples, AreDroppedToZeroAndCountedAtDecode) {
    struct Case {
        const char* name;
        int channels;
        int bits;
        std::vector<double> samples;
        std::vector<float> mono;  // the expected fold, guard frame left out
        uint64_t dropped;
    };
    const double big = 1e300;  // finite as a double, infinite as a float
    const std::vector<Case> cases = {
        {"mono float, every kind", 1, 32, {0.5, kNaN, kInf, -kInf, -0.25}, {0.5f, 0, 0, 0, -0.25f}, 3},
        {"mono float, long run (vector path and tail)",
         1,
         32,
         {kNaN, 1, kNaN, 1, kNaN, 1, kNaN, 1, 0.5},
         {0, 1, 0, 1, 0, 1, 0, 1, 0.5f},
         4},
        {"stereo float, one side",
         2,
         32,
         {1, kNaN, kInf, 0.5, 0.25, 0.25, -1, -1, 0.5, 0.5},
         {0.5f, 0.25f, 0.25f, -1, 0.5f},
         2},
        {"six channels, one in the fold only", 6, 32, {1, 1, 1, kNaN, 1, 1}, {5.0f / 6.0f}, 1},
        {"double beyond float's range", 2, 64, {big, 0.5, -big, -0.5}, {0.25f, -0.25f}, 2},
        {"double NaN", 1, 64, {std::nan(""), 0.75}, {0, 0.75f}, 1},
        {"all finite", 1, 32, {0.1, -0.1}, {0.1f, -0.1f}, 0},
        // Finite samples whose float sum overflows: the fold is still their mean.
        {"stereo, two huge samples",
         2,
         32,
         {3e38, 3e38, -3e38, -3e38, 3e38, 1, 1, 1, 3e38, 3e38, 1, 1, 1, 1, 1, 1},
         {3e38f, -3e38f, 1.5e38f, 1, 3e38f, 1, 1, 1},
         0},
        {"six channels, huge", 6, 32, {3e38, 3e38, 3e38, 3e38, 3e38, 3e38}, {3e38f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = FloatWav(c.channels, c.samples, c.bits);
        const simaudio::SoundDecodeResult r = simaudio::DecodeSound(file.data(), file.size());
        ASSERT_EQ(r.error, simaudio::WavError::None);
        EXPECT_EQ(r.data.nonFiniteSamples, c.dropped);
        const simaudio::SampleBuffer& mono = r.data.MonoFold();
        ASSERT_EQ(mono.size(), c.mono.size() + 1);
        for (size_t i = 0; i < c.mono.size(); ++i) EXPECT_FLOAT_EQ(mono[i], c.mono[i]) << "frame " << i;
        for (const float v : mono) EXPECT_TRUE(std::isfinite(v));
        for (const float v : r.data.stereo) EXPECT_TRUE(std::isfinite(v));
        // The plain decoder keeps libsndfile's values but counts the same samples.
        EXPECT_EQ(simaudio::DecodeWav(file.data(), file.size()).audio.nonFiniteSamples, c.dropped);
    }
}

// Long enough for the vector code (blocks of 64 frames) and its tail: a huge
// pair in one block, a NaN in another, a clean block between, and two in the
// first frames (which the AVX2 copy may do one by one to align its stores).
TEST(NonFiniteSamples, VectorBlocksDropAndFoldAsTheFrameByFrameCode) {
    const int frames = 64 * 3 + 5;
    std::vector<double> samples(static_cast<size_t>(frames) * 2, 0.25);
    samples[2 * 10] = 3e38;
    samples[2 * 10 + 1] = 3e38;
    samples[2 * 150 + 1] = std::nan("");
    samples[2 * 194] = kInf;
    samples[0] = std::nan("");
    samples[3] = -kInf;
    const std::vector<uint8_t> file = FloatWav(2, samples, 32);
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "AVX2 where available" : "SSE2");
        simaudio::AllowWideVectors(wide);
        const simaudio::SoundDecodeResult r = simaudio::DecodeSound(file.data(), file.size());
        simaudio::AllowWideVectors(true);
        ASSERT_EQ(r.error, simaudio::WavError::None);
        EXPECT_EQ(r.data.nonFiniteSamples, 4u);
        const simaudio::SampleBuffer& mono = r.data.MonoFold();
        EXPECT_FLOAT_EQ(mono[0], 0.125f);
        EXPECT_FLOAT_EQ(mono[1], 0.125f);
        EXPECT_FLOAT_EQ(mono[frames], 0.125f);  // the guard frame
        EXPECT_FLOAT_EQ(mono[10], 3e38f);
        EXPECT_FLOAT_EQ(mono[150], 0.125f);
        EXPECT_FLOAT_EQ(mono[194], 0.125f);
        EXPECT_FLOAT_EQ(mono[100], 0.25f);
        EXPECT_EQ(r.data.stereo[2 * 150 + 1], 0.0f);
        for (const float v : mono) ASSERT_TRUE(std::isfinite(v));
        for (const float v : r.data.stereo) ASSERT_TRUE(std::isfinite(v));
    }
}

class NonFiniteEngineTest : public enginetest::EngineTest {};

TEST_F(NonFiniteEngineTest, ASoundFullOfNaNPlaysAsSilenceBesideAToneAndIsCounted) {
    std::vector<float> broken(4800, kNaN);
    for (size_t i = 0; i < broken.size(); i += 3) broken[i] = kInf;
    const std::string brokenPath = MonoWav("broken.wav", broken);
    const std::string tonePath = MonoWav("tone.wav", std::vector<float>(4800, 0.5f));
    NewSystem();
    EXPECT_EQ(simaudio::NonFiniteSamplesDropped(), 0u);
    FMOD::Sound* bad = Load(brokenPath, FMOD_LOOP_NORMAL | FMOD_2D);
    FMOD::Sound* tone = Load(tonePath, FMOD_LOOP_NORMAL | FMOD_2D);
    EXPECT_EQ(simaudio::NonFiniteSamplesDropped(), 4800u);
    simaudio::SetOutputCapture(true);
    Play(bad);
    Play(tone);
    Update(960);
    const std::vector<float> out = simaudio::TakeOutput();
    ASSERT_FALSE(out.empty());
    float peak = 0.0f;
    for (const float v : out) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.1f);  // the tone is still heard

    simaudio::ResetEngine();
    EXPECT_EQ(simaudio::NonFiniteSamplesDropped(), 0u);
}

}  // namespace
