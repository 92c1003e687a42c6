// The wind layer: a second loop that rises with speed, louder under throttle,
// faded in whenever its channel starts, moved toward its target at a limited
// rate and dropped once it is quiet and the vehicle has nearly stopped.
#pragma once

#include <cstdint>

#include "engine/audio_instance.h"
#include "engine/update_readings.h"

inline constexpr float kFullWindSpeed = 60.0f;
inline constexpr float kWindLevel = 0.75f;
inline constexpr float kWindReleasedFactor = 0.6f;
inline constexpr uint32_t kWindFadeInMs = 2500;
inline constexpr float kWindRateLimit = 0.25f;  // per time-step unit
inline constexpr float kWindStartThreshold = 0.0001f;
inline constexpr float kWindStopVolume = 0.01f;
inline constexpr float kWindStopSpeed = 0.5f;

// speed / 60 clamped to 0..1.
float WindSpeedFactor(float speed);

// 0.75 x speed factor x (1.0 under throttle, else 0.6).
float WindTargetFor(float speedFactor, bool accel);

// 1.0 without a fade start; otherwise the share of the 2500 ms fade-in that
// has passed at now, clamped to 0..1.
float WindFade(uint32_t now, uint32_t fadeStart);

// Moves current toward wanted by at most 0.25 x timeStep.
float RateLimitedWindVolume(float current, float wanted, float timeStep);

// Step 11.
void UpdateWind(AudioInstance& instance, const UpdateReadings& r);
