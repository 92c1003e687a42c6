// Silencing the game's own engine sound of a vehicle.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/audio_system.h"
#include "core/frame_driver.h"
#include "platform/vehicle_audio_mute.h"
#include "support/plugin_fixture.h"

namespace {

using rtest::CountMessagesStartingWith;
using rtest::LogMessages;

// Checks how a vehicle's own game sounds are silenced. Most tests fill a vehicle's audio block and
// sound slots, call MuteGameVehicleAudio directly, and compare the members, the host's recorded
// stop calls and the log. The last one reaches the same function through OnProcess, where finding
// a bank for the model decides whether a vehicle is muted.
class MuteGameAudioTest : public rtest::PluginTest {};

TEST_F(MuteGameAudioTest, ANullVehicleIsIgnored) {
    MuteGameVehicleAudio(nullptr);
    EXPECT_TRUE(LogMessages().empty());
    EXPECT_TRUE(World().StopCalls().empty());
}

// The starting values all differ from the expected ones, so a member that is not written shows up.
TEST_F(MuteGameAudioTest, WritesTheMembersAndStopsExactlyTheOccupiedSlotsInOrder) {
    GameVehicle* car = AddVehicle(411, false);
    GameVehicleAudio& audio = car->audio;
    audio.engineState = -3;
    audio.accelBank = 7;
    audio.decelBank = 12;
    audio.extraBank = 40;
    // Sounds in three of the twelve slots and in the extra slot, put in out of order.
    GameSound* s11 = World().PutGameSound(car, 11);
    GameSound* s2 = World().PutGameSound(car, 2);
    GameSound* extra = World().PutGameSound(car, simhost::kExtraSoundSlot);
    GameSound* s7 = World().PutGameSound(car, 7);
    // The three positions between the last slot and the extra one are not the plugin's.
    std::memset(audio.untouchedSlots, 0x5A, sizeof audio.untouchedSlots);

    MuteGameVehicleAudio(car);

    // The first line holds the values from before the overwrite, so it must be logged before any
    // member changes.
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{"MuteGameVehicleAudio: model=411 engineState=-3 accelBank=7 decelBank=12",
                                        "MuteGameVehicleAudio: done model=411"}));
    EXPECT_EQ(audio.engineState, 5);
    EXPECT_EQ(audio.engineFlag, 1);
    EXPECT_EQ(audio.accelBank, -1);
    EXPECT_EQ(audio.decelBank, -1);
    EXPECT_EQ(audio.extraBank, -1);
    std::vector<int> stopped;
    for (const auto& call : World().StopCalls()) stopped.push_back(call.soundId);
    EXPECT_EQ(stopped, (std::vector<int>{World().SoundId(s2), World().SoundId(s7), World().SoundId(s11),
                                         World().SoundId(extra)}));
    for (int i = 0; i < kGameSoundSlotCount; ++i) EXPECT_EQ(audio.soundSlots[i].sound, nullptr) << "slot " << i;
    EXPECT_EQ(audio.extraSoundSlot.sound, nullptr);
    for (const GameSoundSlot& slot : audio.untouchedSlots) {
        for (uint8_t byte : slot.raw) EXPECT_EQ(byte, 0x5A);
    }
}

// Empty slots cause no stop call, but the members are still written and both log lines still
// appear.
TEST_F(MuteGameAudioTest, AVehicleWithoutGameSoundsMakesNoHostCall) {
    GameVehicle* car = AddVehicle(522, false);
    MuteGameVehicleAudio(car);
    EXPECT_TRUE(World().StopCalls().empty());
    EXPECT_EQ(car->audio.engineState, 5);
    EXPECT_EQ(LogMessages().size(), 2u);
}

// An exception from one stop must not leave the function: slot 5 is cleared all the same, the
// extra slot is still stopped, and the closing line is logged.
TEST_F(MuteGameAudioTest, AStopThatThrowsStillClearsItsSlotAndTheOthersGoOn) {
    GameVehicle* car = AddVehicle(411, false);
    GameSound* first = World().PutGameSound(car, 0);
    GameSound* failing = World().PutGameSound(car, 5);
    GameSound* last = World().PutGameSound(car, simhost::kExtraSoundSlot);
    World().FailStopFor(failing);

    MuteGameVehicleAudio(car);

    const auto& calls = World().StopCalls();
    // Fatal on a wrong count, because the checks below index the list.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].soundId, World().SoundId(first));
    EXPECT_EQ(calls[1].soundId, World().SoundId(failing));
    EXPECT_TRUE(calls[1].threw);
    EXPECT_EQ(calls[2].soundId, World().SoundId(last));
    EXPECT_EQ(car->audio.soundSlots[5].sound, nullptr);
    EXPECT_EQ(LogMessages().back(), "MuteGameVehicleAudio: done model=411");
}

TEST_F(MuteGameAudioTest, TheFrameDriverSilencesAVehicleOnceItsBankIsFound) {
    StartAudio();
    MakeBank(411, {});  // even an empty bank takes over
    GameVehicle* voiced = AddVehicle(411);
    OnProcess();
    GameVehicle* unvoiced = AddVehicle(500);  // no folder: keeps the game's sound
    // Together with the call above, the voiced vehicle sees six frames; the mute must happen in
    // just one of them.
    for (int i = 0; i < 5; ++i) OnProcess();

    const auto messages = LogMessages();
    // The prefix matches only the opening line, as the closing one reads "done model=411". The
    // space after the number keeps longer model numbers out.
    EXPECT_EQ(CountMessagesStartingWith(messages, "MuteGameVehicleAudio: model=411 "), 1);
    EXPECT_EQ(CountMessagesStartingWith(messages, "MuteGameVehicleAudio: model=500 "), 0);
    // Both vehicles need an entry in the table, since at() throws for a missing key; the flag
    // tells them apart.
    EXPECT_TRUE(InstanceTable.at(voiced).gameAudioMuted);
    EXPECT_FALSE(InstanceTable.at(unvoiced).gameAudioMuted);
    EXPECT_EQ(voiced->audio.engineState, 5);
    EXPECT_EQ(unvoiced->audio.engineState, 0);
}

}  // namespace
