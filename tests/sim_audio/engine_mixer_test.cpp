// The mixed output of the engine's clock: 3D rolloff and pan, 2D centred, channel
// layouts, ramps on volume changes and stops, and one-shots falling silent.
#include <cmath>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

constexpr float kCentre = 0.70710678f;  // constant-power pan, source ahead
constexpr uint32_t kStopFrames = 96;    // a stopped channel ramps out over these

class MixerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        NewSystem();
        simaudio::SetOutputCapture(true);
        // The game's frame: x east, y north, z up; the camera looks north
        // (handed over as "up", its up as "forward", as the plugin does).
        Listen({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    }

    void Listen(FMOD_VECTOR pos, FMOD_VECTOR forward, FMOD_VECTOR up) {
        ASSERT_EQ(system_->set3DListenerAttributes(0, &pos, nullptr, &forward, &up), FMOD_OK);
    }

    // A loop holding one value per channel in every frame.
    FMOD::Sound* Constant(const std::string& name, const std::vector<float>& frame, FMOD_MODE mode, int frames = 4800) {
        std::vector<float> samples;
        for (int i = 0; i < frames; ++i) samples.insert(samples.end(), frame.begin(), frame.end());
        WriteWav(Path(name), static_cast<int>(frame.size()), 48000, samples);
        return Load(Path(name), mode);
    }

    FMOD::Channel* PlayAt(FMOD::Sound* sound, FMOD_VECTOR pos, float minDistance = 1.0f, float maxDistance = 300.0f) {
        FMOD::Channel* channel = Play(sound, true);
        // A 2D channel refuses 3D settings.
        const FMOD_RESULT expected = simaudio::InspectChannel(channel)->mode & FMOD_3D ? FMOD_OK : FMOD_ERR_NEEDS3D;
        EXPECT_EQ(channel->set3DAttributes(&pos, nullptr), expected);
        EXPECT_EQ(channel->set3DMinMaxDistance(minDistance, maxDistance), expected);
        EXPECT_EQ(channel->setPaused(false), FMOD_OK);
        return channel;
    }

    // One update; returns its output.
    std::vector<float> Mix(uint32_t frames) {
        Update(frames);
        return simaudio::TakeOutput();
    }
};

TEST_F(MixerTest, RolloffIsInverseDistanceBetweenMinAndMax) {
    FMOD::Sound* sound = Constant("dc.wav", {0.5f}, FMOD_3D | FMOD_LOOP_NORMAL);
    struct Case {
        const char* name;
        float distance;
        float gain;
    };
    const Case cases[] = {
        {"InsideMin", 0.5f, 1.0f}, {"AtMin", 2.0f, 1.0f},      {"TwiceMin", 4.0f, 0.5f},
        {"AtMax", 20.0f, 0.1f},    {"BeyondMax", 55.0f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMOD::Channel* channel = PlayAt(sound, {0, c.distance, 0}, 2.0f, 20.0f);
        const std::vector<float> out = Mix(100);
        const auto state = simaudio::InspectChannel(channel);
        EXPECT_TRUE(state->is3D);
        EXPECT_NEAR(state->distanceGain, c.gain, 1e-6f);
        EXPECT_NEAR(state->pan, 0.0f, 1e-6f);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.5f * c.gain * kCentre, 1e-6f) << i;
        ASSERT_EQ(channel->stop(), FMOD_OK);
        Mix(kStopFrames);
    }
}

TEST_F(MixerTest, PansTowardTheSideOfTheListenerTheSourceIsOn) {
    FMOD::Sound* sound = Constant("dc.wav", {1.0f}, FMOD_3D | FMOD_LOOP_NORMAL);
    // The listener's right is up x forward (left-handed). The plugin hands
    // over the camera's look direction as "up" and the camera's up as
    // "forward", so in the game's world (x east, y north, z up) the right
    // comes out as the camera's true right.
    struct Case {
        const char* name;
        FMOD_VECTOR listener, forward, up, source;
        float pan;  // -1 left, +1 right
    };
    const FMOD_VECTOR north{0, 1, 0}, zUp{0, 0, 1};
    const Case cases[] = {
        {"LookingNorthSourceEast", {0, 0, 0}, zUp, north, {1, 0, 0}, 1.0f},
        {"LookingNorthSourceWest", {0, 0, 0}, zUp, north, {-1, 0, 0}, -1.0f},
        {"LookingSouthSourceEast", {0, 0, 0}, zUp, {0, -1, 0}, {1, 0, 0}, -1.0f},
        {"LookingEastSourceSouth", {0, 0, 0}, zUp, {1, 0, 0}, {0, -1, 0}, 1.0f},
        {"MovedListenerSourceOnItsRight", {10, 10, 5}, zUp, north, {11, 10, 5}, 1.0f},
        {"SourceAheadCentred", {0, 0, 0}, zUp, north, {0, 1, 0}, 0.0f},
        {"SourceBehindCentred", {0, 0, 0}, zUp, north, {0, -1, 0}, 0.0f},
        {"HalfRight", {0, 0, 0}, zUp, north, {0.5f, 0.8660254f, 0}, 0.5f},
        // The library's own default orientation: forward +z, up +y, right +x.
        {"DefaultOrientationPlusXIsRight", {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listen(c.listener, c.forward, c.up);
        FMOD::Channel* channel = PlayAt(sound, c.source);
        const std::vector<float> out = Mix(10);
        const auto state = simaudio::InspectChannel(channel);
        EXPECT_NEAR(state->pan, c.pan, 1e-5f);
        const double angle = (c.pan + 1.0) * M_PI / 4.0;
        EXPECT_NEAR(out[0], std::cos(angle), 1e-5);
        EXPECT_NEAR(out[1], std::sin(angle), 1e-5);
        // Constant power.
        EXPECT_NEAR(out[0] * out[0] + out[1] * out[1], 1.0, 1e-5);
        ASSERT_EQ(channel->stop(), FMOD_OK);
        Mix(kStopFrames);
    }
}

TEST_F(MixerTest, TwoDimensionalSoundsAreCentredAndUnattenuated) {
    FMOD::Sound* sound = Constant("dc.wav", {0.5f}, FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Channel* channel = PlayAt(sound, {500, 0, 0});
    ASSERT_EQ(channel->setVolume(0.6f), FMOD_OK);
    const std::vector<float> out = Mix(50);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], 0.3f) << i;
    const auto state = simaudio::InspectChannel(channel);
    EXPECT_FALSE(state->is3D);
    EXPECT_EQ(state->distanceGain, 1.0f);
    EXPECT_EQ(state->pan, 0.0f);
}

TEST_F(MixerTest, ChannelLayouts) {
    struct Case {
        const char* name;
        std::vector<float> frame;
        FMOD_MODE mode;
        float left, right;
    };
    const Case cases[] = {
        {"Stereo2DKeepsItsSides", {0.25f, -0.5f}, FMOD_2D, 0.25f, -0.5f},
        {"Stereo3DFoldsToMono", {0.25f, -0.5f}, FMOD_3D, -0.125f * kCentre, -0.125f * kCentre},
        {"SixChannel2DTakesTheFrontPair", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, FMOD_2D, 0.1f, 0.2f},
        {"SixChannel3DFoldsAll", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, FMOD_3D, 0.35f * kCentre, 0.35f * kCentre},
        {"Mono2DBothSides", {0.4f}, FMOD_2D, 0.4f, 0.4f},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMOD::Sound* sound = Constant("layout" + std::to_string(n++) + ".wav", c.frame, c.mode | FMOD_LOOP_NORMAL, 100);
        FMOD::Channel* channel = PlayAt(sound, {0, 1, 0});
        const std::vector<float> out = Mix(300);  // three passes
        for (size_t j = 0; j < 300; ++j) {
            ASSERT_NEAR(out[2 * j], c.left, 1e-6f) << j;
            ASSERT_NEAR(out[2 * j + 1], c.right, 1e-6f) << j;
        }
        ASSERT_EQ(channel->stop(), FMOD_OK);
        Mix(kStopFrames);
    }
}

// A stereo sound's fold is made when it first plays 3D: here after it has
// played 2D for a while, on a second channel of the same sound that goes on
// reading its sides.
TEST_F(MixerTest, StereoSoundTurned3DMidPlayFoldsWhileAnother2DChannelKeepsItsSides) {
    FMOD::Sound* sound = Constant("pair.wav", {0.25f, -0.5f}, FMOD_2D | FMOD_LOOP_NORMAL, 100);
    FMOD::Channel* turned = PlayAt(sound, {0, 0, 0});
    FMOD::Channel* flat = PlayAt(sound, {0, 0, 0});
    std::vector<float> out = Mix(300);
    for (size_t j = 0; j < 300; ++j) {
        ASSERT_NEAR(out[2 * j], 0.5f, 1e-6f) << j;
        ASSERT_NEAR(out[2 * j + 1], -1.0f, 1e-6f) << j;
    }
    ASSERT_EQ(turned->setMode(FMOD_3D), FMOD_OK);
    const FMOD_VECTOR ahead{0, 1, 0};
    ASSERT_EQ(turned->set3DAttributes(&ahead, nullptr), FMOD_OK);
    Mix(300);  // the gains ramp across this update
    out = Mix(300);
    for (size_t j = 0; j < 300; ++j) {
        ASSERT_NEAR(out[2 * j], 0.25f - 0.125f * kCentre, 1e-6f) << j;
        ASSERT_NEAR(out[2 * j + 1], -0.5f - 0.125f * kCentre, 1e-6f) << j;
    }
    ASSERT_EQ(turned->stop(), FMOD_OK);
    ASSERT_EQ(flat->stop(), FMOD_OK);
    Mix(kStopFrames);
}

TEST_F(MixerTest, VolumeChangesRampAcrossTheUpdate) {
    FMOD::Sound* sound = Constant("dc.wav", {0.5f}, FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Channel* channel = PlayAt(sound, {0, 0, 0});
    // Settings made while paused hold from the first sample: no ramp in.
    std::vector<float> out = Mix(960);
    EXPECT_EQ(out[0], 0.5f);
    ASSERT_EQ(channel->setVolume(0.0f), FMOD_OK);
    out = Mix(960);
    float worstJump = 0.0f;
    float previous = 0.5f;
    for (size_t j = 0; j < 960; ++j) {
        const float expected = 0.5f * (1.0f - static_cast<float>(j + 1) / 960.0f);
        ASSERT_NEAR(out[2 * j], expected, 1e-5f) << j;
        worstJump = std::max(worstJump, std::fabs(out[2 * j] - previous));
        previous = out[2 * j];
    }
    EXPECT_LT(worstJump, 0.5f / 960.0f + 1e-5f);
    out = Mix(10);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(simaudio::InspectChannel(channel)->gainLeft, 0.0f);
}

TEST_F(MixerTest, StopRampsOutOverTwoMillisecondsWithTheHandleStaleAtOnce) {
    FMOD::Sound* sound = Constant("dc.wav", {0.5f}, FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Channel* channel = PlayAt(sound, {0, 0, 0});
    Mix(960);
    ASSERT_EQ(channel->stop(), FMOD_OK);
    EXPECT_EQ(simaudio::ChannelId(channel), -1);
    const std::vector<float> out = Mix(960);
    EXPECT_NEAR(out[0], 0.5f * (1.0f - 1.0f / 96.0f), 1e-5f);
    EXPECT_NEAR(out[2 * 47], 0.25f, 1e-5f);
    for (size_t j = 95; j < 960; ++j) ASSERT_NEAR(out[2 * j], 0.0f, 1e-6f) << j;
    for (size_t j = 96; j < 960; ++j) ASSERT_EQ(out[2 * j], 0.0f) << j;
}

TEST_F(MixerTest, OneShotFallsSilentAfterItsLastSample) {
    FMOD::Sound* sound = Constant("shot.wav", {0.5f}, FMOD_2D | FMOD_LOOP_OFF, 100);
    FMOD::Channel* channel = PlayAt(sound, {0, 0, 0});
    const std::vector<float> out = Mix(960);
    for (size_t j = 0; j < 99; ++j) ASSERT_EQ(out[2 * j], 0.5f) << j;
    for (size_t j = 100; j < 960; ++j) ASSERT_EQ(out[2 * j], 0.0f) << j;
    EXPECT_FALSE(simaudio::InspectChannel(channel).has_value());
    EXPECT_TRUE(simaudio::AllChannels().back().ended);
}

TEST_F(MixerTest, VoicesAddUpAndPausedOnesAreSilent) {
    FMOD::Sound* a = Constant("a.wav", {0.25f}, FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Sound* b = Constant("b.wav", {0.125f}, FMOD_2D | FMOD_LOOP_NORMAL);
    PlayAt(a, {0, 0, 0});
    FMOD::Channel* second = PlayAt(b, {0, 0, 0});
    EXPECT_EQ(Mix(10)[0], 0.375f);
    ASSERT_EQ(second->setPaused(true), FMOD_OK);
    const double before = simaudio::InspectChannel(second)->position;
    EXPECT_EQ(Mix(10)[0], 0.25f);
    EXPECT_EQ(simaudio::InspectChannel(second)->position, before);
}

TEST_F(MixerTest, OutputIsCapturedOnlyWhenAskedAndExactlyTheAdvancedFrames) {
    Constant("dc.wav", {0.5f}, FMOD_2D | FMOD_LOOP_NORMAL);
    EXPECT_EQ(Mix(960).size(), 960u * 2);
    Update(333);
    Update(10000);  // longer than the mixer's block
    EXPECT_EQ(simaudio::TakeOutput().size(), 10333u * 2);
    EXPECT_TRUE(simaudio::TakeOutput().empty());
    simaudio::SetOutputCapture(false);
    Update(960);
    EXPECT_TRUE(simaudio::TakeOutput().empty());
}

}  // namespace
}  // namespace enginetest
