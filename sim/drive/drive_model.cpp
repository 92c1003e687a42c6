/*
 * Advances a vehicle along its path by one time step, using only the values passed in. StepVehicle
 * works in a fixed order: wheel spin, drive force, speed, gear, then distance, from which
 * PlaceOnPath derives position and direction. Spin and force are taken from the old state, gear
 * and distance also from the new speed. RestingState gives the state to start from.
 */
#include "drive/drive_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace simdrive {
namespace {

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Gives 1 even for an empty list. StepVehicle then sees a single gear, never shifts and so never
// indexes shiftUp.
int GearCount(const VehicleParams& params) { return std::clamp(static_cast<int>(params.shiftUp.size()), 1, kMaxGears); }

// Lower gears pull harder: the drive force of gear g relative to gear 1.
double GearPull(int gear) { return 1.0 / (1.0 + 0.18 * (gear - 1)); }

// Wheel spin of a launch: only in gear 1, only with the throttle well down.
double LaunchSpin(const VehicleParams& params, const VehicleState& state, double throttle) {
    if (state.gear != 1 || throttle <= 0.6) {
        return 0.0;
    }
    double launch = LaunchSpinSpeed(params);
    if (launch <= 0.0) {
        return 0.0;
    }
    // At rest, a throttle of 0.8 gives (0.8 - 0.6) / 0.4 = 0.5; at half the launch speed that
    // falls to 0.25.
    return Clamp01((throttle - 0.6) / 0.4) * Clamp01(1.0 - state.speed / launch);
}

}  // namespace

double LaunchSpinSpeed(const VehicleParams& params) {
    if (params.launchSpinSpeed > 0.0) {
        return params.launchSpinSpeed;
    }
    return params.shiftUp.empty() ? 0.0 : 0.6 * params.shiftUp.front();
}

double ShiftDownSpeed(const VehicleParams& params, int gear) {
    if (gear < 2 || gear > GearCount(params)) {
        return 0.0;
    }
    // Gear g-1 sits at index g-2. With the default parameters, gear 2 drops at 22 x 0.75 = 16.5,
    // well below the 22 at which it was entered.
    return params.shiftUp[static_cast<std::size_t>(gear - 2)] * params.shiftDownRatio;
}

void PlaceOnPath(const DrivePath& path, double distance, DriveVec& position, DriveVec& forward) {
    double h = path.headingDeg * std::numbers::pi / 180.0;
    DriveVec d{std::sin(h), std::cos(h), 0.0};
    DriveVec left{-d.y, d.x, 0.0};
    if (path.radius <= 0.0) {
        position = {path.origin.x + d.x * distance, path.origin.y + d.y * distance, path.origin.z};
        forward = d;
        return;
    }
    // Distance is arc length. With heading 0 and radius 100, a quarter circle (about 157 m) ends
    // 100 m ahead and 100 m to the left, at (-100, 100) from the origin, facing -x.
    double theta = distance / path.radius;
    double along = path.radius * std::sin(theta);
    double aside = path.radius * (1.0 - std::cos(theta));
    position = {path.origin.x + d.x * along + left.x * aside, path.origin.y + d.y * along + left.y * aside,
                path.origin.z};
    forward = {d.x * std::cos(theta) + left.x * std::sin(theta), d.y * std::cos(theta) + left.y * std::sin(theta), 0.0};
}

VehicleState RestingState(const DrivePath& path) {
    VehicleState state;
    PlaceOnPath(path, 0.0, state.position, state.forward);
    return state;
}

VehicleState StepVehicle(const VehicleParams& params, const DrivePath& path, const VehicleState& state,
                         DriveInputs inputs, double dt) {
    VehicleState next = state;
    next.throttle = Clamp01(inputs.throttle);
    next.brake = Clamp01(inputs.brake);
    if (!(dt > 0.0)) {
        return next;
    }

    next.wheelspin = LaunchSpin(params, state, next.throttle);

    double drive = 0.0;
    // A running gear change cuts the drive force only; brake and coast below still slow the
    // vehicle.
    if (state.shiftTimer <= 0.0 && params.topSpeed > 0.0) {
        double headroom = 1.0 - (state.speed / params.topSpeed) * (state.speed / params.topSpeed);
        // A spinning wheel puts only part of the force down.
        drive = next.throttle * params.acceleration * GearPull(state.gear) * std::max(0.0, headroom) *
                (1.0 - 0.5 * next.wheelspin);
    }
    double resist = next.brake * params.braking + (state.speed > 0.0 ? params.coast : 0.0);
    // The floor at 0 makes braking end at rest instead of turning into reverse.
    next.speed = std::max(0.0, state.speed + (drive - resist) * dt);
    next.shiftTimer = std::max(0.0, state.shiftTimer - dt);

    // At most one gear change per step, and none while one is running.
    int gears = GearCount(params);
    next.gear = std::clamp(state.gear, 1, gears);
    // Tests the timer from before this step, so the step in which it runs out doesn't shift yet.
    if (state.shiftTimer <= 0.0) {
        if (next.gear < gears && next.speed >= params.shiftUp[static_cast<std::size_t>(next.gear - 1)]) {
            ++next.gear;
            next.shiftTimer = params.shiftTime;
        } else if (next.gear > 1 && next.speed < ShiftDownSpeed(params, next.gear)) {
            --next.gear;
            next.shiftTimer = params.shiftTime;
        }
    }

    // Uses the mean of old and new speed: from 20 to 22 units in 0.02 s the vehicle moves 21 x 0.5
    // x 0.02 = 0.21 m.
    next.distance = state.distance + 0.5 * (state.speed + next.speed) * kMetresPerSpeedUnitSecond * dt;
    PlaceOnPath(path, next.distance, next.position, next.forward);
    // Scaled to the game's fixed step, whatever dt is: 60 units give 0.6 m per step.
    double perStep = next.speed * kMetresPerSpeedUnitSecond * kGameStepSeconds;
    next.velocity = {next.forward.x * perStep, next.forward.y * perStep, next.forward.z * perStep};
    return next;
}

}  // namespace simdrive
