/*
 * Advances one vehicle's audio by a frame and frees its channels. UpdateInstance takes the
 * readings once, then passes them with the shared AudioInstance through every step. Bank, gear,
 * backfire and loop choice come first; pitch, wind and position follow only when a loop runs.
 */
#include "engine/audio_instance.h"

#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "engine/backfire.h"
#include "engine/engine_loops.h"
#include "engine/throttle_gear.h"
#include "engine/update_readings.h"
#include "engine/wind.h"
#include "platform/vehicle_audio_mute.h"

void ReleaseChannel(FMOD::Channel*& slot) {
    if (slot == nullptr) {
        return;
    }
    try {
        slot->stop();
    } catch (...) {
    }
    // Cleared even when stop throws, so no later step uses the old handle.
    slot = nullptr;
}

void ReleaseAllChannels(AudioInstance& instance) {
    ReleaseChannel(instance.loopChannel);
    ReleaseChannel(instance.spareChannel);
    ReleaseChannel(instance.overlayChannel);
    ReleaseChannel(instance.shiftChannel);
    ReleaseChannel(instance.windChannel);
}

namespace {

void SilenceIneligible(AudioInstance& instance) {
    ReleaseAllChannels(instance);
    // With mode 0 and an empty slot, EnsureLoopPlaying starts afresh once the vehicle is eligible
    // again.
    instance.loopMode = 0;
}

// Looked up every update until the model has a bank; the game's own engine
// sound is silenced once, when the bank first appears. May throw (file system).
void BindBank(AudioInstance& instance, const UpdateReadings& r) {
    if (instance.bank != nullptr) {
        return;
    }
    instance.bank = LoadBankForModel(r.modelId);
    if (instance.bank != nullptr && !instance.gameAudioMuted) {
        MuteGameVehicleAudio(instance.vehicle);
        instance.gameAudioMuted = true;
    }
}

}  // namespace

void UpdateInstance(AudioInstance& instance) {
    if (instance.vehicle == nullptr) {
        return;
    }
    if (!IsVehicleEligible(instance.vehicle)) {
        SilenceIneligible(instance);
        return;
    }
    UpdateReadings r = ReadVehicle(instance.vehicle);
    // Must precede ChooseLoop and ApplyLoopPitchAndVolume, which read r.accel.
    r.accel = DetectThrottle(instance, r);
    BindBank(instance, r);
    TrackGear(instance, r);
    DecideBackfire(instance, r);
    ChooseLoop(instance, r);
    if (instance.loopChannel == nullptr || instance.loopMode == 0) {
        return;
    }
    ApplyLoopPitchAndVolume(instance, r);
    UpdateWind(instance, r);
    PlaceLoop(instance, r);
    // Last, because it may empty loopChannel, which the steps above use unchecked.
    RecoverStoppedLoop(instance, r);
}
