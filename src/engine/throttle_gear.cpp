/*
 * Turns throttle and gear readings into instance state and one-shot sounds. DetectThrottle stamps
 * accelReleaseTime, which the backfire triggers read, and TrackGear sets the pitch and gearDrop
 * that ApplyLoopPitchAndVolume goes on to smooth and fade. PlayOverlayOnceIfReady gates the shift
 * sounds and the backfire alike, each caller passing its own stamp.
 */
#include "engine/throttle_gear.h"

#include <cstring>

#include "audio/playback.h"
#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "core/log.h"
#include "platform/game_host.h"

bool ThrottleHeld(const UpdateReadings& r) {
    const bool pad = r.padRead && r.padAccelerate > kPadAccelThreshold;
    const bool pedal = r.gasPedal > kGasPedalThreshold;
    return pad || pedal;
}

bool DetectThrottle(AudioInstance& instance, const UpdateReadings& r) {
    const bool accel = ThrottleHeld(r);
    if (accel && !instance.accelerating) {
        instance.accelerating = true;
        Log("UpdateInstance: accel started model=%d", r.modelId);
    } else if (!accel && instance.accelerating) {
        instance.accelerating = false;
        instance.accelReleaseTime = r.now;
        Log("UpdateInstance: accel released model=%d at t=%u", r.modelId, r.now);
    }
    return accel;
}

float GearChangeDrop(int gearIndex) {
    // First gear gives a drop of -0.18 and fifth gear 1.6 x -0.18 = -0.288.
    const float f = static_cast<float>(gearIndex - 1) / 4.0f;
    return (f * kGearDropGrowth + 1.0f) * kGearDropBase;
}

void TrackGear(AudioInstance& instance, const UpdateReadings& r) {
    // The first gear seen is adopted silently, so a new instance plays no shift sound.
    if (instance.lastGear == kNoGearSeen) {
        instance.lastGear = r.gear;
    }
    if (r.gear == instance.lastGear) {
        return;
    }
    const int old = instance.lastGear;
    // Compares the raw gears: a change from 5 to 6 still counts, though gearIndex stays 5.
    if (r.gear > old) {
        PlayOverlayOnceIfReady(instance, "shiftup", instance.lastShiftUpTime, kShiftOverlayCooldownMs);
    } else {
        PlayOverlayOnceIfReady(instance, "shiftdn", instance.lastShiftDownTime, kShiftOverlayCooldownMs);
    }

    const float drop = GearChangeDrop(r.gearIndex);
    instance.gearDrop = drop;
    instance.gearDropStart = r.now;

    const float base = GearBasePitch[r.gearIndex];
    // Entering gear 2 at pitch 1.0 gives 0.32 x 0.15 + 0.68 = 0.728.
    instance.pitch = (instance.pitch - base) * kStartPitchKeep + base;
    instance.targetPitch = instance.pitch;
    instance.lastGear = r.gear;
    Log("Gear change: model=%d old=%d new=%d drop=%.3f startPitch=%.2f", r.modelId, old, r.gear, drop, instance.pitch);
}

void PlayOverlayOnceIfReady(AudioInstance& instance, const char* name, uint32_t& stamp, uint32_t cooldownMs) {
    if (instance.vehicle == nullptr || instance.bank == nullptr) {
        return;
    }
    const uint32_t now = GameTimeMs();
    // Unsigned subtraction keeps the age right across a clock wrap.
    if (static_cast<uint32_t>(now - stamp) < cooldownMs) {
        return;
    }
    FMOD::Sound* sound = FindSound(instance.bank, name);
    if (sound == nullptr) {
        return;
    }
    // Leaves before the stamp is set, so an attempt during pause does not start the cool-down.
    if (IsUserPaused()) {
        return;
    }
    FMOD::Channel* channel = PlayOneShot(instance.vehicle, sound, 1.0f, 1.0f);
    // Stamped whether or not the library gave a channel; a refused start is
    // logged by PlayOneShot and must not be reported as played.
    stamp = now;
    // The slot keeps its earlier channel when no new one was given.
    if (channel == nullptr) return;
    const bool shift = std::strcmp(name, "shiftup") == 0 || std::strcmp(name, "shiftdn") == 0;
    (shift ? instance.shiftChannel : instance.overlayChannel) = channel;
    Log("PlayOverlayOnceIfReady: played '%s' for model=%d", name, static_cast<int>(instance.vehicle->modelId));
}
