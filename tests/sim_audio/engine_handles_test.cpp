// Handles: a channel that ended or was stopped, or whose sound or system went
// away, stays safe to call; every call answers FMOD_ERR_INVALID_HANDLE (or
// FMOD_ERR_CHANNEL_STOLEN once its slot serves a new channel) and changes
// nothing. Slots are reused without stale handles aliasing new objects.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/handle.h"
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
        Death{"Stopped",
              [](EngineTest&, FMOD::System*, FMOD::Sound*, FMOD::Channel* c) { ASSERT_EQ(c->stop(), FMOD_OK); }, false},
        Death{"SoundReleased",
              [](EngineTest&, FMOD::System*, FMOD::Sound* s, FMOD::Channel*) { ASSERT_EQ(s->release(), FMOD_OK); },
              false},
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
    for (const void* handle :
         {static_cast<const void*>(system), static_cast<const void*>(sound), static_cast<const void*>(channel)}) {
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

// The id behind a handle is kept per slot and generation; a slot reused
// past the last generation issues its first handle value again, which then
// names the new object (the value cannot tell the two apart).
TEST(SlotTableTest, IssuedIdsFollowEveryGenerationOfASlotAndAResetForgetsThem) {
    simaudio::SlotTable table(simaudio::ObjectKind::Channel);
    const uint32_t other = table.Acquire(1);  // slot 0 stays taken: the rest reuse slot 1
    std::vector<uint32_t> handles;
    for (int id = 2; id <= 32767 + 3; ++id) {
        handles.push_back(table.Acquire(id));
        table.Release(handles.back());
    }
    struct Row {
        const char* name;
        uintptr_t handle;
        int id;
    };
    const Row rows[] = {
        {"the slot's first", handles[0], 32767 + 2},  // issued again after the wrap
        {"the slot's second", handles[1], 32767 + 3},
        {"the third, not yet issued again", handles[2], 4},
        {"the last before the wrap", handles[32766], 32767 + 1},
        {"the other slot's live one", other, 1},
        {"a sound handle's value", simaudio::EncodeHandle(simaudio::ObjectKind::Sound, 1, 1), -1},
        {"a generation never issued", simaudio::EncodeHandle(simaudio::ObjectKind::Channel, 0, 5), -1},
        {"a slot never used", simaudio::EncodeHandle(simaudio::ObjectKind::Channel, 7, 1), -1},
        {"not a handle", 0x1234u, -1},
    };
    ASSERT_EQ(handles[0], handles[32767]);
    for (const Row& row : rows) {
        EXPECT_EQ(table.IssuedId(row.handle), row.id) << row.name;
    }

    table.Clear();
    for (const Row& row : rows) {
        EXPECT_EQ(table.IssuedId(row.handle), -1) << row.name << ", after Clear()";
    }
    const uint32_t fresh = table.Acquire(1);
    EXPECT_EQ(table.IssuedId(fresh), 1);
    EXPECT_EQ(table.IssuedId(other), -1);
}

// What a long run records with channel recycling on: the same as with it
// off, call for call and sample for sample, while the engine holds only the
// live channels. The run plays a one-shot of some three frames every frame
// (every third stopped a frame in, ramping out), keeps a 3D loop going
// throughout, calls the one-shots started 1, 4 and 60 frames before (playing;
// just ended, slot free; long gone, slot reused) and releases the one-shots'
// sound at the end.
struct RecordedRun {
    std::vector<std::string> journal;
    std::vector<float> output;
    std::size_t channelsHeld = 0;
    int liveChannels = 0;
};

std::string Describe(const simaudio::JournalEntry& e) {
    std::string s = std::to_string(e.seq) + " " + e.call + " " + simaudio::ObjectKindName(e.kind) + " " +
                    std::to_string(e.objectId) + " ->" + std::to_string(e.result);
    for (const simaudio::JournalValue& v : e.args) s += " " + v.name + "=" + v.value;
    for (const simaudio::JournalValue& v : e.outputs) s += " out:" + v.name + "=" + v.value;
    if (e.threw) s += " threw";
    return s;
}

RecordedRun LongRun(EngineTest& t, bool recycle) {
    simaudio::ResetEngine();
    simaudio::SetChannelRecycling(recycle);
    simaudio::SetOutputCapture(true);
    t.NewSystem();
    FMOD::Sound* loop = t.Load(t.MonoWav("loop.wav", Ramp(4000)), FMOD_LOOP_NORMAL | FMOD_3D);
    FMOD::Sound* shot = t.Load(t.MonoWav("shot.wav", Ramp(3000)), FMOD_2D);
    FMOD::Channel* engine = t.Play(loop);
    std::vector<FMOD::Channel*> shots;
    RecordedRun run;
    for (int frame = 0; frame < 200; ++frame) {
        const FMOD_VECTOR pos{static_cast<float>(frame % 17), 0.0f, 3.0f};
        EXPECT_EQ(engine->set3DAttributes(&pos, nullptr), FMOD_OK);
        for (const int back : {1, 4, 60}) {
            if (frame < back) continue;
            bool playing = true;
            shots[static_cast<std::size_t>(frame - back)]->isPlaying(&playing);
            shots[static_cast<std::size_t>(frame - back)]->setPitch(1.5f);
        }
        if (frame % 3 == 0 && frame > 0) {
            EXPECT_EQ(shots.back()->stop(), FMOD_OK);  // heard for a frame: it ramps out
        }
        FMOD::Channel* c = t.Play(shot);
        EXPECT_EQ(c->setVolume(0.5f + 0.002f * static_cast<float>(frame)), FMOD_OK);
        shots.push_back(c);
        t.Update(960);
    }
    EXPECT_EQ(shot->release(), FMOD_OK);
    EXPECT_EQ(shots[5]->stop(), FMOD_ERR_CHANNEL_STOLEN);
    t.Update(960);
    for (const simaudio::JournalEntry& e : simaudio::TakeJournal()) run.journal.push_back(Describe(e));
    run.output = simaudio::TakeOutput();
    run.channelsHeld = simaudio::AllChannels().size();
    run.liveChannels = simaudio::LiveChannels();
    return run;
}

TEST_F(HandleTest, ChannelRecyclingChangesNoAnswerIdOrSampleAndHoldsOnlyLiveChannels) {
    const RecordedRun kept = LongRun(*this, false);
    const RecordedRun recycled = LongRun(*this, true);

    ASSERT_EQ(recycled.journal.size(), kept.journal.size());
    for (std::size_t i = 0; i < kept.journal.size(); ++i) {
        ASSERT_EQ(recycled.journal[i], kept.journal[i]) << "journal entry " << i;
    }
    ASSERT_EQ(recycled.output.size(), kept.output.size());
    for (std::size_t i = 0; i < kept.output.size(); ++i) {
        ASSERT_EQ(recycled.output[i], kept.output[i]) << "sample " << i;
    }
    // Both stale answers came up, the calls named by the channel's own id.
    const auto has = [&](const std::string& text) {
        for (const std::string& line : kept.journal) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(has("isPlaying channel 5 ->" + std::to_string(FMOD_ERR_INVALID_HANDLE)));
    EXPECT_TRUE(has("isPlaying channel 2 ->" + std::to_string(FMOD_ERR_CHANNEL_STOLEN)));
    EXPECT_TRUE(has("stop channel 7 ->" + std::to_string(FMOD_ERR_CHANNEL_STOLEN)));

    EXPECT_EQ(kept.channelsHeld, 201u);
    EXPECT_EQ(recycled.liveChannels, 1);
    EXPECT_EQ(recycled.channelsHeld, 1u);
}

}  // namespace
}  // namespace enginetest
