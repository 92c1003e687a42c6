// Start-up of the one audio system.
#pragma once

#include "platform/fmod_core.h"

// Creates the audio system (once), loads the logo and plays the test sound.
void InitFMOD();

// The audio system, or null before start-up and after shut-down.
FMOD::System* GetAudioSystem();

// Clears the pointer; only the shut-down calls it, after releasing the system.
void ClearAudioSystem();
