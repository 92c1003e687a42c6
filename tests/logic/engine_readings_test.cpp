// The readings of one update: gear index, shift-up speed lookup, speed ratio,
// and which vehicle has the controller pad read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/update_readings.h"
#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;

// The clamped index picks the table entry, so gear 0 shares entry 1 with first gear and a gear of
// 255 lands on entry 5.
TEST(GearIndexTest, ClampsTheReportedGearToOneToFive) {
    const struct {
        int gear;
        int index;
    } rows[] = {{0, 1}, {1, 1}, {3, 3}, {5, 5}, {6, 5}, {255, 5}};
    for (const auto& row : rows) {
        SCOPED_TRACE("gear " + std::to_string(row.gear));
        EXPECT_EQ(GearIndex(row.gear), row.index);
    }
}

TEST(ShiftUpSpeedTest, ReadsEntryMaxOneGearWithinTheTableAndFallsBackToOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        int gear;
        int entry;  // which entry holds `value`
        float value;
        float expected;
    } rows[] = {
        {"gear 0 reads entry 1", 0, 1, 0.45f, 0.45f},
        {"gear 3 reads entry 3", 3, 3, 0.85f, 0.85f},
        {"gear 5 reads entry 5", 5, 5, 1.25f, 1.25f},
        {"gear 6 stays on the last entry", 6, 5, 1.25f, 1.25f},
        {"gear 255 stays on the last entry", 255, 5, 1.25f, 1.25f},
        {"an entry of exactly 0.0001 falls back", 2, 2, 0.0001f, 1.0f},
        {"an entry just above 0.0001 is used", 2, 2, 0.00011f, 0.00011f},
        {"a negative entry falls back", 2, 2, -3.0f, 1.0f},
        {"a NaN entry falls back", 2, 2, nan, 1.0f},
        {"an infinite entry falls back", 2, 2, std::numeric_limits<float>::infinity(), 1.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GameHandling handling{};
        for (auto& gear : handling.gears) gear.gearShiftUpSpeed = 7.0f;  // any other entry would show
        // Written after the fill, so the row's entry is the only one that doesn't hold 7. A result
        // of 7 therefore means that the wrong entry was read.
        handling.gears[row.entry].gearShiftUpSpeed = row.value;
        // The NaN row also guards the fallback itself: NaN compares unequal to everything, so one
        // that leaked through would fail here.
        EXPECT_EQ(ShiftUpSpeedOf(&handling, row.gear), row.expected);
    }
    // A vehicle can lack handling data, and the lookup then gives the same 1 as for an unusable
    // entry, which keeps the divisor of the speed ratio above zero.
    EXPECT_EQ(ShiftUpSpeedOf(nullptr, 3), 1.0f);
}

TEST(SpeedRatioTest, DividesInSinglePrecisionAndClamps) {
    // 20 / 100 lands exactly on the float 0.2f, which "above 0.2" must not pass.
    EXPECT_EQ(SpeedRatioOf(20.0f, 100.0f), 0.2f);
    EXPECT_EQ(SpeedRatioOf(5.0f, 10.0f), 0.5f);
    // Reversing gives a negative quotient, here -0.4, which clamps to 0. The next case gives 3,
    // which clamps to 1.
    EXPECT_EQ(SpeedRatioOf(-4.0f, 10.0f), 0.0f);
    EXPECT_EQ(SpeedRatioOf(300.0f, 100.0f), 1.0f);
}

class ReadingsTest : public EngineTest {};

TEST_F(ReadingsTest, WithoutHandlingTheSpeedIsZeroAndTheShiftUpSpeedOne) {
    AddCar();
    World().SetHasHandling(car, false);
    World().SetCurrentGear(car, 4);
    const UpdateReadings r = ReadVehicle(car);
    EXPECT_EQ(r.speed, 0.0f);
    EXPECT_EQ(r.shiftUpSpeed, 1.0f);
    EXPECT_EQ(r.speedRatio, 0.0f);
    // The gear does not come from the handling data, so it is still read as 4 while the speed and
    // shift-up speed take their defaults.
    EXPECT_EQ(r.gear, 4);
    EXPECT_EQ(r.gearIndex, 4);
}

TEST_F(ReadingsTest, AGearAboveTheTableUsesItsLastEntry) {
    AddCar();
    Drive(7, 1.0f, 100.0f);
    // Set after Drive, so that entry 5 holds 2 when the reading is taken. The ratio is then 1 / 2
    // = 0.5, which shows that the division uses the clamped entry.
    World().SetGearShiftUpSpeed(car, 5, 2.0f);
    const UpdateReadings r = ReadVehicle(car);
    // The raw gear is kept beside the index, because gear tracking compares and logs the gear as
    // the game reports it.
    EXPECT_EQ(r.gear, 7);
    EXPECT_EQ(r.gearIndex, 5);
    EXPECT_EQ(r.shiftUpSpeed, 2.0f);
    EXPECT_EQ(r.speedRatio, 0.5f);
}

TEST_F(ReadingsTest, ClockStepPositionAndVelocityComeFromTheGame) {
    AddCar();
    World().SetClock(12345);
    World().frameTimeStep = -2.0f;
    World().SetPosition(car, {1.0f, 2.0f, 3.0f});
    World().SetVelocity(car, {-1.0f, 0.5f, 0.25f});
    World().SetWheelspin(car, 0.75f);
    const UpdateReadings r = ReadVehicle(car);
    EXPECT_EQ(r.now, 12345u);
    EXPECT_EQ(r.timeStep, 0.0f);  // a negative step counts as none
    EXPECT_EQ(r.modelId, 411);
    EXPECT_EQ(r.position.x, 1.0f);
    EXPECT_EQ(r.position.z, 3.0f);
    EXPECT_EQ(r.velocity.x, -1.0f);
    EXPECT_EQ(r.velocity.z, 0.25f);
    EXPECT_EQ(r.wheelspin, 0.75f);
}

TEST_F(ReadingsTest, OnlyThePlayersVehicleHasThePadReadAndOnlyWhenThereIsAPad) {
    AddCar();
    GameVehicle* other = AddVehicle(500, false);
    World().SetPadAccelerate(255);

    const UpdateReadings otherReading = ReadVehicle(other);
    EXPECT_FALSE(otherReading.isPlayerVehicle);
    EXPECT_FALSE(otherReading.padRead);
    // The read counter shows that the pad was not even queried, which the flag alone could not
    // prove.
    EXPECT_EQ(World().PadAccelerateReads(), 0u);

    const UpdateReadings playerReading = ReadVehicle(car);
    EXPECT_TRUE(playerReading.isPlayerVehicle);
    EXPECT_TRUE(playerReading.padRead);
    EXPECT_EQ(playerReading.padAccelerate, 255);
    EXPECT_EQ(World().PadAccelerateReads(), 1u);

    // Still the player's vehicle, but with no pad the flag goes false and the counter stays at 1,
    // which leaves the pedal as the only source of throttle.
    World().SetPadPresent(false);
    EXPECT_FALSE(ReadVehicle(car).padRead);
    EXPECT_EQ(World().PadAccelerateReads(), 1u);
}

}  // namespace
