/*
 * Keeps the idle or engine loop of a vehicle running and shapes its sound. ChooseLoop names the
 * loop and EnsureLoopPlaying swaps it, ApplyLoopPitchAndVolume moves pitch and volume toward
 * targets taken from gear and speed, and RecoverStoppedLoop replaces a channel that ended. They
 * share loopChannel and loopMode (0 none, 1 idle, 2 engine), while the smoothed pitch and volume
 * carry over from one update to the next.
 */
#include "engine/engine_loops.h"

#include <algorithm>
#include <cstring>

#include "audio/playback.h"
#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "core/log.h"
#include "engine/channel_calls.h"

const char* WantedLoop(float speed, bool accel) { return (speed > kMovingSpeed || accel) ? "engine" : "idle"; }

void ChooseLoop(AudioInstance& instance, const UpdateReadings& r) {
    EnsureLoopPlaying(instance, WantedLoop(r.speed, r.accel), r.gear);
}

void EnsureLoopPlaying(AudioInstance& instance, const char* name, int gear) {
    if (instance.vehicle == nullptr || instance.bank == nullptr) {
        return;
    }
    const bool idle = std::strcmp(name, "idle") == 0;
    const bool engine = std::strcmp(name, "engine") == 0;
    const bool running = (instance.loopMode == 1 && idle) || (instance.loopMode == 2 && engine);
    // The mode alone is not enough: RecoverStoppedLoop can leave the slot empty with loopMode
    // still set, and the loop must then be started again here.
    if (running && instance.loopChannel != nullptr) {
        return;
    }
    // No crossfade: the old loop stops before the new one is even looked up.
    ReleaseChannel(instance.loopChannel);

    const int modelId = static_cast<int>(instance.vehicle->modelId);
    FMOD::Sound* sound = FindSound(instance.bank, name);
    if (sound == nullptr) {
        Log("EnsureLoopPlaying: missing '%s' for model=%d", name, modelId);
        instance.loopMode = 0;
        return;
    }
    const int gearIndex = GearIndex(gear);
    const float startPitch = GearBasePitch[gearIndex];
    instance.loopChannel = PlayLoop(instance.vehicle, sound, instance.volume, startPitch);
    if (instance.loopChannel == nullptr) {
        instance.loopMode = 0;
        Log("EnsureLoopPlaying: not started (possibly paused) '%s' model=%d", name, modelId);
        return;
    }
    // Smoothing goes on from the pitch the channel was started with, so the pitch of the previous
    // loop is dropped here; the volume is carried over.
    instance.pitch = startPitch;
    instance.loopMode = idle ? 1 : 2;
    Log("EnsureLoopPlaying: started '%s' model=%d gear=%d pitch=%.2f", name, modelId, gearIndex, startPitch);
}

PitchTargets ComputePitchTargets(int gearIndex, float speedRatio) {
    const float base = GearBasePitch[gearIndex];
    // Maps gears 1 to 5 onto 0 to 1, so the spread grows from 1.0 in first gear to 1.5 in fifth.
    const float t = static_cast<float>(gearIndex - 1) / 4.0f;
    const float spread = 1.0f + kEngineSpread * t;
    // Gear 3 at ratio 0.5: base 0.76, spread 1.25, rise 0.24 x 0.5 x 1.25 = 0.15, which gives
    // engine 0.91 and idle 0.79.
    const float rise = (1.0f - base) * speedRatio * spread;
    const float engine = std::clamp(rise + base, base, kPitchCeiling);
    float idle = std::clamp(rise * kIdleShare + base, base, engine);
    // Matters only in gears 1 and 2, whose bases lie below 0.7. In first gear at rest the idle
    // target becomes 0.7 while the engine target stays 0.6; that one meets the floor only when the
    // smoothed pitch is clamped.
    if (idle < kPitchFloor) {
        idle = kPitchFloor;
    }
    return {engine, idle};
}

float SmoothingFactor(float timeStep) {
    const float dt = timeStep < 0.0f ? 0.0f : timeStep;
    // A time step of 0.1 gives 0.55; from about 0.18 upward the factor is 1 and the whole gap
    // closes in one update.
    return std::clamp(kSmoothingRate * dt, 0.0f, 1.0f);
}

float FadeGearDrop(AudioInstance& instance, uint32_t now) {
    if (instance.gearDrop == 0.0f) {
        return 0.0f;
    }
    // A clock at or behind the start counts as no time passed; a plain unsigned difference would
    // be huge and end the drop at once.
    const uint32_t elapsed = now > instance.gearDropStart ? now - instance.gearDropStart : 0u;
    const float u = std::min(static_cast<float>(elapsed) / static_cast<float>(kGearDropWindowMs), 1.0f);
    const float remaining = 1.0f - u;
    // The square makes the drop fade fast at first and gently at the end: -0.234 has shrunk to
    // -0.0585 after 350 ms.
    const float added = instance.gearDrop * (remaining * remaining);
    if (u >= 1.0f) {
        instance.gearDrop = 0.0f;
        instance.gearDropStart = 0;
    }
    return added;
}

void ApplyLoopPitchAndVolume(AudioInstance& instance, const UpdateReadings& r) {
    const PitchTargets targets = ComputePitchTargets(r.gearIndex, r.speedRatio);
    if (r.accel) {
        instance.pitchMode = 1;
        instance.targetPitch = targets.engine;
    } else {
        instance.pitchMode = 2;
        instance.targetPitch = targets.idle;
    }

    const float k = SmoothingFactor(r.timeStep);
    // At most the whole gap: a larger factor would step past the target and
    // make the pitch alternate around it from frame to frame (a flutter).
    const float kp = std::min(k * (instance.pitchMode == 1 ? kPitchRateAccel : kPitchRateCoast), 1.0f);
    instance.pitch =
        std::clamp((instance.targetPitch - instance.pitch) * kp + instance.pitch, kPitchFloor, kPitchCeiling);

    // The drop goes to the channel only; the smoothed pitch never carries it.
    const float output = instance.pitch + FadeGearDrop(instance, r.now);
    // Not clamped again, so during a gear drop the channel may go below kPitchFloor.
    SetChannelPitch(instance.loopChannel, output);

    const float volumeTarget = r.speedRatio * kVolumeSpan + kVolumeFloor;
    // Targets run from 0.45 at rest to 1.0 at full ratio; with k at most 1 the volume cannot
    // overshoot them.
    instance.volume = (volumeTarget - instance.volume) * k + instance.volume;
    SetChannelVolume(instance.loopChannel, instance.volume);
}

void PlaceLoop(AudioInstance& instance, const UpdateReadings& r) {
    SetChannel3D(instance.loopChannel, r.position, r.velocity);
}

void RecoverStoppedLoop(AudioInstance& instance, const UpdateReadings& r) {
    bool playing = true;
    const FMOD_RESULT result = QueryChannelPlaying(instance.loopChannel, playing);
    // The library never answers "not playing" for a channel that ended or
    // was stopped: it answers INVALID_HANDLE while the slot is free and
    // CHANNEL_STOLEN once another channel has it. Those count as stopped too;
    // any other error leaves the channel alone.
    const bool stopped =
        result == FMOD_OK ? !playing : result == FMOD_ERR_INVALID_HANDLE || result == FMOD_ERR_CHANNEL_STOLEN;
    if (!stopped) {
        return;
    }
    Log("Loop died; restarting loop for model=%d mode=%d", r.modelId, instance.loopMode);
    const char* name = instance.loopMode == 1 ? "idle" : "engine";
    ReleaseChannel(instance.loopChannel);
    // The slot stays empty and loopMode is kept, so a later EnsureLoopPlaying finds no channel and
    // starts the loop, at the gear's base pitch.
    if (IsUserPaused()) {
        return;
    }
    if (FMOD::Sound* sound = FindSound(instance.bank, name)) {
        // Restarts at the current smoothed volume and pitch, not at the base pitch, so the loop
        // resumes near where it broke off.
        instance.loopChannel = PlayLoop(instance.vehicle, sound, instance.volume, instance.pitch);
    }
}
