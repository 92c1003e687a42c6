// The update as a whole: the vehicle check, channel release, bank binding
// with the one-time silencing of the game's own sound, and channel calls
// that fail without stopping the update.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;
using rtest::CountMessagesStartingWith;

class InstanceTest : public EngineTest {
protected:
    // Plays straight through the audio system, around the plugin, to fill slots that an update
    // leaves empty here. The bank must be bound already, so an UpdateAt has to come first.
    FMOD::Channel* StartOneShot(const char* key) {
        FMOD::Channel* channel = nullptr;
        EXPECT_EQ(GetAudioSystem()->playSound(FindSound(inst.bank, key), nullptr, false, &channel), FMOD_OK);
        return channel;
    }
};

TEST_F(InstanceTest, AnInstanceWithoutVehicleIsLeftUntouched) {
    Start({"idle.wav"});
    AudioInstance empty;
    // Set by hand, so that a reset or a smoothing step would show.
    empty.pitch = 0.9f;
    const std::size_t mark = Mark();
    const std::size_t journal = JournalSize();
    UpdateInstance(empty);
    EXPECT_EQ(empty.lastGear, kNoGearSeen);
    EXPECT_EQ(empty.pitch, 0.9f);
    EXPECT_EQ(empty.bank, nullptr);
    EXPECT_TRUE(Since(mark).empty());
    EXPECT_EQ(JournalSize(), journal);
}

TEST_F(InstanceTest, AnIneligibleVehicleEndsWithEveryChannelSlotEmptyEachStoppedOnce) {
    const struct {
        const char* name;
        void (*makeIneligible)(simhost::World&, GameVehicle*);
        bool fillOneShots;
    } rows[] = {
        {"not usable", [](simhost::World& w, GameVehicle* v) { w.SetUsable(v, false); }, true},
        {"condition exactly 0", [](simhost::World& w, GameVehicle* v) { w.SetCondition(v, 0.0f); }, true},
        {"excluded, with three slots already empty", [](simhost::World& w, GameVehicle* v) { w.SetExcluded(v, true); },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Start({"engine.wav", "wind.wav", "backfire.wav"});
        // Speed 30 under throttle gets both the engine loop and the wind going in one update: the
        // two channels held when no one-shots are added.
        Drive(2, 30.0f, 60.0f);
        Throttle(1.0f);
        UpdateAt(1000);
        if (row.fillOneShots) {
            inst.spareChannel = StartOneShot("backfire");
            inst.overlayChannel = StartOneShot("backfire");
            inst.shiftChannel = StartOneShot("backfire");
        }
        // Ids are noted while the channels live, since the slots are null afterwards and the
        // journal names channels by id. A set of five also proves that the slots hold five
        // different channels.
        std::set<int> held;
        for (FMOD::Channel* c :
             {inst.loopChannel, inst.spareChannel, inst.overlayChannel, inst.shiftChannel, inst.windChannel}) {
            if (c != nullptr) held.insert(simaudio::ChannelId(c));
        }
        ASSERT_EQ(held.size(), row.fillOneShots ? 5u : 2u);

        row.makeIneligible(World(), car);
        const std::size_t journal = JournalSize();
        UpdateAt(1020);
        // The second update finds the slots empty and must not stop anything again.
        UpdateAt(1040);
        for (FMOD::Channel* c :
             {inst.loopChannel, inst.spareChannel, inst.overlayChannel, inst.shiftChannel, inst.windChannel}) {
            EXPECT_EQ(c, nullptr);
        }
        EXPECT_EQ(inst.loopMode, 0);
        // A multiset keeps duplicates, so a channel stopped twice would break the match with the
        // ids held.
        std::multiset<int> stopped;
        for (const auto& entry : rtest::JournalEntries("ChannelControl::stop", journal)) stopped.insert(entry.objectId);
        EXPECT_EQ(stopped, std::multiset<int>(held.begin(), held.end()));
        // Nothing else was called: the update stopped right after the check.
        EXPECT_EQ(rtest::JournalCalls(journal).size(), held.size());
        TearDown();
        SetUp();
    }
}

TEST_F(InstanceTest, ReleaseChannelStopsAFullSlotOnceAndLeavesAnEmptyOneAlone) {
    Start({"backfire.wav"});
    // Binds the bank, without which StartOneShot has no sound to play.
    UpdateAt(1000);
    FMOD::Channel* slot = nullptr;
    std::size_t journal = JournalSize();
    ReleaseChannel(slot);
    EXPECT_EQ(JournalSize(), journal);

    slot = StartOneShot("backfire");
    const int id = simaudio::ChannelId(slot);
    journal = JournalSize();
    // The slot is passed by reference and emptied by the first call, which leaves the second
    // nothing to stop.
    ReleaseChannel(slot);
    ReleaseChannel(slot);
    EXPECT_EQ(slot, nullptr);
    const auto stops = rtest::JournalEntries("ChannelControl::stop", journal);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].objectId, id);
}

TEST_F(InstanceTest, TheGamesOwnSoundIsSilencedOnceOnTheFirstUpdateThatFindsABank) {
    // Start isn't used, as it would start the audio too early: the bank has to be unavailable
    // during the first three updates.
    MakeBank(enginetest::kModel, {"idle.wav"});
    AddCar();  // no audio system yet: the bank cannot load
    const std::size_t mark = Mark();
    for (uint32_t t = 1000; t < 1060; t += 20) UpdateAt(t);
    EXPECT_EQ(inst.bank, nullptr);
    EXPECT_FALSE(inst.gameAudioMuted);
    EXPECT_EQ(CountMessagesStartingWith(Since(mark), "MuteGameVehicleAudio:"), 0);

    // The failed loads must not stick: the next update tries again, binds the bank and silences
    // the vehicle in the same pass.
    StartAudio();
    UpdateAt(1060);
    EXPECT_NE(inst.bank, nullptr);
    EXPECT_TRUE(inst.gameAudioMuted);
    EXPECT_EQ(car->audio.engineState, 5);
    // Whatever the game does with the record afterwards is left alone.
    car->audio.engineState = 3;
    // gameAudioMuted is set by now, so these four updates must leave the 3 in place; muting again
    // would put back the 5.
    for (uint32_t t = 1080; t < 1160; t += 20) UpdateAt(t);
    EXPECT_EQ(car->audio.engineState, 3);
    EXPECT_EQ(CountMessagesStartingWith(Since(mark), "MuteGameVehicleAudio: model=411 "), 1);
}

TEST_F(InstanceTest, AChannelCallThatThrowsDoesNotStopTheUpdate) {
    Start({"engine.wav", "wind.wav"});
    Drive(2, 30.0f, 60.0f);
    Throttle(1.0f);
    UpdateAt(1000);
    // These calls set pitch, volume and position, and all of them come before the isPlaying check
    // in an update.
    for (const char* call :
         {"ChannelControl::setPitch", "ChannelControl::setVolume", "ChannelControl::set3DAttributes"}) {
        simaudio::Fault fault;
        fault.call = call;
        fault.action = simaudio::FaultAction::Throw;
        simaudio::InjectFault(fault);
    }
    const std::size_t mark = Mark();
    const std::size_t journal = JournalSize();
    EXPECT_NO_THROW(UpdateAt(1020));
    // Evidence that the update ran on: the wind follows the loop's pitch and volume, and the
    // isPlaying call comes last. A loopMode still at 2 shows that the loop was not given up.
    EXPECT_EQ(CountMessagesStartingWith(Since(mark), "WIND:"), 1);
    EXPECT_EQ(rtest::JournalEntries("ChannelControl::isPlaying", journal).size(), 1u);
    EXPECT_EQ(inst.loopMode, 2);
}

}  // namespace
