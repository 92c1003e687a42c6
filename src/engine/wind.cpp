/*
 * Drives a looping wind sound from speed and throttle. Each update computes a target, scales it by
 * the fade-in, moves the stored volume toward the result and sends that volume to the channel.
 * Volume and fade start persist in the instance between updates.
 */
#include "engine/wind.h"

#include <algorithm>

#include "audio/playback.h"
#include "audio/sound_bank.h"
#include "core/log.h"
#include "engine/channel_calls.h"

float WindSpeedFactor(float speed) { return std::clamp(speed / kFullWindSpeed, 0.0f, 1.0f); }

// At speed 30 the factor is 0.5, giving 0.375 under throttle and 0.225 without.
float WindTargetFor(float speedFactor, bool accel) {
    return kWindLevel * speedFactor * (accel ? 1.0f : kWindReleasedFactor);
}

float WindFade(uint32_t now, uint32_t fadeStart) {
    if (fadeStart == 0) {
        return 1.0f;
    }
    // A start later than now counts as no time passed, because the unsigned difference would
    // otherwise be huge. Start 1000 and now 2250 give 0.5.
    const uint32_t elapsed = now > fadeStart ? now - fadeStart : 0u;
    return std::clamp(static_cast<float>(elapsed) / static_cast<float>(kWindFadeInMs), 0.0f, 1.0f);
}

float RateLimitedWindVolume(float current, float wanted, float timeStep) {
    const float dt = timeStep < 0.0f ? 0.0f : timeStep;
    // From 0.1 toward 0.75 with a step of 0.2 the limit is 0.05, so the result is 0.15.
    const float limit = kWindRateLimit * dt;
    float change = wanted - current;
    if (change > limit) {
        change = limit;
    } else if (change < -limit) {
        change = -limit;
    }
    return current + change;
}

void UpdateWind(AudioInstance& instance, const UpdateReadings& r) {
    if (instance.bank == nullptr) {
        return;
    }
    FMOD::Sound* sound = FindSound(instance.bank, "wind");
    if (sound == nullptr) {
        return;
    }
    const float speedFactor = WindSpeedFactor(r.speed);
    instance.windTarget = WindTargetFor(speedFactor, r.accel);

    if (instance.windChannel == nullptr) {
        instance.windChannel = PlayLoop(instance.vehicle, sound, 0.0f, 1.0f);
        // The fade clock starts only once a channel exists; after a failed start the next update
        // tries again.
        if (instance.windChannel != nullptr) {
            SetChannelVolume(instance.windChannel, 0.0f);
            instance.windFadeStart = r.now;
        }
    }
    if (instance.windChannel != nullptr && instance.windFadeStart == 0 && instance.windVolume <= kWindStartThreshold) {
        instance.windFadeStart = r.now;
    }

    const float fade = WindFade(r.now, instance.windFadeStart);
    const float wanted = instance.windTarget * fade;
    instance.windVolume = RateLimitedWindVolume(instance.windVolume, wanted, r.timeStep);

    Log("WIND: model=%d speed=%.2f speedF=%.3f target=%.3f fade=%.3f want=%.3f cur=%.3f accel=%d ch=%p", r.modelId,
        r.speed, speedFactor, instance.windTarget, fade, wanted, instance.windVolume, r.accel ? 1 : 0,
        static_cast<void*>(instance.windChannel));

    if (instance.windChannel != nullptr) {
        SetChannelVolume(instance.windChannel, instance.windVolume);
        SetChannel3D(instance.windChannel, r.position, r.velocity);
    }
    // Held throttle keeps the loop even at a standstill. Below speed 0.5 the released target is
    // under 0.00375, so the volume can sink past the 0.01 stop level.
    if (instance.windChannel != nullptr && instance.windVolume < kWindStopVolume && !r.accel &&
        r.speed < kWindStopSpeed) {
        ReleaseChannel(instance.windChannel);
        instance.windVolume = 0.0f;
        instance.windTarget = 0.0f;
        // Zero means no fade is running, so the next start sets a new one.
        instance.windFadeStart = 0;
    }
}
