// Throttle detection, gear tracking with the shift overlays and the start of
// the gear-change pitch drop, and the cool-down gate of every one-shot overlay.
#pragma once

#include <cstdint>

#include "engine/audio_instance.h"
#include "engine/update_readings.h"

inline constexpr int16_t kPadAccelThreshold = 10;   // pad value above this is throttle
inline constexpr float kGasPedalThreshold = 0.05f;  // gas pedal above this is throttle
inline constexpr uint32_t kShiftOverlayCooldownMs = 200;
inline constexpr float kGearDropBase = -0.18f;
inline constexpr float kGearDropGrowth = 0.6f;
inline constexpr float kStartPitchKeep = 0.15f;

// Whether the throttle counts as held: the pad (only when it was read) or the
// gas pedal.
bool ThrottleHeld(const UpdateReadings& r);

// Decides the accel flag, records presses and releases in the instance and
// logs them once each. Returns the accel flag.
bool DetectThrottle(AudioInstance& instance, const UpdateReadings& r);

// The extra pitch drop that a change into gearIndex starts.
float GearChangeDrop(int gearIndex);

// Follows the gear: at a change plays "shiftup" or "shiftdn", moves the pitch
// 85% of the way to the new gear's base pitch and starts the drop.
void TrackGear(AudioInstance& instance, const UpdateReadings& r);

// Plays the bank's one-shot name unless its stamp is younger than cooldownMs
// (unsigned 32-bit clock arithmetic), the bank lacks it or the user paused the
// game. Backfire channels go to overlayChannel, shift channels to shiftChannel.
void PlayOverlayOnceIfReady(AudioInstance& instance, const char* name, uint32_t& stamp, uint32_t cooldownMs);
