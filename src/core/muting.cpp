#include "core/muting.h"

#include <mutex>

#include "audio/logo.h"
#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "core/log.h"
#include "platform/game_host.h"

namespace {

// A queried volume, or nothing when the library did not deliver one.
bool QueryVolume(FMOD::Channel* channel, float& volume) {
    volume = 0.0f;
    return channel->getVolume(&volume) == FMOD_OK;
}

void MuteInstance(AudioInstance& instance) {
    float answer = 0.0f;
    if (instance.loopChannel != nullptr) {
        instance.savedLoopVolume = QueryVolume(instance.loopChannel, answer) ? answer : instance.volume;
        instance.loopChannel->setVolume(0.0f);
    }
    if (instance.windChannel != nullptr) {
        instance.savedWindVolume = QueryVolume(instance.windChannel, answer) ? answer : instance.windVolume;
        try {
            instance.windChannel->setVolume(0.0f);
        } catch (...) {
        }
    }
    if (instance.overlayChannel != nullptr) {
        instance.savedOverlayVolume = QueryVolume(instance.overlayChannel, answer) ? answer : 1.0f;
        instance.overlayChannel->setVolume(0.0f);
    }
    if (instance.shiftChannel != nullptr) {
        // Shares the saved value with the backfire overlay; a failed query keeps it.
        if (QueryVolume(instance.shiftChannel, answer)) instance.savedOverlayVolume = answer;
        instance.shiftChannel->setVolume(0.0f);
    }
}

void RestoreInstance(AudioInstance& instance) {
    // A saved value of 0.0 or less means nothing was saved.
    const float overlay = instance.savedOverlayVolume > 0.0f ? instance.savedOverlayVolume : 1.0f;
    if (instance.loopChannel != nullptr) {
        instance.loopChannel->setVolume(instance.savedLoopVolume > 0.0f ? instance.savedLoopVolume : instance.volume);
    }
    if (instance.windChannel != nullptr) {
        // The wind comes back through its own fade-in, from silence.
        instance.windTarget = instance.savedWindVolume > 0.0f ? instance.savedWindVolume : instance.windVolume;
        instance.windVolume = 0.0f;
        instance.windFadeStart = GameTimeMs();
        try {
            instance.windChannel->setVolume(0.0f);
        } catch (...) {
        }
    }
    if (instance.overlayChannel != nullptr) instance.overlayChannel->setVolume(overlay);
    if (instance.shiftChannel != nullptr) instance.shiftChannel->setVolume(overlay);
}

}  // namespace

void SetAllInstancesMuted(bool mute) {
    const std::lock_guard<std::mutex> lock(AudioMutex);
    for (auto& entry : InstanceTable) {
        // A failure ends the work on this instance only.
        try {
            if (mute) {
                MuteInstance(entry.second);
            } else {
                RestoreInstance(entry.second);
            }
        } catch (...) {
        }
    }
}

void OnPauseAllSoundsHandler() {
    Log("Events::onPauseAllSounds -> muting volumes");
    try {
        SetAllInstancesMuted(true);
    } catch (...) {
    }
}

void OnMenuFrameHandler() {
    try {
        DrawFMODLogo();
        SetAllInstancesMuted(CurrentMenuPage() != -1);
    } catch (...) {
    }
}
