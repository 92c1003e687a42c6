// Playback through update(): only update() advances, by the set number of
// output frames; one-shots end and go stale, loops wrap, loop counts end
// after n + 1 passes, a paused channel waits with its settings.
#include <cmath>
#include <string>

#include "engine_fixture.h"

namespace enginetest {
namespace {

class PlaybackTest : public EngineTest {};

TEST_F(PlaybackTest, PausedStartHoldsItsSettingsUntilUnpaused) {
    NewSystem();
    FMOD::Sound* sound = Load(MonoWav("loop.wav", Ramp(4800)), FMOD_3D | FMOD_LOOP_NORMAL);
    FMOD::Channel* channel = Play(sound, true);
    const FMOD_VECTOR pos{10, 0, 0}, vel{1, 0, 0};
    ASSERT_EQ(channel->set3DAttributes(&pos, &vel), FMOD_OK);
    ASSERT_EQ(channel->set3DMinMaxDistance(1.0f, 300.0f), FMOD_OK);
    ASSERT_EQ(channel->setVolume(0.0f), FMOD_OK);
    ASSERT_EQ(channel->setPitch(2.0f), FMOD_OK);
    Update(960);
    auto state = simaudio::InspectChannel(channel);
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->paused);
    EXPECT_TRUE(state->playing);  // paused counts as playing
    EXPECT_EQ(state->position, 0.0);
    EXPECT_EQ(state->framesMixed, 0u);
    bool playing = false;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);

    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    Update(960);
    state = simaudio::InspectChannel(channel);
    EXPECT_EQ(state->position, 1920.0);  // pitch 2 from the first sample
    EXPECT_EQ(state->volume, 0.0f);
    EXPECT_EQ(state->gainLeft, 0.0f);
    EXPECT_EQ(state->gainRight, 0.0f);
    EXPECT_EQ(state->pos.x, 10.0f);
    EXPECT_EQ(state->maxDistance, 300.0f);
}

TEST_F(PlaybackTest, OnlyUpdateAdvancesAndByTheSetFrames) {
    NewSystem();
    // 24 kHz: half a source frame per output frame at pitch 1.
    const std::string path = Path("slow.wav");
    WriteWav(path, 1, 24000, Ramp(24000));
    FMOD::Channel* channel = Play(Load(path, FMOD_2D | FMOD_LOOP_NORMAL));
    ASSERT_EQ(channel->setVolume(0.3f), FMOD_OK);
    EXPECT_EQ(simaudio::InspectChannel(channel)->position, 0.0);
    Update(0);
    EXPECT_EQ(simaudio::InspectChannel(channel)->position, 0.0);
    Update(960);
    EXPECT_EQ(simaudio::InspectChannel(channel)->position, 480.0);
    ASSERT_EQ(channel->setPitch(0.5f), FMOD_OK);
    Update(960);
    EXPECT_EQ(simaudio::InspectChannel(channel)->position, 720.0);
    EXPECT_EQ(simaudio::InspectChannel(channel)->framesMixed, 1920u);
}

TEST_F(PlaybackTest, OneShotEndsInTheUpdateThatPlaysItsLastSample) {
    NewSystem();
    FMOD::Sound* sound = Load(MonoWav("shot.wav", Ramp(1000)), FMOD_3D);
    ASSERT_EQ(sound->setMode(FMOD_LOOP_OFF), FMOD_OK);
    ASSERT_EQ(sound->setLoopCount(0), FMOD_OK);
    FMOD::Channel* channel = Play(sound);
    Update(999);
    ASSERT_TRUE(simaudio::InspectChannel(channel).has_value());
    Update(1);
    EXPECT_FALSE(simaudio::InspectChannel(channel).has_value());
    bool playing = true;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    const auto ended = simaudio::AllChannels().at(0);
    EXPECT_TRUE(ended.ended);
    EXPECT_FALSE(ended.stopped);
    EXPECT_EQ(ended.framesMixed, 1000u);
    EXPECT_EQ(simaudio::LiveChannels(), 0);
}

TEST_F(PlaybackTest, LoopCountsPlayNPlusOnePasses) {
    NewSystem();
    FMOD::Sound* sound = Load(MonoWav("loop.wav", Ramp(100)), FMOD_2D | FMOD_LOOP_NORMAL);
    struct Case {
        const char* name;
        FMOD_MODE mode;
        int loopCount;
        uint64_t framesPlayed;  // 0: never ends
    };
    const Case cases[] = {
        {"LoopOffEndsAfterOnePass", FMOD_LOOP_OFF, -1, 100},
        {"LoopCountZeroPlaysOnce", FMOD_LOOP_NORMAL, 0, 100},
        {"LoopCountTwoPlaysThrice", FMOD_LOOP_NORMAL, 2, 300},
        {"LoopForever", FMOD_LOOP_NORMAL, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMOD::Channel* channel = Play(sound);
        ASSERT_EQ(channel->setMode(c.mode), FMOD_OK);
        ASSERT_EQ(channel->setLoopCount(c.loopCount), FMOD_OK);
        const int id = simaudio::ChannelId(channel);
        for (int i = 0; i < 10; ++i) Update(70);  // 700 frames: seven passes
        const auto state = simaudio::AllChannels().at(static_cast<size_t>(id - 1));
        if (c.framesPlayed == 0) {
            EXPECT_TRUE(state.playing);
            EXPECT_EQ(state.loopsPlayed, 7);
            EXPECT_EQ(state.position, 0.0);
            ASSERT_EQ(channel->stop(), FMOD_OK);
        } else {
            EXPECT_TRUE(state.ended);
            EXPECT_EQ(state.framesMixed, c.framesPlayed);
        }
    }
}

TEST_F(PlaybackTest, StopEndsAtOnceAndSoundReleaseStopsItsChannels) {
    NewSystem();
    FMOD::Sound* a = Load(MonoWav("a.wav", Ramp(100)), FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Sound* b = Load(MonoWav("b.wav", Ramp(100)), FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Channel* a1 = Play(a);
    FMOD::Channel* a2 = Play(a, true);
    FMOD::Channel* b1 = Play(b);
    Update(10);
    ASSERT_EQ(a1->stop(), FMOD_OK);
    EXPECT_EQ(simaudio::ChannelId(a1), -1);
    EXPECT_EQ(simaudio::LiveChannels(), 2);
    ASSERT_EQ(a->release(), FMOD_OK);
    EXPECT_EQ(simaudio::ChannelId(a2), -1);
    EXPECT_TRUE(simaudio::AllChannels().at(1).stopped);
    EXPECT_EQ(simaudio::ChannelId(b1), 3);
    EXPECT_EQ(simaudio::LiveChannels(), 1);
    EXPECT_EQ(simaudio::LiveSounds(), 1);
}

TEST_F(PlaybackTest, SettingsRefuseValuesThatWouldPoisonTheMix) {
    NewSystem();
    FMOD::Channel* channel = Play(Load(MonoWav("a.wav", Ramp(100)), FMOD_3D | FMOD_LOOP_NORMAL));
    const FMOD_VECTOR nan{NAN, 0, 0};
    EXPECT_EQ(channel->setVolume(NAN), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->setVolume(INFINITY), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->setPitch(NAN), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->setPitch(-1.0f), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->set3DAttributes(&nan, nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->set3DMinMaxDistance(5.0f, 1.0f), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->set3DMinMaxDistance(-1.0f, 1.0f), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->getVolume(nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->isPlaying(nullptr), FMOD_ERR_INVALID_PARAM);
    const auto state = simaudio::InspectChannel(channel);
    EXPECT_EQ(state->volume, 1.0f);
    EXPECT_EQ(state->pitch, 1.0f);
    EXPECT_EQ(state->pos.x, 0.0f);
    EXPECT_EQ(state->minDistance, 1.0f);
    EXPECT_EQ(state->maxDistance, 10000.0f);
    // Loud, inverted and silent volumes are the caller's to choose.
    EXPECT_EQ(channel->setVolume(2.0f), FMOD_OK);
    EXPECT_EQ(channel->setVolume(-0.5f), FMOD_OK);
}

}  // namespace
}  // namespace enginetest
