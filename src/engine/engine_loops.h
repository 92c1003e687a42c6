// The idle and engine loops: which one runs, its pitch from gear and speed,
// its volume from speed, the fade of the gear-change drop, its place in 3D
// and the restart of a loop that stopped on its own.
#pragma once

#include <cstdint>

#include "engine/audio_instance.h"
#include "engine/update_readings.h"

inline constexpr float kMovingSpeed = 0.01f;  // above this the "engine" loop is wanted
inline constexpr float kEngineSpread = 0.5f;
inline constexpr float kIdleShare = 0.2f;
inline constexpr float kPitchFloor = 0.7f;
inline constexpr float kPitchCeiling = 3.08f;
inline constexpr float kSmoothingRate = 5.5f;  // per time-step unit, at most 1 per update
inline constexpr float kPitchRateAccel = 1.2f;
inline constexpr float kPitchRateCoast = 1.8f;
inline constexpr uint32_t kGearDropWindowMs = 700;
inline constexpr float kVolumeFloor = 0.45f;
inline constexpr float kVolumeSpan = 0.55f;

// "engine" when moving or under throttle, "idle" otherwise.
const char* WantedLoop(float speed, bool accel);

// Step 8: keeps the wanted loop running.
void ChooseLoop(AudioInstance& instance, const UpdateReadings& r);

// Keeps name ("idle" or "engine") running in loopChannel: a loop that is not
// the wanted one is stopped before the new one is looked up and started at the
// base pitch of gear's index. Sets loopMode (0 when nothing runs).
void EnsureLoopPlaying(AudioInstance& instance, const char* name, int gear);

struct PitchTargets {
    float engine;
    float idle;
};
PitchTargets ComputePitchTargets(int gearIndex, float speedRatio);

// Base smoothing factor of one update: 5.5 x timeStep, clamped to 0..1.
float SmoothingFactor(float timeStep);

// What the running gear drop adds to the output pitch at now; clears the drop
// once its window has passed.
float FadeGearDrop(AudioInstance& instance, uint32_t now);

// Step 10: smooths pitch and volume and sends them to loopChannel.
void ApplyLoopPitchAndVolume(AudioInstance& instance, const UpdateReadings& r);

// Step 12: moves the loop with the vehicle.
void PlaceLoop(AudioInstance& instance, const UpdateReadings& r);

// Step 13: restarts a loop that the library reports as stopped.
void RecoverStoppedLoop(AudioInstance& instance, const UpdateReadings& r);
