/*
 * Takes one snapshot of a vehicle and the game clock, replacing unusable numbers before anything
 * is derived from them. ReadVehicle runs in dependency order: the gear comes before its index and
 * shift-up speed, and the speed ratio follows from both speeds.
 */
#include "engine/update_readings.h"

#include <algorithm>
#include <cmath>

#include "platform/game_host.h"

float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

GameVector FiniteOrZero(const GameVector& v) { return {FiniteOrZero(v.x), FiniteOrZero(v.y), FiniteOrZero(v.z)}; }

int GearIndex(int gear) { return std::clamp(gear, 1, 5); }

float ShiftUpSpeedOf(const GameHandling* handling, int gear) {
    if (handling == nullptr) {
        return 1.0f;
    }
    // Gear 0 reads entry 1 and gear 7 reads entry 5.
    const int entry = std::min(std::max(1, gear), kGameGearEntryCount - 1);
    // A value that is not finite counts as 0 and so takes the fallback.
    const float value = FiniteOrZero(handling->gears[entry].gearShiftUpSpeed);
    // Values at or below the limit give 1.0, so SpeedRatioOf divides by a positive number.
    if (!(value > 0.0001f)) {
        return 1.0f;
    }
    return value;
}

float SpeedRatioOf(float speed, float shiftUpSpeed) {
    const float ratio = speed / shiftUpSpeed;
    return std::clamp(ratio, 0.0f, 1.0f);
}

UpdateReadings ReadVehicle(GameVehicle* vehicle) {
    UpdateReadings r;
    r.now = GameTimeMs();
    const float step = FiniteOrZero(FrameTimeStep());
    r.timeStep = step < 0.0f ? 0.0f : step;
    r.modelId = static_cast<int>(vehicle->modelId);

    // For other vehicles padRead stays false, which leaves the gas pedal alone to decide the
    // throttle.
    r.isPlayerVehicle = vehicle == GetPlayerVehicle(-1, true);
    if (r.isPlayerVehicle) {
        if (GamePad* pad = GetControllerPad(0)) {
            r.padRead = true;
            r.padAccelerate = PadAccelerate(pad);
        }
    }
    r.gasPedal = FiniteOrZero(vehicle->throttle);

    r.gear = static_cast<int>(vehicle->currentGear);
    r.gearIndex = GearIndex(r.gear);
    const GameHandling* handling = vehicle->handling;
    // Without handling, speed 0 and shift-up speed 1.0 give a ratio of 0.
    r.speed = handling != nullptr ? FiniteOrZero(handling->transmissionSpeed) : 0.0f;
    r.shiftUpSpeed = ShiftUpSpeedOf(handling, r.gear);
    r.speedRatio = SpeedRatioOf(r.speed, r.shiftUpSpeed);
    r.wheelspin = FiniteOrZero(vehicle->wheelspin);

    r.position = FiniteOrZero(GetEntityPosition(vehicle));
    r.velocity = FiniteOrZero(vehicle->velocity);
    return r;
}
