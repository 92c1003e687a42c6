// Throttle detection, gear tracking with its shift overlays and pitch drop,
// and the cool-down gate that every one-shot goes through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/throttle_gear.h"
#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;
using rtest::CountMessages;
using rtest::CountMessagesStartingWith;

// Both limits are strict, and the pad value counts only when padRead is set. The pedal must be
// compared as a float: 0.05f is slightly larger than the double 0.05, so a comparison in double
// would report a pedal of exactly 0.05f as held.
TEST(ThrottleHeldTest, PadAboveTenOrPedalAboveFiveHundredthsInSinglePrecision) {
    const struct {
        const char* name;
        bool padRead;
        int16_t pad;
        float pedal;
        bool held;
    } rows[] = {
        {"pad 10 is not throttle", true, 10, 0.0f, false},
        {"pad 11 is", true, 11, 0.0f, true},
        {"a full pad that was not read is not", false, 255, 0.0f, false},
        {"a negative pad is not", true, -32768, 0.0f, false},
        {"pedal of exactly 0.05 is not", false, 0, 0.05f, false},
        {"pedal just above 0.05 is", false, 0, std::nextafter(0.05f, 1.0f), true},
        {"either one is enough", true, 0, 1.0f, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row, so that no reading carries over from the row before.
        UpdateReadings r;
        r.padRead = row.padRead;
        r.padAccelerate = row.pad;
        r.gasPedal = row.pedal;
        EXPECT_EQ(ThrottleHeld(r), row.held);
    }
}

class ThrottleTest : public EngineTest {};

TEST_F(ThrottleTest, APressAndAReleaseAreLoggedOnceEachWithTheReleaseTime) {
    AddCar();
    const std::size_t mark = Mark();
    Throttle(1.0f);
    // Three updates with the throttle held, at 1000, 1020 and 1040. Only the first is a change of
    // state, so only it may log.
    for (uint32_t t = 1000; t < 1060; t += 20) UpdateAt(t);
    EXPECT_TRUE(inst.accelerating);
    Throttle(0.0f);
    for (uint32_t t = 1060; t < 1120; t += 20) UpdateAt(t);
    EXPECT_FALSE(inst.accelerating);
    // The time is that of the first update that sees the throttle up. The updates at 1080 and 1100
    // must not move it.
    EXPECT_EQ(inst.accelReleaseTime, 1060u);

    const auto lines = Since(mark);
    EXPECT_EQ(CountMessages(lines, "UpdateInstance: accel started model=411"), 1);
    EXPECT_EQ(CountMessages(lines, "UpdateInstance: accel released model=411 at t=1060"), 1);
    // Counting by prefix catches extra accel lines with other text or another time, which the two
    // exact matches would miss.
    EXPECT_EQ(CountMessagesStartingWith(lines, "UpdateInstance: accel"), 2);
}

TEST_F(ThrottleTest, AVehicleThePlayerLeftIsJudgedByItsPedalWithoutReadingThePad) {
    AddCar();
    // The pad is fully pressed throughout, so the vehicle would count as accelerating if the pad
    // were read for a vehicle the player is not in.
    World().SetPadAccelerate(255);
    World().SetPlayerVehicle(nullptr);
    for (uint32_t t = 1000; t < 1100; t += 20) UpdateAt(t);
    EXPECT_FALSE(inst.accelerating);
    EXPECT_EQ(World().PadAccelerateReads(), 0u);

    World().SetPlayerVehicle(car);
    UpdateAt(1100);
    EXPECT_TRUE(inst.accelerating);
    EXPECT_EQ(World().PadAccelerateReads(), 1u);
}

TEST(GearChangeDropTest, GrowsFromGearOneToOnePointSixTimesInGearFive) {
    EXPECT_EQ(GearChangeDrop(1), -0.18f);
    // An exact comparison, so the expected value repeats the float operations in order; regrouping
    // them could change the last bit.
    EXPECT_EQ(GearChangeDrop(3), (0.5f * 0.6f + 1.0f) * -0.18f);
    EXPECT_NEAR(GearChangeDrop(3), -0.234f, 1e-6f);
    EXPECT_NEAR(GearChangeDrop(5), 1.6f * -0.18f, 1e-6f);
}

class GearTest : public EngineTest {};

TEST_F(GearTest, TheFirstUpdateOnlyRecordsTheGear) {
    Start({"shiftup.wav", "shiftdn.wav"});
    Drive(3, 0.0f);
    // The marker lets the first update tell "no gear yet" from a real gear. Without it, a vehicle
    // first seen in gear 3 would sound a shift that never happened.
    EXPECT_EQ(inst.lastGear, kNoGearSeen);
    const std::size_t mark = Mark();
    // At 5000 ms the 200 ms cool-down from a stamp of 0 has long passed, so the silence checked
    // below comes from the missing gear change and not from the gate.
    UpdateAt(5000);
    EXPECT_EQ(inst.lastGear, 3);
    EXPECT_EQ(inst.gearDrop, 0.0f);
    EXPECT_EQ(inst.shiftChannel, nullptr);
    EXPECT_EQ(inst.lastShiftUpTime, 0u);
    EXPECT_EQ(CountMessagesStartingWith(Since(mark), "Gear change:"), 0);
    EXPECT_EQ(CountMessagesStartingWith(Since(mark), "PlayOverlayOnceIfReady:"), 0);
}

// A bank without loops, so that each update ends before the loop pitch is
// smoothed and the gear change's own pitch stays visible.
TEST_F(GearTest, AChangePlaysItsOverlayMovesThePitchAndStartsTheDrop) {
    // The new pitch keeps 15 percent of the old pitch's distance from the gear's start pitch,
    // which is 0.6 for index 1, 0.76 for index 3 and 0.92 for index 5. A pitch of 0.96 going into
    // gear 3 becomes 0.2 * 0.15 + 0.76 = 0.79.
    const struct {
        const char* name;
        uint8_t from;
        uint8_t to;
        float pitchBefore;
        const char* overlay;
        float drop;
        float pitchAfter;
        const char* line;
    } rows[] = {
        {"2 to 3", 2, 3, 0.96f, "shiftup", (0.5f * 0.6f + 1.0f) * -0.18f, (0.96f - 0.76f) * 0.15f + 0.76f,
         "Gear change: model=411 old=2 new=3 drop=-0.234 startPitch=0.79"},
        {"1 to 0 uses gear index 1", 1, 0, 1.0f, "shiftdn", -0.18f, (1.0f - 0.6f) * 0.15f + 0.6f,
         "Gear change: model=411 old=1 new=0 drop=-0.180 startPitch=0.66"},
        {"4 to 7 uses gear index 5 and logs the gear as read", 4, 7, 1.0f, "shiftup", (1.0f * 0.6f + 1.0f) * -0.18f,
         (1.0f - 0.92f) * 0.15f + 0.92f, "Gear change: model=411 old=4 new=7 drop=-0.288 startPitch=0.93"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Start({"shiftup.wav", "shiftdn.wav"});
        Drive(row.from, 0.0f);
        // This update only records the starting gear, so that the next one sees a change.
        UpdateAt(5000);
        inst.pitch = row.pitchBefore;
        Drive(row.to, 0.0f);
        const std::size_t mark = Mark();
        UpdateAt(5020);

        EXPECT_EQ(inst.lastGear, row.to);
        EXPECT_EQ(inst.gearDrop, row.drop);
        EXPECT_EQ(inst.gearDropStart, 5020u);
        EXPECT_EQ(inst.pitch, row.pitchAfter);
        // The target moves together with the pitch, so later smoothing does not start by pulling
        // the pitch back to its old target.
        EXPECT_EQ(inst.targetPitch, row.pitchAfter);
        ASSERT_NE(inst.shiftChannel, nullptr);
        EXPECT_EQ(SoundOf(inst.shiftChannel), SoundIdOf(row.overlay));
        const uint32_t& stamp = std::string(row.overlay) == "shiftup" ? inst.lastShiftUpTime : inst.lastShiftDownTime;
        EXPECT_EQ(stamp, 5020u);
        const auto lines = Since(mark);
        EXPECT_EQ(
            CountMessages(lines, std::string("PlayOverlayOnceIfReady: played '") + row.overlay + "' for model=411"), 1);
        EXPECT_EQ(CountMessages(lines, row.line), 1);
        // Each row needs an instance with no gear seen and unused stamps. The last SetUp is
        // matched by the TearDown that gtest runs after the test.
        TearDown();
        SetUp();
    }
}

TEST_F(GearTest, TwoUpShiftsWithin200msSoundOnceButBothDropAndLog) {
    Start({"shiftup.wav", "shiftdn.wav"});
    Drive(1, 0.0f);
    UpdateAt(1000);
    const std::size_t mark = Mark();
    const std::size_t journal = JournalSize();
    Drive(2, 0.0f);
    UpdateAt(1020);
    Drive(3, 0.0f);
    // 150 ms after the first up-shift, inside the 200 ms cool-down. The gate silences only the
    // sound, so the drop restarts for gear 3.
    UpdateAt(1170);
    EXPECT_EQ(PlaysOf("shiftup", journal), 1);
    // The refused shift leaves the stamp alone. If it were renewed, quick repeated shifts could
    // keep the sound silent for good.
    EXPECT_EQ(inst.lastShiftUpTime, 1020u);
    EXPECT_EQ(inst.gearDrop, GearChangeDrop(3));
    EXPECT_EQ(inst.gearDropStart, 1170u);
    // The down-shift has its own stamp and sounds at once.
    Drive(2, 0.0f);
    UpdateAt(1190);
    EXPECT_EQ(PlaysOf("shiftdn", journal), 1);

    const auto lines = Since(mark);
    EXPECT_EQ(CountMessagesStartingWith(lines, "Gear change:"), 3);
    EXPECT_EQ(CountMessages(lines, "PlayOverlayOnceIfReady: played 'shiftup' for model=411"), 1);
    EXPECT_EQ(CountMessages(lines, "PlayOverlayOnceIfReady: played 'shiftdn' for model=411"), 1);
}

// A stamp of 0 has no special meaning to the gate. It counts as played at time 0, so 199 - 0 is
// still too soon and 200 - 0 is just enough.
TEST_F(GearTest, BelowAClockOf200msANeverPlayedOverlayStaysSilent) {
    Start({"shiftup.wav"});
    Drive(1, 0.0f);
    UpdateAt(100);
    Drive(2, 0.0f);
    UpdateAt(199);
    EXPECT_EQ(inst.lastShiftUpTime, 0u);
    EXPECT_EQ(inst.shiftChannel, nullptr);
    EXPECT_EQ(inst.gearDropStart, 199u);
    Drive(3, 0.0f);
    UpdateAt(200);
    EXPECT_EQ(inst.lastShiftUpTime, 200u);
    EXPECT_NE(inst.shiftChannel, nullptr);
}

TEST_F(GearTest, WithoutABankGearChangesStillMoveThePitchAndLog) {
    StartAudio();  // no folder for the model
    AddCar();
    Drive(2, 0.0f);
    UpdateAt(1000);
    const std::size_t mark = Mark();
    Drive(3, 0.0f);
    UpdateAt(1020);
    EXPECT_EQ(inst.bank, nullptr);
    EXPECT_EQ(inst.pitch, (1.0f - 0.76f) * 0.15f + 0.76f);
    EXPECT_EQ(inst.gearDrop, GearChangeDrop(3));
    // Comparing the whole list shows that no overlay line is logged either. The start pitch is
    // 0.24 * 0.15 + 0.76 = 0.796, printed as 0.80.
    EXPECT_EQ(Since(mark), std::vector<std::string>{"Gear change: model=411 old=2 new=3 drop=-0.234 startPitch=0.80"});
}

class OverlayGateTest : public EngineTest {};

TEST_F(OverlayGateTest, ShiftSoundsGoToTheShiftSlotBackfiresToTheOverlaySlotAndOldOnesPlayOn) {
    Start({"shiftup.wav", "shiftdn.wav", "backfire.wav"});
    UpdateAt(1000);
    // Member pointers let one loop check which stamp and which channel slot belong to each sound.
    const struct {
        const char* name;
        uint32_t AudioInstance::*stamp;
        FMOD::Channel* AudioInstance::*slot;
    } rows[] = {
        {"shiftup", &AudioInstance::lastShiftUpTime, &AudioInstance::shiftChannel},
        {"shiftdn", &AudioInstance::lastShiftDownTime, &AudioInstance::shiftChannel},
        {"backfire", &AudioInstance::lastBackfireTime, &AudioInstance::overlayChannel},
    };
    // The rows run on one instance only 10 ms apart. They all sound because each has its own
    // stamp, still 0 here.
    uint32_t now = 2000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The gate takes no time argument and reads the game clock itself, so the clock must be
        // set before each direct call.
        World().SetClock(now);
        FMOD::Channel* before = inst.*row.slot;
        PlayOverlayOnceIfReady(inst, row.name, inst.*row.stamp, 200);
        ASSERT_NE(inst.*row.slot, nullptr);
        EXPECT_NE(inst.*row.slot, before);
        EXPECT_EQ(SoundOf(inst.*row.slot), SoundIdOf(row.name));
        EXPECT_EQ(inst.*row.stamp, now);
        // Only the shiftdn row finds a channel in its slot, the one left by shiftup. The slot then
        // points to the new channel while the old sound plays to its end.
        if (before != nullptr) {
            EXPECT_TRUE(Live(before));  // replaced, not stopped
        }
        now += 10;
    }
    EXPECT_TRUE(rtest::JournalEntries("ChannelControl::stop").empty());
}

// The elapsed time is now - stamp modulo 2^32, so it stays right when the clock wraps: 0x40 -
// 0xFFFFFF00 is 0x140, or 320 ms. A stamp 1000 ms ahead gives 4294966296, far above any cool-down.
// Signed or wider arithmetic would break these rows.
TEST_F(OverlayGateTest, TheCoolDownIsMeasuredInUnsigned32BitClockArithmetic) {
    const struct {
        const char* name;
        uint32_t stamp;
        uint32_t now;
        bool plays;
    } rows[] = {
        {"199 ms after", 1000, 1199, false},
        {"200 ms after", 1000, 1200, true},
        {"across the clock's wrap, 320 ms after", 0xFFFFFF00u, 0x40u, true},
        {"across the clock's wrap, 100 ms after", 0xFFFFFFC0u, 0x24u, false},
        {"a stamp in the future counts as long ago", 5000, 4000, true},
    };
    Start({"backfire.wav"});
    UpdateAt(1000);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        World().SetClock(row.now);
        // A copy, because the gate writes the time of a start through its reference. It also shows
        // that the gate uses the stamp it is given and not the instance's own field.
        uint32_t stamp = row.stamp;
        const std::size_t journal = JournalSize();
        PlayOverlayOnceIfReady(inst, "backfire", stamp, 200);
        EXPECT_EQ(PlaysOf("backfire", journal), row.plays ? 1 : 0);
        // Exactly the starts that play move the stamp; a refused one leaves it as it was.
        EXPECT_EQ(stamp, row.plays ? row.now : row.stamp);
    }
}

// The cool-down still runs from the refused start, but the log must not say
// that a sound was started: "played" lines are what the log doctor counts.
TEST_F(OverlayGateTest, WithoutAChannelTheStampIsSetButNothingIsLoggedAsPlayed) {
    Start({"backfire.wav"});
    UpdateAt(1000);
    simaudio::Fault refuse;
    refuse.call = "System::playSound";
    refuse.result = FMOD_ERR_CHANNEL_ALLOC;
    simaudio::InjectFault(refuse);
    World().SetClock(3000);
    const std::size_t mark = Mark();
    PlayOverlayOnceIfReady(inst, "backfire", inst.lastBackfireTime, 600);
    // Stamped although the start failed, so a lack of channels leads to one attempt per cool-down
    // and not one on every call.
    EXPECT_EQ(inst.lastBackfireTime, 3000u);
    EXPECT_EQ(inst.overlayChannel, nullptr);
    EXPECT_EQ(inst.shiftChannel, nullptr);
    const auto lines = Since(mark);
    EXPECT_EQ(CountMessages(lines, "PlayOneShot playSound failed r=2"), 1);
    EXPECT_EQ(CountMessages(lines, "PlayOverlayOnceIfReady: played 'backfire' for model=411"), 0);
}

TEST_F(OverlayGateTest, PausedOrMissingOrWithoutBankNothingPlaysNothingIsStampedNothingLogged) {
    Start({"backfire.wav"});
    UpdateAt(1000);
    // The stamp below starts at 0 and the clock is at 5000, so the cool-down has passed in all
    // three cases and cannot be what keeps them silent.
    World().SetClock(5000);
    const std::size_t mark = Mark();
    const std::size_t journal = JournalSize();

    uint32_t stamp = 0;
    PlayOverlayOnceIfReady(inst, "shiftup", stamp, 200);  // not in the bank
    EXPECT_EQ(stamp, 0u);

    World().userPaused = 1;
    PlayOverlayOnceIfReady(inst, "backfire", stamp, 200);
    EXPECT_EQ(stamp, 0u);
    // Unpaused again before the next case, so that the missing bank is the only reason left for
    // silence.
    World().userPaused = 0;

    SoundBank* bank = inst.bank;
    inst.bank = nullptr;
    PlayOverlayOnceIfReady(inst, "backfire", stamp, 200);
    EXPECT_EQ(stamp, 0u);
    inst.bank = bank;

    EXPECT_TRUE(Since(mark).empty());
    EXPECT_EQ(PlaysOf("backfire", journal), 0);
}

}  // namespace
