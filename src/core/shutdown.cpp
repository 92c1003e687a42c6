#include "core/shutdown.h"

#include <mutex>

#include "audio/audio_system.h"
#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "core/log.h"
#include "platform/process_exit.h"

namespace {

// Runs during unload: a failing library call must not stop the rest.
template <typename Call>
void Quietly(Call call) {
    try {
        call();
    } catch (...) {
    }
}

// The process is ending: the audio library's threads are gone and any call
// into it may wait for them forever. Forget its objects without a call; the
// operating system takes back the memory, the threads and the device.
void LeaveToTheSystem() {
    Log("ShutdownAudio: process exiting, FMOD left to the system");
    // A holder of the lock can only be a thread that the exit has ended
    // midway: then its tables are not ours to walk, and waiting would never end.
    std::unique_lock<std::mutex> lock(AudioMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (auto& entry : BankCache) delete entry.second;
    BankCache.clear();
    InstanceTable.clear();
    ClearAudioSystem();
}

}  // namespace

void ShutdownAudio() {
    try {
        if (ProcessExiting()) {
            LeaveToTheSystem();
            return;
        }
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
