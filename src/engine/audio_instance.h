// The per-vehicle audio state and its once-per-frame update.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/fmod_core.h"
#include "platform/game_layout.h"

struct SoundBank;

// No gear seen yet.
inline constexpr int32_t kNoGearSeen = std::numeric_limits<int32_t>::min();

// Members in the order of the record; the three reserved members that no
// operation reads or writes are left out.
struct AudioInstance {
    GameVehicle* vehicle = nullptr;
    FMOD::Channel* loopChannel = nullptr;
    FMOD::Channel* spareChannel = nullptr;  // reserved slot: never filled, released with the others
    FMOD::Channel* overlayChannel = nullptr;
    FMOD::Channel* shiftChannel = nullptr;
    FMOD::Channel* windChannel = nullptr;
    float windVolume = 0.0f;
    float windTarget = 0.0f;
    float savedLoopVolume = 0.0f;
    float savedWindVolume = 0.0f;
    float savedOverlayVolume = 0.0f;
    int32_t lastGear = kNoGearSeen;
    float prevSpeed = 0.0f;
    float pitch = 1.0f;
    float volume = 0.0f;
    SoundBank* bank = nullptr;
    bool gameAudioMuted = false;
    int32_t pitchMode = 0;
    float targetPitch = 1.0f;
    float gearDrop = 0.0f;
    uint32_t gearDropStart = 0;
    int32_t loopMode = 0;
    bool accelerating = false;
    uint32_t accelReleaseTime = 0;
    uint32_t lastShiftUpTime = 0;
    uint32_t lastShiftDownTime = 0;
    uint32_t lastBackfireTime = 0;
    uint32_t windFadeStart = 0;

    // Not part of the sound model: the model id read when the frame driver
    // created the instance, so that a vehicle the game has already freed can
    // be named in the log without reading it.
    int32_t createdModelId = -1;
};

// Base loop pitch by gear index (entry 0 is never selected).
inline constexpr float GearBasePitch[6] = {1.0f, 0.6f, 0.68f, 0.76f, 0.84f, 0.92f};

// Stops the channel in slot (if any; result and exceptions ignored) and clears the slot.
void ReleaseChannel(FMOD::Channel*& slot);
// Releases all five channel slots of the instance, loop first, wind last.
void ReleaseAllChannels(AudioInstance& instance);

// Advances one instance by one game frame.
void UpdateInstance(AudioInstance& instance);
