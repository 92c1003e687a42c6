// What one update of an audio instance reads from the game, taken once so
// that every step of the update sees the same values.
#pragma once

#include <cstdint>

#include "platform/game_layout.h"

struct UpdateReadings {
    uint32_t now = 0;       // game clock, ms
    float timeStep = 0.0f;  // frame time step, negative counted as 0
    int modelId = 0;
    bool isPlayerVehicle = false;
    bool padRead = false;       // the pad was asked (player's vehicle, pad present)
    int16_t padAccelerate = 0;  // 0 unless padRead
    float gasPedal = 0.0f;
    int gear = 0;       // as the game reports it
    int gearIndex = 1;  // gear clamped to 1..5
    float speed = 0.0f;
    float shiftUpSpeed = 1.0f;
    float speedRatio = 0.0f;  // speed / shiftUpSpeed, clamped to 0..1
    float wheelspin = 0.0f;
    GameVector position{};
    GameVector velocity{};
    // Whether the throttle counts as held; set by the throttle step.
    bool accel = false;
};

// One bad reading must not poison the smoothed values, which are carried from
// frame to frame: a value that is not finite counts as 0 for that update.
float FiniteOrZero(float value);
GameVector FiniteOrZero(const GameVector& v);

// Gear clamped to 1..5 (gear 0 counts as 1).
int GearIndex(int gear);

// The shift-up speed of the reported gear: the game's table entry max(1, gear),
// the index kept within the table's last entry (5) for gears the table does
// not have; 1.0 without handling or when the entry is not above 0.0001 (a
// value that is not finite counting as 0).
float ShiftUpSpeedOf(const GameHandling* handling, int gear);

// speed / shiftUpSpeed clamped to 0..1.
float SpeedRatioOf(float speed, float shiftUpSpeed);

// Reads everything one update needs, every float reading finite. The controller pad is asked only when
// vehicle is the player's current vehicle. vehicle must be eligible.
UpdateReadings ReadVehicle(GameVehicle* vehicle);
