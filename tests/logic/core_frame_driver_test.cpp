// The frame driver: pause tracking, the listener, the update walk, removal of
// vanished vehicles and creation for the player's vehicle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "audio/audio_system.h"
#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "core/muting.h"
#include "support/plugin_fixture.h"

namespace {

using rtest::CountMessages;
using rtest::LogMessages;
using rtest::LogMessagesFrom;

// Renders the address through the C library's own %p, so expected log lines match in text whose
// form varies by platform. The pointer is only printed, never followed, which lets the removal
// test pass addresses of vehicles already gone.
std::string PointerText(const void* pointer) {
    char text[64];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// Tests here call OnProcess directly, one call standing for one game frame, and those that need
// sound call StartAudio first. The world and the instance table are then read back to see what the
// frame did.
class FrameDriverTest : public rtest::PluginTest {
protected:
    // A running, silent channel to put into an instance's slot.
    FMOD::Channel* StartChannel() {
        // Loaded on the first call and shared by every later channel of the test, so ten channels
        // still mean one sound.
        if (sound_ == nullptr) sound_ = LoadTone();
        FMOD::Channel* channel = nullptr;
        // The third argument starts the channel unpaused. EXPECT is used because the ASSERT macros
        // return without a value and cannot stand in a function that returns one.
        EXPECT_EQ(GetAudioSystem()->playSound(sound_, nullptr, false, &channel), FMOD_OK);
        return channel;
    }

    // Null until the first StartChannel call; googletest builds a new fixture for each test, so a
    // sound never carries over from one test to the next.
    FMOD::Sound* sound_ = nullptr;
};

// StartAudio is left out on purpose. A player vehicle and a set pause flag would each leave a
// trace if the driver went on without an audio system.
TEST_F(FrameDriverTest, WithoutAnAudioSystemNothingHappensAtAll) {
    AddVehicle(411);
    World().userPaused = 1;
    // Creation takes one frame and the first update another, so three frames would also show work
    // that starts late.
    for (int i = 0; i < 3; ++i) OnProcess();
    EXPECT_TRUE(InstanceTable.empty());
    EXPECT_FALSE(UserPauseMuted);
    EXPECT_TRUE(LogMessages().empty());
    EXPECT_TRUE(simaudio::Journal().empty());
}

TEST_F(FrameDriverTest, APauseHeldForManyFramesMutesOnceAndAResumeRestoresOnce) {
    StartAudio();
    GameVehicle* car = AddVehicle(411);
    // Creates the car's instance; the at() call below would throw without it.
    OnProcess();
    // A loop at 0.8 that the model leaves alone (the model has no bank).
    FMOD::Channel* loop = StartChannel();
    loop->setVolume(0.8f);
    InstanceTable.at(car).loopChannel = loop;
    // Both marks are taken after the setup, so the counts below cover only the paused and resumed
    // frames.
    const std::size_t lines = rtest::LogLineCount();
    const std::size_t mark = JournalSize();

    World().userPaused = 1;
    // Only the first of the ten frames sees the flag change. A mute on a later frame would read
    // back the 0 it had written itself and lose the volume to restore.
    for (int i = 0; i < 10; ++i) OnProcess();
    EXPECT_TRUE(UserPauseMuted);
    // Muting reads a channel's volume before silencing it, so with one channel one read in ten
    // frames means one mute.
    EXPECT_EQ(rtest::JournalEntries("ChannelControl::getVolume", mark).size(), 1u);
    EXPECT_EQ(simaudio::InspectChannel(loop)->volume, 0.0f);
    // The other handlers' mutes and restores leave the flag alone.
    OnPauseAllSoundsHandler();
    World().currentMenuPage = -1;
    OnMenuFrameHandler();
    EXPECT_TRUE(UserPauseMuted);
    // While paused the listener and the library are still updated every frame.
    EXPECT_EQ(rtest::JournalEntries("System::update", mark).size(), 10u);
    EXPECT_EQ(rtest::JournalEntries("System::set3DListenerAttributes", mark).size(), 10u);

    World().userPaused = 0;
    for (int i = 0; i < 5; ++i) OnProcess();
    EXPECT_FALSE(UserPauseMuted);
    // The pause-all-sounds mute above saved the silence, so the loop comes back at the instance's volume.
    EXPECT_EQ(simaudio::InspectChannel(loop)->volume, 0.45f);

    const auto messages = LogMessagesFrom(lines);
    // Exactly one line for each change of the flag, although it stayed set for ten frames and
    // clear for five.
    EXPECT_EQ(CountMessages(messages, "Game paused by user - muting volumes"), 1);
    EXPECT_EQ(CountMessages(messages, "Game resumed - restoring volumes"), 1);
}

// The whole chain: the simulated camera as the game lays it out, the
// plugin's listener, the engine's left-handed right = up x forward.
TEST_F(FrameDriverTest, ASourceToTheEastOfACameraLookingNorthIsHeardOnTheRight) {
    StartAudio();
    FMOD::Sound* tone = LoadTone();
    ASSERT_NE(tone, nullptr);
    // Offsets are in world axes, with x growing to the east and y to the north; "right" is the
    // side on which the source must be heard.
    struct Case {
        const char* name;
        GameVector look;
        FMOD_VECTOR offset;  // source from the camera
        bool right;
    };
    // The plugin hands over the camera's up as "forward" and its look as "up", so the engine's
    // right becomes look x up. Looking north gives (0,1,0) x (0,0,1) = (1,0,0), east; looking
    // south gives (-1,0,0), west; looking east gives (0,-1,0), south. Passing the two vectors
    // unswapped would negate each result and mirror the sound.
    const Case cases[] = {
        {"LookingNorthSourceEast", {0, 1, 0}, {10, 0, 0}, true},
        {"LookingNorthSourceWest", {0, 1, 0}, {-10, 0, 0}, false},
        {"LookingSouthSourceEast", {0, -1, 0}, {10, 0, 0}, false},
        {"LookingEastSourceSouth", {1, 0, 0}, {0, -10, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept far from the origin: measured from there, the sources at x=110 and x=90 would lie
        // in nearly the same direction, and a listener that was never moved would fail.
        const GameVector camera{100.0f, 200.0f, 5.0f};
        World().SetCamera(camera, c.look, {0.0f, 0.0f, 1.0f});
        // Has to follow SetCamera and precede the check, because this call is what carries the
        // camera over to the listener.
        OnProcess();
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(GetAudioSystem()->playSound(tone, nullptr, false, &channel), FMOD_OK);
        ASSERT_EQ(channel->setMode(FMOD_3D), FMOD_OK);
        const FMOD_VECTOR pos{camera.x + c.offset.x, camera.y + c.offset.y, camera.z + c.offset.z};
        ASSERT_EQ(channel->set3DAttributes(&pos, nullptr), FMOD_OK);
        // FMOD works out 3D positions during update, so the channel's new mode and place count
        // only after this call.
        ASSERT_EQ(GetAudioSystem()->update(), FMOD_OK);
        simaudio::AdvanceClock(480);
        const auto state = simaudio::InspectChannel(channel);
        ASSERT_TRUE(state.has_value());
        // Each offset lies wholly along the left-right axis, so the pan must reach its end and not
        // merely lean to one side.
        EXPECT_NEAR(state->pan, c.right ? 1.0f : -1.0f, 1e-5f);
        EXPECT_EQ(state->gainRight > state->gainLeft, c.right);
        // Ends this case's channel so that it does not play on into the next one.
        ASSERT_EQ(channel->stop(), FMOD_OK);
    }
}

TEST_F(FrameDriverTest, TheListenerFollowsTheCamera) {
    StartAudio();
    // Three different coordinates, one of them negative, make a swapped axis or a lost sign
    // visible.
    World().SetCamera({10.0f, -20.0f, 5.5f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    OnProcess();
    const auto listener = simaudio::InspectListener(GetAudioSystem());
    ASSERT_TRUE(listener.has_value());
    EXPECT_TRUE(listener->everSet);
    EXPECT_EQ(listener->pos.x, 10.0f);
    EXPECT_EQ(listener->pos.y, -20.0f);
    EXPECT_EQ(listener->pos.z, 5.5f);
    // The listener's velocity stays zero even though the camera has just been moved, so camera
    // jumps add no Doppler shift.
    EXPECT_EQ(listener->vel.x, 0.0f);
    EXPECT_EQ(listener->vel.y, 0.0f);
    EXPECT_EQ(listener->vel.z, 0.0f);
    // Matrix +0x20 (the camera's up) goes as "forward", +0x10 (where it
    // looks) as "up".
    EXPECT_EQ(listener->forward.z, 1.0f);
    EXPECT_EQ(listener->up.y, 1.0f);
    const auto entries = rtest::JournalEntries("System::set3DListenerAttributes");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(rtest::JournalArg(entries[0], "listener"), "0");
}

TEST_F(FrameDriverTest, AnEnteredVehicleGetsItsInstanceAtOnceAndIsUpdatedFromTheNextFrame) {
    StartAudio();
    GameVehicle* car = AddVehicle(411);
    // Set before the first frame, so that a lastGear still at kNoGearSeen afterwards proves the
    // instance was created but not yet updated.
    World().SetCurrentGear(car, 2);
    const std::size_t lines = rtest::LogLineCount();

    // The walk over existing instances comes before creation, so an instance made in this call
    // gets its first update in the next one.
    OnProcess();
    ASSERT_EQ(InstanceTable.count(car), 1u);
    const AudioInstance& created = InstanceTable.at(car);
    EXPECT_EQ(created.vehicle, car);
    EXPECT_EQ(created.volume, 0.45f);
    EXPECT_EQ(created.lastGear, kNoGearSeen);  // not updated yet
    EXPECT_EQ(created.pitch, 1.0f);
    EXPECT_EQ(created.createdModelId, 411);
    // The frame's whole log is compared, so an extra line fails the test as surely as a missing
    // one.
    EXPECT_EQ(LogMessagesFrom(lines),
              std::vector<std::string>{"Created audio instance for player vehicle modelId=411"});

    OnProcess();
    EXPECT_EQ(InstanceTable.at(car).lastGear, 2);
    EXPECT_EQ(InstanceTable.size(), 1u);
}

TEST_F(FrameDriverTest, AnInstanceOutlivesThePlayersStayAndASecondVehicleGetsItsOwn) {
    StartAudio();
    GameVehicle* first = AddVehicle(411);
    OnProcess();
    // With no player vehicle nothing new is created, but the walk still covers instances that
    // exist.
    World().SetPlayerVehicle(nullptr);  // on foot
    World().SetCurrentGear(first, 3);
    OnProcess();
    EXPECT_EQ(InstanceTable.size(), 1u);
    EXPECT_EQ(InstanceTable.at(first).lastGear, 3);  // still updated

    GameVehicle* second = AddVehicle(500);
    // Creates the second instance; the next frame then updates both, and the first vehicle's gear
    // 4 is seen although the player now sits in the other.
    OnProcess();
    World().SetCurrentGear(first, 4);
    OnProcess();
    EXPECT_EQ(InstanceTable.size(), 2u);
    EXPECT_EQ(InstanceTable.at(first).lastGear, 4);
    EXPECT_EQ(InstanceTable.at(second).createdModelId, 500);
    // Four frames have run by now, and each vehicle must still have been created only once.
    EXPECT_EQ(CountMessages(LogMessages(), "Created audio instance for player vehicle modelId=411"), 1);
    EXPECT_EQ(CountMessages(LogMessages(), "Created audio instance for player vehicle modelId=500"), 1);
}

TEST_F(FrameDriverTest, RemovedVehiclesLoseTheirChannelsAndEntriesInKeyOrderNamedByTheirRememberedModel) {
    StartAudio();
    GameVehicle* a = AddVehicle(411, false);
    GameVehicle* b = AddVehicle(522, false);
    GameVehicle* kept = AddVehicle(600, false);
    // Instances are made only for the player's vehicle, so each vehicle takes that role for one
    // frame.
    for (GameVehicle* v : {a, b, kept}) {
        World().SetPlayerVehicle(v);
        OnProcess();
    }
    World().SetPlayerVehicle(nullptr);
    OnProcess();  // every instance has looked its bank up once
    // Every slot holds a channel, the reserved one included.
    std::vector<FMOD::Channel*> channels;
    // The kept vehicle gets no channel, so a count of zero live channels at the end means that all
    // ten started here were stopped.
    for (GameVehicle* v : {a, b}) {
        AudioInstance& instance = InstanceTable.at(v);
        for (FMOD::Channel** slot : {&instance.loopChannel, &instance.spareChannel, &instance.overlayChannel,
                                     &instance.shiftChannel, &instance.windChannel}) {
            *slot = StartChannel();
        }
    }
    // The table is walked in order of address, and the order of creation does not tell which
    // vehicle has the lower one.
    GameVehicle* low = std::min(a, b);
    GameVehicle* high = std::max(a, b);
    // The ids are listed in the order in which the driver stops the slots: loop, spare, overlay,
    // shift, wind. They must be collected before the frame that erases the entries holding them.
    auto expectedChannels = [&](GameVehicle* v) {
        AudioInstance& i = InstanceTable.at(v);
        return std::vector<int>{simaudio::ChannelId(i.loopChannel), simaudio::ChannelId(i.spareChannel),
                                simaudio::ChannelId(i.overlayChannel), simaudio::ChannelId(i.shiftChannel),
                                simaudio::ChannelId(i.windChannel)};
    };
    std::vector<int> stopOrder = expectedChannels(low);
    const std::vector<int> highIds = expectedChannels(high);
    stopOrder.insert(stopOrder.end(), highIds.begin(), highIds.end());
    // Copied now because both entries are gone by the time the log is checked.
    const int lowModel = InstanceTable.at(low).createdModelId;
    const int highModel = InstanceTable.at(high).createdModelId;

    World().RemoveVehicle(a);  // the world poisons the freed memory
    World().RemoveVehicle(b);
    const std::size_t lines = rtest::LogLineCount();
    const std::size_t mark = JournalSize();
    OnProcess();

    EXPECT_EQ(InstanceTable.size(), 1u);
    EXPECT_EQ(InstanceTable.count(kept), 1u);
    std::vector<int> stopped;
    for (const auto& entry : rtest::JournalEntries("ChannelControl::stop", mark)) stopped.push_back(entry.objectId);
    EXPECT_EQ(stopped, stopOrder);
    EXPECT_EQ(simaudio::LiveChannels(), 0);
    // Both "stopping" lines come before both "removed" lines: the channels of every vanished
    // vehicle are dealt with first, and the entries are dropped afterwards.
    EXPECT_EQ(LogMessagesFrom(lines),
              (std::vector<std::string>{
                  "OnProcess: vehicle pointer invalid, stopping channels for model=" + std::to_string(lowModel),
                  "OnProcess: vehicle pointer invalid, stopping channels for model=" + std::to_string(highModel),
                  "OnProcess: removed audio instance for vehicle ptr=" + PointerText(low),
                  "OnProcess: removed audio instance for vehicle ptr=" + PointerText(high),
              }));
    // Reading the poisoned vehicle would have logged 0xDDDD.
    EXPECT_NE(lowModel, 0xDDDD);
    EXPECT_TRUE(World().Faults().empty());
}

// The game frees a vehicle and builds another in its pool slot between two
// frames: the pointer is the same, the model is not (a new model id in the
// same memory stands for it here). The old instance goes as a removed
// vehicle's does, its loop stopped; the new vehicle gets its own instance,
// which plays its own model's bank.
TEST_F(FrameDriverTest, AVehicleBuiltInAFreedSlotGetsItsOwnInstanceNotTheOldOne) {
    StartAudio();
    // Both banks hold a sound named "idle", so only the sound's id can later tell which model's
    // bank is playing.
    MakeBank(411, {"idle.wav"});
    MakeBank(522, {"idle.wav"});
    GameVehicle* next = AddVehicle(411);
    // The first frame creates the instance, the second updates it and starts the loop that is
    // fetched below.
    OnProcess();
    OnProcess();
    FMOD::Channel* oldLoop = InstanceTable.at(next).loopChannel;
    ASSERT_NE(oldLoop, nullptr);

    World().SetModelId(next, 522);
    const std::size_t lines = rtest::LogLineCount();
    // One frame does both halves: the walk drops the entry because its remembered model no longer
    // matches, and the creation step then finds no entry for the same pointer and makes a new one.
    OnProcess();
    EXPECT_EQ(LogMessagesFrom(lines), (std::vector<std::string>{
                                          "OnProcess: vehicle ptr=" + PointerText(next) +
                                              " now holds model=522, not model=411: stopping channels",
                                          "OnProcess: removed audio instance for vehicle ptr=" + PointerText(next),
                                          "Created audio instance for player vehicle modelId=522",
                                      }));
    EXPECT_FALSE(simaudio::InspectChannel(oldLoop).has_value());
    ASSERT_EQ(InstanceTable.size(), 1u);
    EXPECT_EQ(InstanceTable.at(next).createdModelId, 522);
    // The new instance came after this frame's walk, so it has no loop until the next frame
    // updates it.
    EXPECT_EQ(InstanceTable.at(next).loopChannel, nullptr);

    OnProcess();
    const AudioInstance& voiced = InstanceTable.at(next);
    ASSERT_NE(voiced.loopChannel, nullptr);
    EXPECT_EQ(voiced.bank, LoadBankForModel(522));
    EXPECT_EQ(simaudio::InspectChannel(voiced.loopChannel)->soundId,
              simaudio::SoundId(FindSound(LoadBankForModel(522), "idle")));
    EXPECT_TRUE(World().Faults().empty());
}

TEST_F(FrameDriverTest, OnFootNothingIsCreated) {
    StartAudio();
    World().SetPlayerVehicle(nullptr);
    // The false keeps the player out: the vehicle exists in the world but must not be given an
    // instance.
    AddVehicle(411, false);
    OnProcess();
    EXPECT_TRUE(InstanceTable.empty());
}

TEST_F(FrameDriverTest, VehicleEligibility) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; each is
        // applied to a vehicle added for its own case.
        void (*prepare)(simhost::World&, GameVehicle*);
        bool eligible;
    };
    // The condition counts as bad when it is at or below 0, so 0 and -1 fail while 0.000001
    // passes. NaN passes because every ordered comparison with it is false; turning the check
    // round into "greater than 0" would change that row.
    const Case cases[] = {
        {"ordinary", [](simhost::World&, GameVehicle*) {}, true},
        {"condition exactly 0", [](simhost::World& w, GameVehicle* v) { w.SetCondition(v, 0.0f); }, false},
        {"condition negative", [](simhost::World& w, GameVehicle* v) { w.SetCondition(v, -1.0f); }, false},
        {"condition just above 0", [](simhost::World& w, GameVehicle* v) { w.SetCondition(v, 1e-6f); }, true},
        {"condition NaN",
         [](simhost::World& w, GameVehicle* v) { w.SetCondition(v, std::numeric_limits<float>::quiet_NaN()); }, true},
        {"excluded", [](simhost::World& w, GameVehicle* v) { w.SetExcluded(v, true); }, false},
        {"not usable", [](simhost::World& w, GameVehicle* v) { w.SetUsable(v, false); }, false},
        {"removed", [](simhost::World& w, GameVehicle* v) { w.RemoveVehicle(v); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameVehicle* vehicle = AddVehicle(411, false);
        c.prepare(World(), vehicle);
        EXPECT_EQ(IsVehicleEligible(vehicle), c.eligible);
    }
    EXPECT_FALSE(IsVehicleEligible(nullptr));
    EXPECT_TRUE(World().Faults().empty());
}

TEST_F(FrameDriverTest, IsUserPausedReadsTheFlagAfresh) {
    // Going back to 0 after 1 shows that no earlier answer is kept, and 255 shows that any nonzero
    // value counts as paused, not just 1.
    for (uint8_t flag : {0, 1, 0, 255}) {
        World().userPaused = flag;
        EXPECT_EQ(IsUserPaused(), flag != 0) << int(flag);
    }
}

}  // namespace
