/*
 * Puts a vehicle's engine audio record into a fixed state, then stops the sound in each of its
 * slots and empties the slot, logging the values found beforehand.
 */
#include "platform/vehicle_audio_mute.h"

#include "core/log.h"
#include "platform/game_host.h"

namespace {

// An exception from the stop is swallowed, so the slot is emptied regardless and the remaining
// slots still get their turn.
void StopAndClear(GameSoundSlot& slot) {
    if (slot.sound == nullptr) return;
    try {
        StopGameSound(slot.sound);
    } catch (...) {
    }
    slot.sound = nullptr;
}

}  // namespace

void MuteGameVehicleAudio(GameVehicle* vehicle) {
    if (vehicle == nullptr) return;
    GameVehicleAudio& audio = vehicle->audio;
    const int model = vehicle->modelId;
    Log("MuteGameVehicleAudio: model=%d engineState=%d accelBank=%d decelBank=%d", model,
        static_cast<int>(audio.engineState), static_cast<int>(audio.accelBank), static_cast<int>(audio.decelBank));

    audio.engineState = 5;
    audio.engineFlag = 1;
    audio.accelBank = -1;
    audio.decelBank = -1;
    audio.extraBank = -1;

    for (GameSoundSlot& slot : audio.soundSlots) StopAndClear(slot);
    StopAndClear(audio.extraSoundSlot);

    Log("MuteGameVehicleAudio: done model=%d", model);
}
