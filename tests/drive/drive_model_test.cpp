// The drive model: gears up at the shift-up speeds, down at the lower
// shift-down speeds without hunting, wheel spin on a hard launch only,
// braking to rest, and the vehicle moving along its path.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "drive/drive_model.h"

namespace simdrive {
namespace {

constexpr double kDt = 1.0 / 60.0;

struct Trace {
    std::vector<VehicleState> states;  // one per step, after the step
};

// Runs `seconds` of constant inputs from `start`.
Trace Drive(const VehicleParams& p, VehicleState start, DriveInputs in, double seconds, double dt = kDt) {
    Trace t;
    DrivePath path;
    VehicleState s = start;
    for (int i = 0; i < static_cast<int>(std::round(seconds / dt)); ++i) {
        s = StepVehicle(p, path, s, in, dt);
        t.states.push_back(s);
    }
    return t;
}

TEST(DriveModel, ShiftsUpAtEachShiftUpSpeedInOrder) {
    VehicleParams p;
    Trace t = Drive(p, VehicleState{}, {1.0, 0.0}, 30.0);
    double prevSpeed = 0.0;
    int gear = 1;
    std::vector<double> shiftSpeeds;
    for (const VehicleState& s : t.states) {
        ASSERT_GE(s.gear, gear) << "full throttle never shifts down";
        ASSERT_LE(s.gear, gear + 1) << "one gear at a time";
        if (s.gear != gear) {
            // The shift comes on the first step that reaches the speed.
            EXPECT_LT(prevSpeed, p.shiftUp[static_cast<std::size_t>(gear - 1)]);
            EXPECT_GE(s.speed, p.shiftUp[static_cast<std::size_t>(gear - 1)]);
            shiftSpeeds.push_back(s.speed);
            gear = s.gear;
        }
        prevSpeed = s.speed;
    }
    EXPECT_EQ(gear, 5);
    EXPECT_EQ(shiftSpeeds.size(), 4u);
    EXPECT_LE(t.states.back().speed, p.topSpeed);
    EXPECT_GT(t.states.back().speed, p.shiftUp[3]) << "top gear reached and used";
}

TEST(DriveModel, ShiftsDownOnlyBelowTheShiftDownSpeed) {
    VehicleParams p;
    VehicleState cruising;
    cruising.speed = 88.0;
    cruising.gear = 5;
    Trace t = Drive(p, cruising, {0.0, 0.3}, 20.0);
    int gear = 5;
    int downShifts = 0;
    for (const VehicleState& s : t.states) {
        ASSERT_LE(s.gear, gear) << "braking never shifts up";
        if (s.gear != gear) {
            SCOPED_TRACE("down from gear " + std::to_string(gear));
            EXPECT_EQ(s.gear, gear - 1);
            // Not at the shift-up speed of the gear below, but at the lower one.
            EXPECT_LT(s.speed, ShiftDownSpeed(p, gear));
            EXPECT_LT(ShiftDownSpeed(p, gear), p.shiftUp[static_cast<std::size_t>(gear - 2)]);
            ++downShifts;
            gear = s.gear;
        } else if (gear > 1) {
            ASSERT_TRUE(s.speed < ShiftDownSpeed(p, gear) || s.gear == gear);
        }
    }
    EXPECT_EQ(downShifts, 4);
    EXPECT_EQ(t.states.back().gear, 1);
    EXPECT_EQ(t.states.back().speed, 0.0);
}

TEST(DriveModel, DoesNotHuntAroundAShiftPoint) {
    // Full throttle to the 1-2 shift, then a driver holding the speed at the
    // shift-up speed of gear 1: the speed crosses it again and again, but
    // gear 2 holds.
    VehicleParams p;
    VehicleState s;
    DrivePath path;
    int changes = 0;
    int crossings = 0;
    for (int i = 0; i < 60 * 20; ++i) {
        double throttle = s.gear == 1 && changes == 0 ? 1.0 : (s.speed < p.shiftUp[0] ? 0.6 : 0.0);
        VehicleState n = StepVehicle(p, path, s, {throttle, 0.0}, kDt);
        changes += n.gear != s.gear ? 1 : 0;
        crossings += (n.speed < p.shiftUp[0]) != (s.speed < p.shiftUp[0]) ? 1 : 0;
        s = n;
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s.gear, 2);
    EXPECT_GT(crossings, 2) << "the speed did cross the shift-up speed of gear 1 back and forth";
}

TEST(DriveModel, HardLaunchSpinsTheWheelsGentleOneDoesNot) {
    VehicleParams p;
    struct Case {
        const char* name;
        double throttle;
        bool spins;
    } cases[] = {{"full throttle", 1.0, true}, {"0.8 throttle", 0.8, false}, {"half throttle", 0.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace t = Drive(p, VehicleState{}, {c.throttle, 0.0}, 4.0);
        double first = t.states.front().wheelspin;
        double max = 0.0;
        for (std::size_t i = 1; i < t.states.size(); ++i) {
            max = std::max(max, t.states[i].wheelspin);
            // A step's spin comes from the speed it started at.
            if (t.states[i - 1].speed >= LaunchSpinSpeed(p)) {
                EXPECT_EQ(t.states[i].wheelspin, 0.0) << "no spin once under way, at " << t.states[i - 1].speed;
            }
        }
        if (c.spins) {
            EXPECT_GT(first, 0.6) << "above the plugin's spin threshold at the start";
        } else {
            EXPECT_LE(max, 0.6);
        }
    }
    // A vehicle already rolling does not spin at full throttle.
    VehicleState rolling;
    rolling.speed = 15.0;
    EXPECT_EQ(StepVehicle(p, DrivePath{}, rolling, {1.0, 0.0}, kDt).wheelspin, 0.0);
}

TEST(DriveModel, BrakesToRestAndStaysThere) {
    VehicleParams p;
    for (double dt : {1.0 / 60.0, 1.0 / 5.0, 1.0}) {
        SCOPED_TRACE("dt " + std::to_string(dt));
        VehicleState fast;
        fast.speed = 60.0;
        fast.gear = 4;
        Trace t = Drive(p, fast, {0.0, 1.0}, 6.0, dt);
        for (std::size_t i = 1; i < t.states.size(); ++i) {
            ASSERT_LE(t.states[i].speed, t.states[i - 1].speed);
            ASSERT_GE(t.states[i].speed, 0.0);
        }
        EXPECT_EQ(t.states.back().speed, 0.0);
        EXPECT_EQ(t.states.back().gear, 1);
        EXPECT_EQ(t.states.back().velocity.y, 0.0);
    }
    // Pressing nothing at rest leaves the vehicle at rest.
    Trace idle = Drive(p, VehicleState{}, {0.0, 0.0}, 2.0);
    EXPECT_EQ(idle.states.back().speed, 0.0);
    EXPECT_EQ(idle.states.back().distance, 0.0);
}

TEST(DriveModel, ZeroTimeStepChangesOnlyTheInputs) {
    VehicleParams p;
    VehicleState s;
    s.speed = 30.0;
    s.gear = 2;
    s.distance = 12.0;
    VehicleState n = StepVehicle(p, DrivePath{}, s, {0.7, 0.2}, 0.0);
    EXPECT_EQ(n.speed, 30.0);
    EXPECT_EQ(n.gear, 2);
    EXPECT_EQ(n.distance, 12.0);
    EXPECT_EQ(n.throttle, 0.7);
    EXPECT_EQ(n.brake, 0.2);
}

TEST(DriveModel, MovesAlongItsPathWithGameVelocity) {
    VehicleParams p;
    VehicleState cruising;
    cruising.speed = 40.0;
    cruising.gear = 3;
    // Coasting from 40 with nothing pressed: about 40 x 0.5 m/s for a second.
    DrivePath straight;
    straight.headingDeg = 90.0;  // along +x
    VehicleState s = cruising;
    for (int i = 0; i < 60; ++i) {
        s = StepVehicle(p, straight, s, {0.0, 0.0}, kDt);
    }
    EXPECT_NEAR(s.position.x, (40.0 + s.speed) / 2.0 * kMetresPerSpeedUnitSecond, 1e-6);
    EXPECT_NEAR(s.position.y, 0.0, 1e-9);
    EXPECT_NEAR(s.forward.x, 1.0, 1e-12);
    // Velocity is per 20 ms game step.
    EXPECT_NEAR(s.velocity.x, s.speed * kMetresPerSpeedUnitSecond * kGameStepSeconds, 1e-12);

    DrivePath circle;
    circle.radius = 50.0;
    s = cruising;
    for (int i = 0; i < 600; ++i) {
        s = StepVehicle(p, circle, s, {0.3, 0.0}, kDt);
        // The centre of a left-turning circle from the origin heading +y is (-r, 0).
        ASSERT_NEAR(std::hypot(s.position.x + 50.0, s.position.y), 50.0, 1e-9);
        ASSERT_NEAR(std::hypot(s.forward.x, s.forward.y), 1.0, 1e-12);
    }
    EXPECT_LT(s.position.x, 0.0) << "turns left";
}

}  // namespace
}  // namespace simdrive
