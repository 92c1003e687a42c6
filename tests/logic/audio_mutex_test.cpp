// AudioMutex serialises the bank loader, the mute and restore of every
// instance and the shut-down: each of them waits while another thread holds
// it, and does its work once it is let go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/audio_system.h"
#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "core/muting.h"
#include "core/shutdown.h"
#include "support/plugin_fixture.h"

namespace {

class AudioMutexTest : public rtest::PluginTest {};

TEST_F(AudioMutexTest, EachHolderWaitsWhileAnotherThreadHoldsTheMutex) {
    const struct {
        const char* name;
        std::function<void()> run;
        std::function<bool()> done;  // the holder's work is visible
    } rows[] = {
        {"LoadBankForModel", [] { LoadBankForModel(411); }, [] { return BankCache.count(411) == 1; }},
        {"SetAllInstancesMuted", [] { SetAllInstancesMuted(true); },
         [] {
             const AudioInstance& instance = InstanceTable.begin()->second;
             return simaudio::InspectChannel(instance.loopChannel)->volume == 0.0f;
         }},
        {"ShutdownAudio", [] { ShutdownAudio(); }, [] { return GetAudioSystem() == nullptr; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartAudio();
        MakeBank(411, {"idle.wav"});
        // One instance with a playing loop, for the mute.
        GameVehicle* vehicle = AddVehicle(411);
        AudioInstance& instance = InstanceTable[vehicle];
        instance.vehicle = vehicle;
        instance.volume = 0.45f;
        FMOD::Sound* tone = LoadTone();
        ASSERT_NE(tone, nullptr);
        ASSERT_EQ(GetAudioSystem()->playSound(tone, nullptr, false, &instance.loopChannel), FMOD_OK);

        std::unique_lock<std::mutex> held(AudioMutex);
        std::atomic<bool> started{false};
        std::atomic<bool> returned{false};
        std::thread holder([&] {
            started = true;
            row.run();
            returned = true;
        });
        while (!started) std::this_thread::yield();
        // Long enough for a holder that does not wait to have finished; a
        // loaded machine can only make this pass wrongly, never fail wrongly.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(returned) << "ran while the mutex was held";
        held.unlock();
        holder.join();
        EXPECT_TRUE(returned);
        EXPECT_TRUE(row.done());
        TearDown();
        SetUp();
    }
}

}  // namespace
