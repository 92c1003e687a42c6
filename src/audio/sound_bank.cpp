#include "audio/sound_bank.h"

#include <string_view>

#include <cstring>
#include <filesystem>
#include <memory>

#include "audio/audio_system.h"
#include "core/log.h"
#include "platform/game_host.h"

std::mutex AudioMutex;

namespace {

bool LoadedOk(FMOD_RESULT result, const FMOD::Sound* sound) { return result == FMOD_OK && sound != nullptr; }

// Gives back the sounds of a bank that will not be cached.
void ReleaseSounds(SoundBank& bank) {
    for (auto& entry : bank.sounds) {
        try {
            entry.second->release();
        } catch (...) {
        }
    }
    bank.sounds.clear();
}

}  // namespace

FMOD::Sound* LoadWav(FMOD::System* system, const std::string& path, bool loop) {
    if (system == nullptr) return nullptr;

    FMOD::Sound* sound = nullptr;
    FMOD_RESULT result = system->createSound(path.c_str(), FMOD_3D | FMOD_CREATESAMPLE, nullptr, &sound);
    if (!LoadedOk(result, sound)) {
        Log("LoadWav: createSound failed %s r=%d -> fallback", path.c_str(), result);
        // The sample bit alone: the library's default, two-dimensional.
        sound = nullptr;
        result = system->createSound(path.c_str(), FMOD_CREATESAMPLE, nullptr, &sound);
        if (!LoadedOk(result, sound)) {
            Log("LoadWav fallback failed %s r=%d", path.c_str(), result);
            return nullptr;
        }
    }

    // The caller never sees a sound that left here by an exception, so it
    // is given back before the exception goes on.
    try {
        if (loop) {
            sound->setMode(FMOD_LOOP_NORMAL);
            sound->setLoopCount(-1);
        } else {
            sound->setMode(FMOD_LOOP_OFF);
            sound->setLoopCount(0);
        }
    } catch (...) {
        try {
            sound->release();
        } catch (...) {
        }
        throw;
    }
    Log("LoadWav: loaded %s loop=%d", path.c_str(), loop ? 1 : 0);
    return sound;
}

SoundBank* LoadBankForModel(int modelId) {
    const std::lock_guard<std::mutex> lock(AudioMutex);

    const auto cached = BankCache.find(modelId);
    if (cached != BankCache.end()) return cached->second;

    const std::string folder = SoundRoot + "\\" + std::to_string(modelId);
    Log("LoadBankForModel: modelId=%d folder=%s", modelId, folder.c_str());

    // Without a sound root the folder would be "\<id>", at the root of the
    // drive: that is no bank folder of ours. The status call throws on a
    // file-system error other than a missing path.
    if (SoundRoot.empty() || !std::filesystem::is_directory(std::filesystem::status(HostPath(folder)))) {
        Log("LoadBankForModel: folder not found %s", folder.c_str());
        BankCache[modelId] = nullptr;
        return nullptr;
    }

    // Asked again once the system exists.
    FMOD::System* system = GetAudioSystem();
    if (system == nullptr) return nullptr;

    auto bank = std::make_unique<SoundBank>();
    try {
        for (const BankFileName& file : BankFileNames) {
            const std::string path = folder + "\\" + file.fileName;
            if (!std::filesystem::exists(HostPath(path))) continue;
            FMOD::Sound* sound = LoadWav(system, path, file.loop);
            if (sound == nullptr) continue;
            if (std::strcmp(file.fileName, "wind.wav") == 0) {
                // The wind is never placed in 3D, however it loaded.
                try {
                    sound->setMode(FMOD_LOOP_NORMAL | FMOD_2D);
                    sound->setLoopCount(-1);
                } catch (...) {
                }
            }
            bank->sounds[file.key] = sound;
        }
    } catch (...) {
        // Nothing is cached, so the next call loads the folder anew.
        ReleaseSounds(*bank);
        throw;
    }

    SoundBank* stored = bank.release();
    BankCache[modelId] = stored;
    Log("LoadBankForModel: finished modelId=%d sounds=%d", modelId, static_cast<int>(stored->sounds.size()));
    return stored;
}

FMOD::Sound* FindSound(const SoundBank* bank, const char* key) {
    if (bank == nullptr || key == nullptr) return nullptr;
    const auto entry = bank->sounds.find(std::string_view(key));
    return entry != bank->sounds.end() ? entry->second : nullptr;
}
