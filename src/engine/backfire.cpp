/*
 * Decides in each update whether an exhaust pop is played. DecideBackfire takes the speed change
 * since prevSpeed, EvaluateBackfireTriggers turns it into a chance and a cool-down, and the roll
 * is held against that chance. A winning roll must still pass the gate in PlayOverlayOnceIfReady,
 * which keeps lastBackfireTime.
 */
#include "engine/backfire.h"

#include <cstdint>

#include "audio/sound_bank.h"
#include "core/log.h"
#include "engine/throttle_gear.h"

BackfireTrigger EvaluateBackfireTriggers(float wheelspin, float speedDelta, float speedRatio, uint32_t accelReleaseTime,
                                         uint32_t now) {
    const bool spin = wheelspin > kWheelspinTrigger;
    const bool liftOff = speedDelta < kLiftOffDelta && speedRatio > kLiftOffRatio;
    // Zero means no release was recorded yet. The unsigned difference survives a clock wrap: a
    // release at 0xFFFFFF00 seen at 0x100 is 512 ms old.
    const bool recent = accelReleaseTime != 0 &&
                        static_cast<uint32_t>(now - accelReleaseTime) < kRecentReleaseWindowMs &&
                        speedRatio > kRecentReleaseRatio;
    BackfireTrigger t;
    t.recentRelease = recent;
    t.holds = spin || liftOff || recent;
    if (spin) {
        t.chance = 80;
        t.cooldownMs = 300;
    } else if (liftOff) {
        t.chance = 70;
        t.cooldownMs = 600;
    } else if (recent) {
        t.chance = 30;
        t.cooldownMs = 600;
    }
    return t;
}

uint32_t VehicleIdentity(const GameVehicle* vehicle) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vehicle));
}

uint32_t BackfireRoll(uint32_t now, uint32_t identity) { return (now ^ identity) % 100u; }

void DecideBackfire(AudioInstance& instance, const UpdateReadings& r) {
    const float prev = instance.prevSpeed;
    const float delta = r.speed - prev;
    const BackfireTrigger trigger =
        EvaluateBackfireTriggers(r.wheelspin, delta, r.speedRatio, instance.accelReleaseTime, r.now);
    if (trigger.holds && instance.bank != nullptr) {
        if (FindSound(instance.bank, "backfire") == nullptr) {
            Log("Backfire missing for model=%d (folder=%s\\%d)", r.modelId, SoundRoot.c_str(), r.modelId);
        } else {
            const uint32_t roll = BackfireRoll(r.now, VehicleIdentity(instance.vehicle));
            Log("Backfire check model=%d prev=%.2f cur=%.2f delta=%.2f ratio=%.2f wheelspin=%.2f recentRel=%d "
                "roll=%d chance=%d",
                r.modelId, prev, r.speed, delta, r.speedRatio, r.wheelspin, trigger.recentRelease ? 1 : 0,
                static_cast<int>(roll), trigger.chance);
            // Rolls run from 0 to 99, so a chance of 80 wins on exactly the 80 values 0 to 79.
            if (roll < static_cast<uint32_t>(trigger.chance)) {
                PlayOverlayOnceIfReady(instance, "backfire", instance.lastBackfireTime, trigger.cooldownMs);
            }
        }
    }
    // Stored even when nothing triggered; otherwise slow losses of speed would add up over several
    // updates and pass for a lift-off.
    instance.prevSpeed = r.speed;
}
