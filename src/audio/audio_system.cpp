#include "audio/audio_system.h"

#include <string>

#include "audio/logo.h"
#include "audio/sound_bank.h"
#include "core/log.h"

namespace {
FMOD::System* AudioSystem = nullptr;
}  // namespace

FMOD::System* GetAudioSystem() { return AudioSystem; }

void ClearAudioSystem() { AudioSystem = nullptr; }

void InitFMOD() {
    if (AudioSystem != nullptr) return;
    Log("InitFMOD: starting...");

    FMOD::System* system = nullptr;
    const FMOD_RESULT created = FMOD_System_Create(&system, FMOD_VERSION);
    // A success without a system is no system either (r=0 then).
    if (created != FMOD_OK || system == nullptr) {
        Log("FMOD create failed r=%d", created);
        return;
    }
    FMOD_RESULT initialised = FMOD_OK;
    try {
        initialised = system->init(512, FMOD_INIT_NORMAL, nullptr);
    } catch (...) {
        // Not kept, so given back: a later start-up creates a new one.
        try {
            system->release();
        } catch (...) {
        }
        throw;
    }
    Log("FMOD init result r=%d", initialised);
    // Kept whatever init answered: later calls then report their own failures.
    AudioSystem = system;

    LoadFMODLogo();

    // Without a sound root there is no test sound: "\test.wav" alone would
    // name a file at the root of the drive.
    if (SoundRoot.empty()) return;
    FMOD::Sound* test = LoadWav(AudioSystem, SoundRoot + "\\test.wav", false);
    if (test == nullptr) return;
    FMOD::Channel* channel = nullptr;
    const FMOD_RESULT played = AudioSystem->playSound(test, nullptr, false, &channel);
    // "Played" tells the player that sound output works: only a started
    // channel may say so.
    if (played != FMOD_OK || channel == nullptr) {
        Log("InitFMOD: test.wav playSound failed r=%d", played);
        return;
    }
    Log("Played test.wav");
}
