// Sound banks: the WAV files of one vehicle model, loaded once and cached.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/fmod_core.h"

// The sound root: the plugin's folder followed by "rskt" (no separator after).
extern std::string SoundRoot;

struct SoundBank {
    // Transparent, so that a lookup by name builds no string.
    std::map<std::string, FMOD::Sound*, std::less<>> sounds;
};

// Model id to bank; a null bank is the cached answer "no folder for this model".
using BankMap = std::map<int, SoundBank*>;
extern BankMap BankCache;

// Held by LoadBankForModel, SetAllInstancesMuted and ShutdownAudio. Not recursive.
extern std::mutex AudioMutex;

struct BankFileName {
    const char* fileName;
    const char* key;
    bool loop;
};
inline constexpr BankFileName BankFileNames[] = {
    {"idle.wav", "idle", true},        {"engine.wav", "engine", true},    {"wind.wav", "wind", true},
    {"shiftup.wav", "shiftup", false}, {"shiftdn.wav", "shiftdn", false}, {"backfire.wav", "backfire", false},
};

// Loads one file as a fully decoded sample; the caller owns the sound. Null on failure.
FMOD::Sound* LoadWav(FMOD::System* system, const std::string& path, bool loop);

// The model's bank, or null (no folder, or no audio system yet). May throw a
// file-system error other than a missing path.
SoundBank* LoadBankForModel(int modelId);

// The sound under key in bank, or null.
FMOD::Sound* FindSound(const SoundBank* bank, const char* key);
