#include "engine/update_readings.h"

#include <algorithm>

#include "platform/game_host.h"

int GearIndex(int gear) { return std::clamp(gear, 1, 5); }

float ShiftUpSpeedOf(const GameHandling* handling, int gear) {
    if (handling == nullptr) {
        return 1.0f;
    }
    const int entry = std::min(std::max(1, gear), kGameGearEntryCount - 1);
    const float value = handling->gears[entry].gearShiftUpSpeed;
    // Written so that a NaN entry falls back too.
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
    const float step = FrameTimeStep();
    r.timeStep = step < 0.0f ? 0.0f : step;
    r.modelId = static_cast<int>(vehicle->modelId);

    r.isPlayerVehicle = vehicle == GetPlayerVehicle(-1, true);
    if (r.isPlayerVehicle) {
        if (GamePad* pad = GetControllerPad(0)) {
            r.padRead = true;
            r.padAccelerate = PadAccelerate(pad);
        }
    }
    r.gasPedal = vehicle->throttle;

    r.gear = static_cast<int>(vehicle->currentGear);
    r.gearIndex = GearIndex(r.gear);
    const GameHandling* handling = vehicle->handling;
    r.speed = handling != nullptr ? handling->transmissionSpeed : 0.0f;
    r.shiftUpSpeed = ShiftUpSpeedOf(handling, r.gear);
    r.speedRatio = SpeedRatioOf(r.speed, r.shiftUpSpeed);
    r.wheelspin = vehicle->wheelspin;

    r.position = GetEntityPosition(vehicle);
    r.velocity = vehicle->velocity;
    return r;
}
