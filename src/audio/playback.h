// The two functions that start every channel of the engine model.
#pragma once

#include "platform/fmod_core.h"
#include "platform/game_layout.h"

// Starts a loop at the vehicle; null when nothing was started.
FMOD::Channel* PlayLoop(GameVehicle* vehicle, FMOD::Sound* sound, float volume, float pitch);

// Starts a one-shot at the vehicle (pitch before volume); null when nothing was started.
FMOD::Channel* PlayOneShot(GameVehicle* vehicle, FMOD::Sound* sound, float pitch, float volume);
