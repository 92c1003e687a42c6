// Handles: a channel that ended or was stopped, or whose sound or system went
// away, stays safe to call; every call answers FMOD_ERR_INVALID_HANDLE (or
// FMOD_ERR_CHANNEL_STOLEN once its slot serves a new channel) and changes
// nothing. Slots are reused without stale handles aliasing new objects.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using simaudio::ChannelState;

// A channel call with the outputs it could write, pre-set to a sentinel.
struct ChannelCall {
    const char* name;
    std::function<FMOD_RESULT(FMOD::Channel*)> call;
};

float gVolumeOut = -7.0f;
bool gPlayingOut = true;

const ChannelCall kChannelCalls[] = {
    {"setMode", [](FMOD::Channel* c) { return c->setMode(FMOD_LOOP_NORMAL | FMOD_2D); }},
    {"set3DAttributes",
     [](FMOD::Channel* c) {
         const FMOD_VECTOR p{5, 6, 7}, v{1, 1, 1};
         return c->set3DAttributes(&p, &v);
     }},
    {"set3DMinMaxDistance", [](FMOD::Channel* c) { return c->set3DMinMaxDistance(2.0f, 20.0f); }},
    {"setVolume", [](FMOD::Channel* c) { return c->setVolume(0.25f); }},
    {"getVolume", [](FMOD::Channel* c) { return c->getVolume(&gVolumeOut); }},
    {"setPitch", [](FMOD::Channel* c) { return c->setPitch(2.0f); }},
    {"setPaused", [](FMOD::Channel* c) { return c->setPaused(true); }},
    {"isPlaying", [](FMOD::Channel* c) { return c->isPlaying(&gPlayingOut); }},
    {"stop", [](FMOD::Channel* c) { return c->stop(); }},
    {"setLoopCount", [](FMOD::Channel* c) { return c->setLoopCount(3); }},
};

void ExpectSameState(const ChannelState& a, const ChannelState& b) {
    EXPECT_EQ(a.volume, b.volume);
    EXPECT_EQ(a.pitch, b.pitch);
    EXPECT_EQ(a.paused, b.paused);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.loopCount, b.loopCount);
    EXPECT_EQ(a.pos.x, b.pos.x);
    EXPECT_EQ(a.vel.x, b.vel.x);
    EXPECT_EQ(a.minDistance, b.minDistance);
    EXPECT_EQ(a.maxDistance, b.maxDistance);
    EXPECT_EQ(a.playing, b.playing);
    EXPECT_EQ(a.ended, b.ended);
    EXPECT_EQ(a.stopped, b.stopped);
    EXPECT_EQ(a.position, b.position);
}

// How the channel under test dies.
struct Death {
    const char* name;
    std::function<void(EngineTest&, FMOD::System*, FMOD::Sound*, FMOD::Channel*)> kill;
    bool ended;  // played to its end (rather than stopped)
};

class DeadChannelTest : public EngineTest, public ::testing::WithParamInterface<Death> {};

// Every call answers FMOD_ERR_INVALID_HANDLE while the channel's slot is
// free, and FMOD_ERR_CHANNEL_STOLEN once new channels took it over; neither
// changes anything, and neither touches the new channels.
TEST_P(DeadChannelTest, EveryCallAnswersInvalidHandleThenChannelStolenAndChangesNothing) {
    FMOD::System* system = NewSystem();
    // 480 frames at 48 kHz: a one-shot of 10 ms.
    FMOD::Sound* sound = Load(MonoWav("shot.wav", Ramp(480)), FMOD_3D | FMOD_CREATESAMPLE);
    FMOD::Sound* other = Load(MonoWav("other.wav", Ramp(480)), FMOD_3D | FMOD_CREATESAMPLE);
    FMOD::Channel* channel = Play(sound);
    ASSERT_EQ(other->setMode(FMOD_LOOP_NORMAL), FMOD_OK);
    FMOD::Channel* bystander = Play(other);
    ASSERT_EQ(bystander->setVolume(0.5f), FMOD_OK);

    GetParam().kill(*this, system, sound, channel);
    const int id = simaudio::IssuedChannelId(channel);
    const ChannelState before = simaudio::AllChannels().at(static_cast<size_t>(id - 1));
    EXPECT_FALSE(before.playing);
    EXPECT_EQ(before.ended, GetParam().ended);
    EXPECT_EQ(before.stopped, !GetParam().ended);
    EXPECT_FALSE(simaudio::InspectChannel(channel).has_value());
    EXPECT_EQ(simaudio::ChannelId(channel), -1);
    const int live = simaudio::LiveChannels();
    simaudio::ClearJournal();

    auto callEach = [&](FMOD_RESULT expected, int liveNow) {
        for (const ChannelCall& c : kChannelCalls) {
            SCOPED_TRACE(c.name);
            gVolumeOut = -7.0f;
            gPlayingOut = true;
            EXPECT_EQ(c.call(channel), expected);
            EXPECT_EQ(gVolumeOut, -7.0f);
            EXPECT_TRUE(gPlayingOut);
            ExpectSameState(simaudio::AllChannels().at(static_cast<size_t>(id - 1)), before);
            EXPECT_EQ(simaudio::LiveChannels(), liveNow);
            // The journal still names the channel.
            ASSERT_FALSE(simaudio::Journal().empty());
            EXPECT_EQ(simaudio::Journal().back().objectId, id);
            EXPECT_EQ(simaudio::Journal().back().result, expected);
        }
    };
    {
        SCOPED_TRACE("slot free");
        callEach(FMOD_ERR_INVALID_HANDLE, live);
    }
    if (simaudio::LiveChannels() > 0) {
        const auto still = simaudio::InspectChannel(bystander);
        ASSERT_TRUE(still.has_value());
        EXPECT_EQ(still->volume, 0.5f);
    }

    // New channels (of a new system if this one is gone) take the freed
    // slots, the dead channel's among them.
    if (simaudio::InspectSystem(system)->released || !simaudio::InspectSystem(system)->initialised) NewSystem();
    FMOD::Sound* next = Load(MonoWav("next.wav", Ramp(480)), FMOD_3D | FMOD_LOOP_NORMAL);
    std::vector<FMOD::Channel*> newcomers{Play(next, true), Play(next, true)};
    {
        SCOPED_TRACE("slot handed on");
        callEach(FMOD_ERR_CHANNEL_STOLEN, simaudio::LiveChannels());
    }
    for (FMOD::Channel* n : newcomers) {
        const auto state = simaudio::InspectChannel(n);
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->volume, 1.0f);
        EXPECT_TRUE(state->paused);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Deaths, DeadChannelTest,
    ::testing::Values(
        Death{"OneShotEnded", [](EngineTest& t, FMOD::System*, FMOD::Sound*, FMOD::Channel*) { t.Update(960); }, true},
        Death{"Stopped", [](EngineTest&, FMOD::System*, FMOD::Sound*, FMOD::Channel* c) { ASSERT_EQ(c->stop(), FMOD_OK); },
              false},
        Death{"SoundReleased",
              [](EngineTest&, FMOD::System*, FMOD::Sound* s, FMOD::Channel*) { ASSERT_EQ(s->release(), FMOD_OK); }, false},
        Death{"SystemClosed",
              [](EngineTest&, FMOD::System* sys, FMOD::Sound*, FMOD::Channel*) { ASSERT_EQ(sys->close(), FMOD_OK); },
              false},
        Death{"SystemReleased",
              [](EngineTest&, FMOD::System* sys, FMOD::Sound*, FMOD::Channel*) {
                  ASSERT_EQ(sys->close(), FMOD_OK);
                  ASSERT_EQ(sys->release(), FMOD_OK);
              },
              false}),
    [](const ::testing::TestParamInfo<Death>& info) { return std::string(info.param.name); });

class HandleTest : public EngineTest {};

TEST_F(HandleTest, HandlesAre32BitNeverNullAndKindChecked) {
    FMOD::System* system = NewSystem();
    FMOD::Sound* sound = Load(MonoWav("a.wav", Ramp(100)), FMOD_2D);
    FMOD::Channel* channel = Play(sound, true);
    for (const void* handle : {static_cast<const void*>(system), static_cast<const void*>(sound),
                               static_cast<const void*>(channel)}) {
        const auto value = reinterpret_cast<uintptr_t>(handle);
        EXPECT_NE(value, 0u);
        EXPECT_LE(value, 0xFFFFFFFFu);
    }
    // A handle of another kind is no channel, sound or system.
    auto* soundAsChannel = reinterpret_cast<FMOD::Channel*>(sound);
    EXPECT_EQ(soundAsChannel->setVolume(0.1f), FMOD_ERR_INVALID_HANDLE);
    auto* channelAsSound = reinterpret_cast<FMOD::Sound*>(channel);
    EXPECT_EQ(channelAsSound->release(), FMOD_ERR_INVALID_HANDLE);
    auto* soundAsSystem = reinterpret_cast<FMOD::System*>(sound);
    EXPECT_EQ(soundAsSystem->update(), FMOD_ERR_INVALID_HANDLE);
    // Nor is an arbitrary address.
    int notAHandle = 0;
    EXPECT_EQ(reinterpret_cast<FMOD::Channel*>(&notAHandle)->stop(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(simaudio::LiveSounds(), 1);
    EXPECT_EQ(simaudio::LiveChannels(), 1);
}

TEST_F(HandleTest, ReusedSlotDoesNotRevivePreviousHandles) {
    NewSystem();
    FMOD::Sound* sound = Load(MonoWav("a.wav", Ramp(100)), FMOD_2D);
    FMOD::Channel* first = Play(sound, true);
    ASSERT_EQ(first->stop(), FMOD_OK);
    FMOD::Channel* second = Play(sound, true);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->setVolume(0.3f), FMOD_ERR_CHANNEL_STOLEN);
    EXPECT_EQ(simaudio::InspectChannel(second)->volume, 1.0f);
    EXPECT_EQ(simaudio::ChannelId(second), 2);
    EXPECT_EQ(simaudio::IssuedChannelId(first), 1);

    // Nor does a reset: old handles stay stale against the new objects.
    simaudio::ResetEngine();
    NewSystem();
    FMOD::Sound* again = Load(MonoWav("b.wav", Ramp(100)), FMOD_2D);
    FMOD::Channel* third = Play(again, true);
    EXPECT_NE(third, second);
    EXPECT_EQ(second->setVolume(0.3f), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(sound->release(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(simaudio::ChannelId(third), 1);
    EXPECT_EQ(simaudio::IssuedChannelId(second), -1);
}

TEST_F(HandleTest, IdsCountPerKindInCreationOrder) {
    FMOD::System* system = NewSystem();
    FMOD::Sound* a = Load(MonoWav("a.wav", Ramp(10)), FMOD_2D);
    FMOD::Sound* b = Load(MonoWav("b.wav", Ramp(10)), FMOD_2D);
    FMOD::Channel* c1 = Play(b, true);
    FMOD::Channel* c2 = Play(a, true);
    EXPECT_EQ(simaudio::SystemId(system), 1);
    EXPECT_EQ(simaudio::SoundId(a), 1);
    EXPECT_EQ(simaudio::SoundId(b), 2);
    EXPECT_EQ(simaudio::ChannelId(c1), 1);
    EXPECT_EQ(simaudio::ChannelId(c2), 2);
    EXPECT_EQ(simaudio::InspectChannel(c1)->soundId, 2);
    EXPECT_EQ(simaudio::SoundId(nullptr), 0);
    ASSERT_EQ(a->release(), FMOD_OK);
    EXPECT_EQ(simaudio::SoundId(a), -1);
    EXPECT_EQ(simaudio::IssuedSoundId(a), 1);
    EXPECT_TRUE(simaudio::InspectSound(a)->released);
    EXPECT_EQ(simaudio::ChannelId(c2), -1);  // its sound went away
}

}  // namespace
}  // namespace enginetest
