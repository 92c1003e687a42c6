// Exhaust pops: on wheel spin, on a sharp loss of speed well into the gear,
// or just after the throttle is released at speed, each with its own chance
// against a roll made from the game clock and the vehicle's identity.
#pragma once

#include <cstdint>

#include "engine/audio_instance.h"
#include "engine/update_readings.h"

inline constexpr float kWheelspinTrigger = 0.6f;
inline constexpr float kLiftOffDelta = -3.0f;
inline constexpr float kLiftOffRatio = 0.35f;
inline constexpr uint32_t kRecentReleaseWindowMs = 800;
inline constexpr float kRecentReleaseRatio = 0.2f;

struct BackfireTrigger {
    bool holds = false;          // at least one trigger holds
    int chance = 0;              // of 100, of the winning trigger
    uint32_t cooldownMs = 0;     // of the winning trigger
    bool recentRelease = false;  // the recent-release trigger holds (whichever won)
};

// The three triggers in precedence order: wheel spin, lift-off drop, recent
// release. All comparisons are strict.
BackfireTrigger EvaluateBackfireTriggers(float wheelspin, float speedDelta, float speedRatio, uint32_t accelReleaseTime,
                                         uint32_t now);

// The vehicle pointer's value as an unsigned 32-bit number (its low 32 bits
// where pointers are wider).
uint32_t VehicleIdentity(const GameVehicle* vehicle);

// (now XOR identity) mod 100: no random generator, the same for a given
// vehicle and clock value.
uint32_t BackfireRoll(uint32_t now, uint32_t identity);

// Step 7: may play a pop; always keeps the speed for the next update.
void DecideBackfire(AudioInstance& instance, const UpdateReadings& r);
