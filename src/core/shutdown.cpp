#include "core/shutdown.h"

#include <mutex>

#include "audio/audio_system.h"
#include "audio/sound_bank.h"
#include "core/frame_driver.h"

namespace {

// Runs during unload: a failing library call must not stop the rest.
template <typename Call>
void Quietly(Call call) {
    try {
        call();
    } catch (...) {
    }
}

}  // namespace

void ShutdownAudio() {
    try {
        const std::lock_guard<std::mutex> lock(AudioMutex);

        for (auto& entry : BankCache) {
            SoundBank* bank = entry.second;
            if (bank == nullptr) continue;
            for (auto& sound : bank->sounds) {
                FMOD::Sound* handle = sound.second;
                Quietly([handle] { handle->release(); });
            }
            delete bank;
            entry.second = nullptr;
        }
        BankCache.clear();

        for (auto& entry : InstanceTable) ReleaseAllChannels(entry.second);
        InstanceTable.clear();

        if (FMOD::System* system = GetAudioSystem()) {
            Quietly([system] { system->close(); });
            Quietly([system] { system->release(); });
            ClearAudioSystem();
        }
    } catch (...) {
    }
}
