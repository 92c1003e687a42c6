// Ground for the engine sound model's tests: audio started, a sound bank for
// one model, the player's vehicle of that model and an instance as the frame
// driver creates it, updated directly at chosen clock values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/sound_bank.h"
#include "engine/audio_instance.h"
#include "support/plugin_fixture.h"

namespace enginetest {

inline constexpr uint16_t kModel = 411;

inline std::string PointerText(const void* pointer) {
    char text[64];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

class EngineTest : public rtest::PluginTest {
protected:
    // Audio, a bank folder for kModel holding files, and the player's vehicle.
    void Start(std::initializer_list<const char*> files) {
        StartAudio();
        MakeBank(kModel, files);
        AddCar();
    }
    // The player's vehicle of kModel and its fresh instance (no audio started).
    void AddCar() {
        car = AddVehicle(kModel);
        inst = AudioInstance{};
        inst.vehicle = car;
        inst.volume = 0.45f;
        World().frameTimeStep = 1.0f;
    }

    // Gear, speed, and the same shift-up speed in every entry of the table.
    void Drive(uint8_t gear, float speed, float shiftUpSpeed = 10.0f) {
        World().SetCurrentGear(car, gear);
        World().SetTransmissionSpeed(car, speed);
        for (int i = 0; i < kGameGearEntryCount; ++i) World().SetGearShiftUpSpeed(car, i, shiftUpSpeed);
    }
    void Throttle(float pedal) { World().SetThrottle(car, pedal); }

    void UpdateAt(uint32_t now) {
        World().SetClock(now);
        UpdateInstance(inst);
    }

    // Log lines from here on: std::size_t mark = Mark(); ... Since(mark).
    std::size_t Mark() const { return rtest::LogLineCount(); }
    std::vector<std::string> Since(std::size_t mark) const { return rtest::LogMessagesFrom(mark); }

    int SoundIdOf(const char* key) const {
        FMOD::Sound* sound = FindSound(inst.bank, key);
        return sound != nullptr ? simaudio::SoundId(sound) : 0;
    }
    // The sound a live channel plays (0 for none).
    static int SoundOf(const FMOD::Channel* channel) {
        const auto state = simaudio::InspectChannel(channel);
        return state ? state->soundId : 0;
    }
    static bool Live(const FMOD::Channel* channel) { return simaudio::InspectChannel(channel).has_value(); }

    // playSound calls on the sound under key since the journal mark.
    int PlaysOf(const char* key, std::size_t from = 0) const {
        int count = 0;
        for (const auto& entry : rtest::JournalEntries("System::playSound", from)) {
            if (rtest::JournalArg(entry, "sound") == std::to_string(SoundIdOf(key))) ++count;
        }
        return count;
    }

    GameVehicle* car = nullptr;
    AudioInstance inst;
};

}  // namespace enginetest
