// Playback on the engine's clock: only the clock advances, by its frames,
// update() or not; one-shots end and go stale, loops wrap, loop counts end
// after n + 1 passes, a paused channel waits with its settings.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

// Drives the simulated engine through the FMOD interface and then reads the result back through
// the simaudio inspection calls, so a check does not depend on listening to the output. A test
// sets up a system, loads short generated sounds, plays them, and moves time in exact frame
// counts, either with AdvanceClock alone or with the fixture's Update. InspectChannel answers for
// live channels, while AllChannels keeps the record of finished ones, indexed by channel id minus
// one. Expected positions are exact, because the sound lengths, rates and pitches give whole frame
// numbers.
class PlaybackTest : public EngineTest {};

TEST_F(PlaybackTest, PausedStartHoldsItsSettingsUntilUnpaused) {
    NewSystem();
    FMOD::Sound* sound = Load(MonoWav("loop.wav", Ramp(4800)), FMOD_3D | FMOD_LOOP_NORMAL);
    FMOD::Channel* channel = Play(sound, true);
    const FMOD_VECTOR pos{10, 0, 0}, vel{1, 0, 0};
    ASSERT_EQ(channel->set3DAttributes(&pos, &vel), FMOD_OK);
    ASSERT_EQ(channel->set3DMinMaxDistance(1.0f, 300.0f), FMOD_OK);
    // Silence must not hold a voice back: the gains checked below are zero, yet the position still
    // has to advance.
    ASSERT_EQ(channel->setVolume(0.0f), FMOD_OK);
    ASSERT_EQ(channel->setPitch(2.0f), FMOD_OK);
    // The clock runs 960 frames with the channel paused. Neither the source position nor the count
    // of mixed frames may move, or the start of the sound would be lost at unpausing.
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
    // 960 output frames at pitch 2 read 1920 source frames. That is short of the 4800-frame loop,
    // so no wrap enters the figure. A pitch applied one block late would give 960.
    EXPECT_EQ(state->position, 1920.0);  // pitch 2 from the first sample
    EXPECT_EQ(state->volume, 0.0f);
    EXPECT_EQ(state->gainLeft, 0.0f);
    EXPECT_EQ(state->gainRight, 0.0f);
    EXPECT_EQ(state->pos.x, 10.0f);
    EXPECT_EQ(state->maxDistance, 300.0f);
}

TEST_F(PlaybackTest, OnlyTheClockAdvancesPlaybackWhetherOrNotUpdateIsCalled) {
    NewSystem();
    // Capture is switched on before the first clock step, so the sample count at the end covers
    // every frame of the test.
    simaudio::SetOutputCapture(true);
    // 24 kHz: half a source frame per output frame at pitch 1.
    const std::string path = Path("slow.wav");
    WriteWav(path, 1, 24000, Ramp(24000));
    FMOD::Channel* channel = Play(Load(path, FMOD_2D | FMOD_LOOP_NORMAL));
    ASSERT_EQ(channel->setVolume(0.3f), FMOD_OK);
    ASSERT_EQ(system_->update(), FMOD_OK);
    ASSERT_EQ(system_->update(), FMOD_OK);
    EXPECT_EQ(simaudio::InspectChannel(channel)->position, 0.0);
    // A step of zero frames is accepted and moves nothing.
    simaudio::AdvanceClock(0);
    EXPECT_EQ(simaudio::InspectChannel(channel)->position, 0.0);
    simaudio::AdvanceClock(960);  // no update in between
    // 960 output frames times 24000/48000 is 480 source frames.
    EXPECT_EQ(simaudio::InspectChannel(channel)->position, 480.0);
    ASSERT_EQ(channel->setPitch(0.5f), FMOD_OK);
    simaudio::AdvanceClock(960);
    // Half pitch on top of the half rate reads a quarter source frame per output frame: 960 * 0.25
    // = 240, and 480 + 240 = 720.
    EXPECT_EQ(simaudio::InspectChannel(channel)->position, 720.0);
    // framesMixed counts output frames, not source frames, so it reads 1920 while the position is
    // 720.
    EXPECT_EQ(simaudio::InspectChannel(channel)->framesMixed, 1920u);
    EXPECT_EQ(simaudio::ClockFrames(), 1920u);
    EXPECT_EQ(simaudio::InspectSystem(system_)->framesMixed, 1920u);
    EXPECT_EQ(simaudio::InspectSystem(system_)->updates, 2u);
    // The output is interleaved stereo, two floats per frame, even for a mono sound.
    EXPECT_EQ(simaudio::TakeOutput().size(), 1920u * 2);
}

// Volume, pitch and pause reach the next block on their own; 3D positions,
// distances and the listener wait for update().
TEST_F(PlaybackTest, SettingsReachTheNextBlockAndThePlacementWaitsForUpdate) {
    NewSystem();
    FMOD::Sound* sound = Load(MonoWav("loop.wav", Ramp(4800)), FMOD_3D | FMOD_LOOP_NORMAL);
    const FMOD_VECTOR origin{0, 0, 0}, camUp{0, 0, 1}, north{0, 1, 0}, south{0, -1, 0};
    struct Case {
        const char* name;
        std::function<void(FMOD::System*, FMOD::Channel*)> change;
        // True when a bare clock step must already show the change; false when it must stay unseen
        // until update().
        bool heardBeforeUpdate;
        // Tells the new setting from the old one by the channel's state. Cases that wait for
        // update() run it twice, and the first answer must be false.
        std::function<bool(const simaudio::ChannelState&)> changed;
    };
    // The Pitch case expects 960 frames from the setup block plus 960 * 2 after the change, 2880
    // in all and still inside the 4800-frame loop. The Pause case expects the position to stay at
    // the 960 of the setup block.
    const Case cases[] = {
        {"Volume", [](FMOD::System*, FMOD::Channel* c) { ASSERT_EQ(c->setVolume(0.25f), FMOD_OK); }, true,
         [](const simaudio::ChannelState& s) { return std::abs(s.gainRight - 0.25f) < 1e-6f; }},
        {"Pitch", [](FMOD::System*, FMOD::Channel* c) { ASSERT_EQ(c->setPitch(2.0f), FMOD_OK); }, true,
         [](const simaudio::ChannelState& s) { return s.position == 960.0 + 1920.0; }},
        {"Pause", [](FMOD::System*, FMOD::Channel* c) { ASSERT_EQ(c->setPaused(true), FMOD_OK); }, true,
         [](const simaudio::ChannelState& s) { return s.position == 960.0; }},
        {"Position",
         [](FMOD::System*, FMOD::Channel* c) {
             const FMOD_VECTOR west{-10, 0, 0};
             ASSERT_EQ(c->set3DAttributes(&west, nullptr), FMOD_OK);
         },
         false, [](const simaudio::ChannelState& s) { return s.pan < -0.99f; }},
        {"MinMaxDistance",
         [](FMOD::System*, FMOD::Channel* c) { ASSERT_EQ(c->set3DMinMaxDistance(1.0f, 2.0f), FMOD_OK); }, false,
         [](const simaudio::ChannelState& s) { return std::abs(s.distanceGain - 0.5f) < 1e-6; }},
        {"Listener",
         [&](FMOD::System* sys, FMOD::Channel*) {
             // Turning the listener round to face south puts the unmoved eastern source on the
             // left, so the pan changes sign.
             ASSERT_EQ(sys->set3DListenerAttributes(0, &origin, nullptr, &camUp, &south), FMOD_OK);
         },
         false, [](const simaudio::ChannelState& s) { return s.pan < -0.99f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Looking north, the source 10 m east, heard on the right.
        ASSERT_EQ(system_->set3DListenerAttributes(0, &origin, nullptr, &camUp, &north), FMOD_OK);
        // A new channel for each case starts at position 0 with default volume and pitch, which
        // the exact positions in the Pitch and Pause cases rely on.
        FMOD::Channel* channel = Play(sound);
        const FMOD_VECTOR east{10, 0, 0};
        ASSERT_EQ(channel->set3DAttributes(&east, nullptr), FMOD_OK);
        // With the source 10 m away and a minimum of 10, the distance gain is 1, so the Volume
        // case can read 0.25 straight from the right gain. The MinMaxDistance case then sets 1 and
        // 2: the distance is held at the maximum of 2, and the gain becomes 1 / 2 = 0.5.
        ASSERT_EQ(channel->set3DMinMaxDistance(10.0f, 100.0f), FMOD_OK);
        Update(960);
        // Confirms the starting placement was heard; without it, a pan that was on the left from
        // the start would pass for a change.
        ASSERT_GT(simaudio::InspectChannel(channel)->pan, 0.99f);
        c.change(system_, channel);
        // The clock is stepped directly, as the fixture's Update would also apply the placement
        // and hide the difference under test.
        simaudio::AdvanceClock(960);
        // The comparison works both ways: a placement change that is heard too early fails just as
        // a volume change that is heard too late.
        EXPECT_EQ(c.changed(*simaudio::InspectChannel(channel)), c.heardBeforeUpdate);
        if (!c.heardBeforeUpdate) {
            Update(960);
            EXPECT_TRUE(c.changed(*simaudio::InspectChannel(channel)));
        }
        ASSERT_EQ(channel->stop(), FMOD_OK);
    }
}

TEST_F(PlaybackTest, TheClockMixesEveryInitialisedSystemAndSilenceWithoutOne) {
    simaudio::SetOutputCapture(true);
    simaudio::AdvanceClock(100);  // no system yet: the clock still runs
    std::vector<float> out = simaudio::TakeOutput();
    // 100 frames of two channels.
    ASSERT_EQ(out.size(), 200u);
    for (float v : out) ASSERT_EQ(v, 0.0f);

    FMOD::System* first = NewSystem();
    FMOD::Channel* a = Play(Load(MonoWav("a.wav", std::vector<float>(4800, 0.25f)), FMOD_2D | FMOD_LOOP_NORMAL));
    NewSystem();  // system_ is now the second
    FMOD::Channel* b = Play(Load(MonoWav("b.wav", std::vector<float>(4800, 0.125f)), FMOD_2D | FMOD_LOOP_NORMAL));
    simaudio::AdvanceClock(10);
    out = simaudio::TakeOutput();
    // Only the new 10 frames are here, because the earlier TakeOutput emptied the buffer.
    ASSERT_EQ(out.size(), 20u);
    // The systems add into one output: 0.25 + 0.125 = 0.375. These values are exact in binary
    // floating point, so equality is a fair check, and the first sample already has full gain.
    EXPECT_EQ(out[0], 0.375f);
    ASSERT_EQ(first->close(), FMOD_OK);  // a closed system is not mixed
    simaudio::AdvanceClock(10);
    EXPECT_EQ(simaudio::TakeOutput()[0], 0.125f);
    // A closed system can still be inspected, and its count stays at the 10 frames mixed before
    // close().
    EXPECT_EQ(simaudio::InspectSystem(first)->framesMixed, 10u);
    // Ids start at 1 and the list at 0, hence the subtraction. IssuedChannelId is used since the
    // channel ended with its system, and ChannelId gives -1 for a channel that has been stopped.
    EXPECT_EQ(simaudio::AllChannels().at(static_cast<size_t>(simaudio::IssuedChannelId(a) - 1)).framesMixed, 10u);
    EXPECT_EQ(simaudio::InspectChannel(b)->framesMixed, 20u);
}

TEST_F(PlaybackTest, OneShotEndsInTheUpdateThatPlaysItsLastSample) {
    NewSystem();
    FMOD::Sound* sound = Load(MonoWav("shot.wav", Ramp(1000)), FMOD_3D);
    ASSERT_EQ(sound->setMode(FMOD_LOOP_OFF), FMOD_OK);
    ASSERT_EQ(sound->setLoopCount(0), FMOD_OK);
    FMOD::Channel* channel = Play(sound);
    // One frame short of the 1000-frame sound, the channel must still be live; the next single
    // frame has to end it, without waiting for a further block.
    Update(999);
    ASSERT_TRUE(simaudio::InspectChannel(channel).has_value());
    Update(1);
    EXPECT_FALSE(simaudio::InspectChannel(channel).has_value());
    bool playing = true;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    // The handle is stale by now, so the outcome is read from the kept record. It tells a sound
    // that ran out (ended) from one that was cut off (stopped).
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
        // Mode and loop count are set on the channel, so the cases can share one sound without
        // changing it for each other.
        ASSERT_EQ(channel->setMode(c.mode), FMOD_OK);
        ASSERT_EQ(channel->setLoopCount(c.loopCount), FMOD_OK);
        // The id is taken while the channel is live; after it ends, its handle no longer leads to
        // the record.
        const int id = simaudio::ChannelId(channel);
        // 70 does not divide 100, so ends and most wraps fall inside a block. A single pass ends
        // 30 frames into the second block, and three passes end 20 frames into the fifth.
        for (int i = 0; i < 10; ++i) Update(70);  // 700 frames: seven passes
        const auto state = simaudio::AllChannels().at(static_cast<size_t>(id - 1));
        if (c.framesPlayed == 0) {
            EXPECT_TRUE(state.playing);
            EXPECT_EQ(state.loopsPlayed, 7);
            // Landing exactly on the end counts as a wrap at once: after 700 frames the position
            // is 0 with seven loops played, not 100 with six.
            EXPECT_EQ(state.position, 0.0);
            ASSERT_EQ(channel->stop(), FMOD_OK);
        } else {
            EXPECT_TRUE(state.ended);
            // Counting stops at the last sample, not at the end of the block: one pass gives 100,
            // not 140.
            EXPECT_EQ(state.framesMixed, c.framesPlayed);
        }
    }
}

TEST_F(PlaybackTest, StopEndsAtOnceAndSoundReleaseStopsItsChannels) {
    NewSystem();
    FMOD::Sound* a = Load(MonoWav("a.wav", Ramp(100)), FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Sound* b = Load(MonoWav("b.wav", Ramp(100)), FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Channel* a1 = Play(a);
    // A paused channel is live too, so it is counted below and has to be stopped with its sound.
    FMOD::Channel* a2 = Play(a, true);
    FMOD::Channel* b1 = Play(b);
    Update(10);
    ASSERT_EQ(a1->stop(), FMOD_OK);
    // No update or clock step lies between stop() and this check, so the handle must go stale at
    // once.
    EXPECT_EQ(simaudio::ChannelId(a1), -1);
    EXPECT_EQ(simaudio::LiveChannels(), 2);
    ASSERT_EQ(a->release(), FMOD_OK);
    EXPECT_EQ(simaudio::ChannelId(a2), -1);
    // Index 1 is the second channel played, the paused one. Releasing its sound is recorded as a
    // stop, not as an end.
    EXPECT_TRUE(simaudio::AllChannels().at(1).stopped);
    EXPECT_EQ(simaudio::ChannelId(b1), 3);
    EXPECT_EQ(simaudio::LiveChannels(), 1);
    EXPECT_EQ(simaudio::LiveSounds(), 1);
}

// Refused calls answer as the library does and change nothing: a NaN or
// infinite float is FMOD_ERR_INVALID_FLOAT, a 3D call on a 2D channel
// FMOD_ERR_NEEDS3D (whatever its arguments), other bad values
// FMOD_ERR_INVALID_PARAM.
TEST_F(PlaybackTest, SettingsRefuseValuesThatWouldPoisonTheMix) {
    NewSystem();
    FMOD::Sound* sound3D = Load(MonoWav("a.wav", Ramp(100)), FMOD_3D | FMOD_LOOP_NORMAL);
    FMOD::Sound* sound2D = Load(MonoWav("b.wav", Ramp(100)), FMOD_2D | FMOD_LOOP_NORMAL);
    const FMOD_VECTOR ok{1, 2, 3}, nan{NAN, 0, 0}, inf{0, 0, INFINITY};
    using Call = std::function<FMOD_RESULT(FMOD::System*, FMOD::Channel*)>;
    struct Case {
        const char* name;
        // Picks the sound to play, and with it whether the channel accepts 3D calls.
        bool threeD;
        Call call;
        FMOD_RESULT expected;
    };
    const Case cases[] = {
        {"VolumeNaN", true, [](FMOD::System*, FMOD::Channel* c) { return c->setVolume(NAN); }, FMOD_ERR_INVALID_FLOAT},
        {"VolumeInfinite", true, [](FMOD::System*, FMOD::Channel* c) { return c->setVolume(INFINITY); },
         FMOD_ERR_INVALID_FLOAT},
        {"VolumeMinusInfinite", true, [](FMOD::System*, FMOD::Channel* c) { return c->setVolume(-INFINITY); },
         FMOD_ERR_INVALID_FLOAT},
        {"PitchNaN", true, [](FMOD::System*, FMOD::Channel* c) { return c->setPitch(NAN); }, FMOD_ERR_INVALID_FLOAT},
        {"PitchInfinite", true, [](FMOD::System*, FMOD::Channel* c) { return c->setPitch(INFINITY); },
         FMOD_ERR_INVALID_FLOAT},
        {"PitchNegative", true, [](FMOD::System*, FMOD::Channel* c) { return c->setPitch(-1.0f); },
         FMOD_ERR_INVALID_PARAM},
        {"PositionNaN", true, [&](FMOD::System*, FMOD::Channel* c) { return c->set3DAttributes(&nan, nullptr); },
         FMOD_ERR_INVALID_FLOAT},
        {"VelocityInfinite", true, [&](FMOD::System*, FMOD::Channel* c) { return c->set3DAttributes(&ok, &inf); },
         FMOD_ERR_INVALID_FLOAT},
        {"MinDistanceNaN", true, [](FMOD::System*, FMOD::Channel* c) { return c->set3DMinMaxDistance(NAN, 1.0f); },
         FMOD_ERR_INVALID_FLOAT},
        {"MaxDistanceInfinite", true,
         [](FMOD::System*, FMOD::Channel* c) { return c->set3DMinMaxDistance(1.0f, INFINITY); },
         FMOD_ERR_INVALID_FLOAT},
        {"MaxBelowMin", true, [](FMOD::System*, FMOD::Channel* c) { return c->set3DMinMaxDistance(5.0f, 1.0f); },
         FMOD_ERR_INVALID_PARAM},
        {"MinNegative", true, [](FMOD::System*, FMOD::Channel* c) { return c->set3DMinMaxDistance(-1.0f, 1.0f); },
         FMOD_ERR_INVALID_PARAM},
        {"ListenerPositionNaN", true,
         [&](FMOD::System* s, FMOD::Channel*) {
             return s->set3DListenerAttributes(0, &nan, nullptr, nullptr, nullptr);
         },
         FMOD_ERR_INVALID_FLOAT},
        {"ListenerUpInfinite", true,
         [&](FMOD::System* s, FMOD::Channel*) { return s->set3DListenerAttributes(0, &ok, &ok, &ok, &inf); },
         FMOD_ERR_INVALID_FLOAT},
        {"VolumeOutputNull", true, [](FMOD::System*, FMOD::Channel* c) { return c->getVolume(nullptr); },
         FMOD_ERR_INVALID_PARAM},
        {"PlayingOutputNull", true, [](FMOD::System*, FMOD::Channel* c) { return c->isPlaying(nullptr); },
         FMOD_ERR_INVALID_PARAM},
        {"PositionOn2D", false, [&](FMOD::System*, FMOD::Channel* c) { return c->set3DAttributes(&ok, &ok); },
         FMOD_ERR_NEEDS3D},
        {"NullPositionOn2D", false,
         [](FMOD::System*, FMOD::Channel* c) { return c->set3DAttributes(nullptr, nullptr); }, FMOD_ERR_NEEDS3D},
        {"NaNPositionOn2D", false, [&](FMOD::System*, FMOD::Channel* c) { return c->set3DAttributes(&nan, nullptr); },
         FMOD_ERR_NEEDS3D},
        {"DistancesOn2D", false, [](FMOD::System*, FMOD::Channel* c) { return c->set3DMinMaxDistance(2.0f, 20.0f); },
         FMOD_ERR_NEEDS3D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMOD::Channel* channel = Play(c.threeD ? sound3D : sound2D);
        EXPECT_EQ(c.call(system_, channel), c.expected);
        const auto state = simaudio::InspectChannel(channel);
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->volume, 1.0f);
        EXPECT_EQ(state->pitch, 1.0f);
        // Refusal is all or nothing. In VelocityInfinite the position is valid with x = 1, yet it
        // must not be stored when the velocity beside it is refused.
        EXPECT_EQ(state->pos.x, 0.0f);
        EXPECT_EQ(state->vel.x, 0.0f);
        EXPECT_EQ(state->minDistance, 1.0f);
        EXPECT_EQ(state->maxDistance, 10000.0f);
        // The listener belongs to the system and outlives each case, so one accepted listener call
        // would fail this check for the remaining cases as well.
        EXPECT_FALSE(simaudio::InspectListener()->everSet);
        // Refused calls are journalled with their result. This has to be read before stop(), which
        // is a later call on the channel; the inspection calls above leave the last entry in
        // place.
        EXPECT_EQ(simaudio::Journal().back().result, c.expected);
        ASSERT_EQ(channel->stop(), FMOD_OK);
    }
    // Loud, inverted and silent volumes are the caller's to choose.
    FMOD::Channel* channel = Play(sound3D);
    EXPECT_EQ(channel->setVolume(2.0f), FMOD_OK);
    EXPECT_EQ(channel->setVolume(-0.5f), FMOD_OK);
    // Once 3D, a channel of a 2D sound takes 3D settings.
    FMOD::Channel* flat = Play(sound2D);
    // The mode is changed on the channel, not on its sound.
    ASSERT_EQ(flat->setMode(FMOD_3D), FMOD_OK);
    EXPECT_EQ(flat->set3DAttributes(&ok, nullptr), FMOD_OK);
    // The stored position is visible without an update(); only its effect on what is heard waits
    // for one.
    EXPECT_EQ(simaudio::InspectChannel(flat)->pos.y, 2.0f);
}

}  // namespace
}  // namespace enginetest
