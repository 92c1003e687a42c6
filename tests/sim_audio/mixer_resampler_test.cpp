// The mixer's resampler against a slow reference that steps a long double
// position frame by frame: interpolated samples, loop wraps (interpolating
// across the loop point), the end of a one-shot, and the position after ten
// minutes of per-frame pitch changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/sound_data.h"

namespace {

using simaudio::MixOutcome;
using simaudio::MixVoice;
using simaudio::SoundData;
using simaudio::Voice;
using simaudio::VoicePlay;

std::shared_ptr<const SoundData> MonoSound(const std::vector<float>& samples, int rate) {
    simaudio::DecodedAudio audio;
    audio.channels = 1;
    audio.sampleRate = rate;
    audio.frames = samples.size();
    audio.samples = samples;
    return std::make_shared<const SoundData>(simaudio::PrepareSoundData(audio));
}

struct Reference {
    std::vector<float> out;  // mono: what both sides carry at gain 1
    uint32_t played = 0;
    bool ended = false;
    long double position = 0;
    int loops = 0;
};

// The slow way: one long double step per output frame. Past the last frame a
// loop reads its first frame again and a last pass reads silence.
struct ReferenceVoice {
    const std::vector<float>* samples;
    long double position = 0;
    int loops = 0;
    bool ended = false;

    bool Wraps(bool loop, int loopCount) const { return loop && (loopCount < 0 || loops < loopCount); }

    // Settles a position at or past the end: wrap, or end.
    void Settle(bool loop, int loopCount) {
        const auto n = static_cast<long double>(samples->size());
        while (!ended && position >= n) {
            if (!Wraps(loop, loopCount)) {
                ended = true;
                return;
            }
            position -= n;
            ++loops;
        }
    }

    float Sample(bool loop, int loopCount) const {
        const auto& s = *samples;
        const auto i = static_cast<size_t>(std::floor(position));
        const long double f = position - static_cast<long double>(i);
        const float a = s[i];
        const float b = i + 1 < s.size() ? s[i + 1] : (Wraps(loop, loopCount) ? s[0] : 0.0f);
        return static_cast<float>(a + (b - a) * f);
    }

    Reference Run(long double step, bool loop, int loopCount, uint32_t frames) {
        Reference r;
        for (uint32_t j = 0; j < frames && !ended; ++j) {
            r.out.push_back(Sample(loop, loopCount));
            ++r.played;
            position += step;
            Settle(loop, loopCount);
        }
        r.out.resize(frames, 0.0f);
        r.ended = ended;
        r.position = position;
        r.loops = loops;
        return r;
    }
};

struct Case {
    const char* name;
    int frames;  // length of the sound
    int rate;
    double pitch;
    bool loop;
    int loopCount;
    double start;        // starting position in source frames
    uint32_t outFrames;  // output frames asked for
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<float> Noise(int frames, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> s(static_cast<size_t>(frames));
    for (float& v : s) v = dist(gen);
    return s;
}

class ResamplerTest : public ::testing::TestWithParam<Case> {};

TEST_P(ResamplerTest, MatchesTheReference) {
    const Case& c = GetParam();
    const std::vector<float> samples = Noise(c.frames, 7);
    Voice voice;
    voice.data = MonoSound(samples, c.rate);
    voice.index = static_cast<int64_t>(std::floor(c.start));
    voice.fraction = c.start - std::floor(c.start);
    voice.gainLeft = 1.0f;
    voice.gainRight = 1.0f;
    VoicePlay play;
    play.step = simaudio::PlaybackStep(c.rate, static_cast<float>(c.pitch));
    play.loop = c.loop;
    play.loopCount = c.loopCount;
    std::vector<float> out(static_cast<size_t>(c.outFrames) * 2, 0.0f);
    const MixOutcome got = MixVoice(voice, play, out.data(), c.outFrames);

    ReferenceVoice ref{&samples, static_cast<long double>(c.start)};
    const Reference want = ref.Run(static_cast<long double>(play.step), c.loop, c.loopCount, c.outFrames);
    EXPECT_EQ(got.framesPlayed, want.played);
    EXPECT_EQ(got.ended, want.ended);
    if (!want.ended) {
        EXPECT_NEAR(static_cast<double>(voice.index) + voice.fraction, static_cast<double>(want.position), 1e-9);
        EXPECT_EQ(voice.loopsPlayed, want.loops);
    }
    for (uint32_t j = 0; j < c.outFrames; ++j) {
        ASSERT_NEAR(out[2 * j], want.out[j], 2e-6f) << "frame " << j;
        ASSERT_EQ(out[2 * j], out[2 * j + 1]) << "frame " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ResamplerTest,
                         ::testing::Values(Case{"PitchOne", 100, 48000, 1.0, true, -1, 0.0, 1000},
                                           Case{"PitchBelowOne", 100, 48000, 0.37, true, -1, 0.0, 1000},
                                           Case{"PitchAboveOne", 100, 48000, 2.71, true, -1, 0.0, 1000},
                                           Case{"RateNotOutputRate", 1000, 22050, 1.13, true, -1, 0.0, 5000},
                                           Case{"LastSampleBeforeLoopPoint", 50, 48000, 0.25, true, -1, 49.0, 40},
                                           Case{"HalfwayIntoLastSample", 50, 48000, 0.1, true, -1, 49.5, 40},
                                           Case{"OneSampleLoop", 1, 48000, 0.3, true, -1, 0.0, 50},
                                           Case{"OneSampleOneShot", 1, 48000, 0.3, false, 0, 0.0, 50},
                                           Case{"OneShotEndsMidBlock", 100, 48000, 1.5, false, 0, 0.0, 200},
                                           Case{"OneShotEndsOnTheLastFrame", 100, 48000, 1.0, false, 0, 0.0, 100},
                                           Case{"OneShotInterpolatesToSilence", 10, 48000, 0.25, false, 0, 8.0, 20},
                                           Case{"LoopCountTwo", 30, 48000, 1.7, true, 2, 0.0, 100},
                                           Case{"StepLongerThanTheSound", 3, 48000, 4.5, true, -1, 0.0, 64},
                                           Case{"PitchZeroHolds", 10, 48000, 0.0, true, -1, 3.25, 20}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Ten minutes at 48 kHz in 20 ms updates, a new pitch every update, on a 2 s
// loop: the exact position must not drift from the reference.
TEST(ResamplerLongRunTest, TenMinutesOfPitchChangesDoNotDrift) {
    constexpr int kRate = 44100;
    constexpr int kLength = 2 * kRate;
    constexpr uint32_t kBlock = 960;
    constexpr int kBlocks = 10 * 60 * 50;
    const std::vector<float> samples = Noise(kLength, 11);
    Voice voice;
    voice.data = MonoSound(samples, kRate);
    voice.gainLeft = 1.0f;
    voice.gainRight = 1.0f;
    ReferenceVoice ref{&samples};
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> pitches(0.5f, 3.08f);
    std::vector<float> out(kBlock * 2);
    double worstSample = 0.0;
    for (int b = 0; b < kBlocks; ++b) {
        VoicePlay play;
        play.step = simaudio::PlaybackStep(kRate, pitches(gen));
        play.loop = true;
        std::fill(out.begin(), out.end(), 0.0f);
        ASSERT_EQ(MixVoice(voice, play, out.data(), kBlock).framesPlayed, kBlock);
        const Reference want = ref.Run(static_cast<long double>(play.step), true, -1, kBlock);
        for (uint32_t j = 0; j < kBlock; ++j) {
            worstSample = std::max(worstSample, static_cast<double>(std::fabs(out[2 * j] - want.out[j])));
        }
        ASSERT_NEAR(static_cast<double>(voice.index) + voice.fraction, static_cast<double>(ref.position), 1e-6)
            << "block " << b;
    }
    EXPECT_EQ(voice.loopsPlayed, ref.loops);
    EXPECT_LT(worstSample, 1e-5);
}

// A loop of whole sine periods wraps without a step: every output sample
// stays on the sine, across the loop point too.
TEST(ResamplerLoopTest, WholePeriodLoopWrapsWithoutAClick) {
    constexpr int kLength = 480;  // ten periods of 1 kHz at 48 kHz
    std::vector<float> samples(kLength);
    for (int i = 0; i < kLength; ++i)
        samples[static_cast<size_t>(i)] = static_cast<float>(std::sin(2 * M_PI * i / 48.0));
    Voice voice;
    voice.data = MonoSound(samples, 48000);
    voice.gainLeft = voice.gainRight = 1.0f;
    VoicePlay play;
    play.step = 0.9;  // never lands on the loop point
    play.loop = true;
    std::vector<float> out(4000 * 2, 0.0f);
    ASSERT_EQ(MixVoice(voice, play, out.data(), 4000).framesPlayed, 4000u);
    double worst = 0.0;
    for (int j = 0; j < 4000; ++j) {
        const double t = std::fmod(j * 0.9, kLength);
        const double ideal = std::sin(2 * M_PI * t / 48.0);
        worst = std::max(worst, std::fabs(out[2 * static_cast<size_t>(j)] - ideal));
    }
    // Linear interpolation of a 48-sample period errs by at most ~0.2%.
    EXPECT_LT(worst, 0.003);
    EXPECT_GT(voice.loopsPlayed, 5);
}

}  // namespace
