// The release of everything at unload, and its order.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio/audio_system.h"
#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "core/muting.h"
#include "core/shutdown.h"
#include "host/process_exit.h"
#include "support/plugin_fixture.h"

namespace {

class ShutdownTest : public rtest::PluginTest {
protected:
    FMOD::Channel* Channel(FMOD::Sound* sound) {
        FMOD::Channel* channel = nullptr;
        EXPECT_EQ(GetAudioSystem()->playSound(sound, nullptr, false, &channel), FMOD_OK);
        return channel;
    }
};

TEST_F(ShutdownTest, SoundsGoFirstThenChannelsThenTheSystemAndNothingIsLeft) {
    rtest::WriteWav(SoundRootDir() / "test.wav");
    StartAudio();
    MakeBank(411, {"idle.wav", "engine.wav", "backfire.wav"});
    MakeBank(500, {"wind.wav"});
    MakeBank(510, {});  // an empty bank
    SoundBank* a = LoadBankForModel(411);
    SoundBank* b = LoadBankForModel(500);
    ASSERT_NE(LoadBankForModel(510), nullptr);
    ASSERT_EQ(LoadBankForModel(600), nullptr);  // no folder: a null entry
    ASSERT_TRUE(a && b);

    // Sounds in ascending model id, each bank's in ascending key order.
    std::vector<int> releaseOrder;
    for (SoundBank* bank : {a, b}) {
        for (const auto& entry : bank->sounds) releaseOrder.push_back(simaudio::SoundId(entry.second));
    }
    // Two instances with channels, one without; stops in key order, slot by slot.
    GameVehicle* v1 = AddVehicle(411, false);
    GameVehicle* v2 = AddVehicle(500, false);
    GameVehicle* v3 = AddVehicle(510, false);
    InstanceTable[v1].vehicle = v1;
    InstanceTable[v2].vehicle = v2;
    InstanceTable[v3].vehicle = v3;
    InstanceTable[v1].loopChannel = Channel(a->sounds.at("idle"));
    InstanceTable[v1].overlayChannel = Channel(a->sounds.at("backfire"));
    InstanceTable[v2].loopChannel = Channel(a->sounds.at("engine"));
    InstanceTable[v2].windChannel = Channel(b->sounds.at("wind"));
    std::vector<int> stopOrder;
    for (auto& entry : InstanceTable) {
        for (FMOD::Channel* channel : {entry.second.loopChannel, entry.second.spareChannel, entry.second.overlayChannel,
                                       entry.second.shiftChannel, entry.second.windChannel}) {
            if (channel != nullptr) stopOrder.push_back(simaudio::ChannelId(channel));
        }
    }
    const int systemId = simaudio::SystemId(GetAudioSystem());
    const std::size_t mark = JournalSize();
    const std::size_t lines = rtest::LogLineCount();

    ShutdownAudio();

    std::vector<std::pair<std::string, int>> calls;
    for (std::size_t i = mark; i < simaudio::Journal().size(); ++i) {
        calls.emplace_back(simaudio::Journal()[i].call, simaudio::Journal()[i].objectId);
    }
    std::vector<std::pair<std::string, int>> expected;
    for (int id : releaseOrder) expected.emplace_back("Sound::release", id);
    for (int id : stopOrder) expected.emplace_back("ChannelControl::stop", id);
    expected.emplace_back("System::close", systemId);
    expected.emplace_back("System::release", systemId);
    EXPECT_EQ(calls, expected);

    EXPECT_EQ(GetAudioSystem(), nullptr);
    EXPECT_TRUE(BankCache.empty());
    EXPECT_TRUE(InstanceTable.empty());
    // The test sound and its channel were never the plugin's to release: they go with the system.
    EXPECT_EQ(simaudio::LiveSystems(), 0);
    EXPECT_EQ(simaudio::LiveSounds(), 0);
    EXPECT_EQ(simaudio::LiveChannels(), 0);
    EXPECT_EQ(rtest::LogLineCount(), lines);  // it logs nothing itself
    EXPECT_TRUE(AudioMutex.try_lock());
    AudioMutex.unlock();
}

TEST_F(ShutdownTest, WithoutAStartUpItMakesNoAudioCall) {
    MakeBank(411, {"idle.wav"});
    ASSERT_EQ(LoadBankForModel(600), nullptr);  // a cached null, made without a system
    GameVehicle* vehicle = AddVehicle(411);
    InstanceTable[vehicle].vehicle = vehicle;

    ShutdownAudio();
    EXPECT_TRUE(simaudio::Journal().empty());
    EXPECT_TRUE(BankCache.empty());
    EXPECT_TRUE(InstanceTable.empty());
    EXPECT_EQ(GetAudioSystem(), nullptr);
}

TEST_F(ShutdownTest, AfterShutDownTheHandlersFindNothingToDo) {
    StartAudio();
    AddVehicle(411);
    OnProcess();
    ShutdownAudio();
    const std::size_t mark = JournalSize();
    OnProcess();
    SetAllInstancesMuted(true);
    EXPECT_EQ(JournalSize(), mark);
    EXPECT_TRUE(InstanceTable.empty());
}

// While the process exits, the library's threads are gone: no call at all,
// one line saying so, and the plugin's own records forgotten. A lock still
// held then belongs to a thread the exit ended midway: it is not waited for.
TEST_F(ShutdownTest, WhileTheProcessExitsNoAudioCallIsMadeAndNothingWaits) {
    struct Row {
        const char* name;
        bool lockHeldByAnEndedThread;
    };
    const Row rows[] = {{"lock_free", false}, {"lock_held", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartAudio();
        MakeBank(411, {"idle.wav", "engine.wav"});
        SoundBank* bank = LoadBankForModel(411);
        ASSERT_NE(bank, nullptr);
        ASSERT_EQ(LoadBankForModel(600), nullptr);
        GameVehicle* vehicle = AddVehicle(411, false);
        InstanceTable[vehicle].vehicle = vehicle;
        InstanceTable[vehicle].loopChannel = Channel(bank->sounds.at("idle"));

        // The holder stays blocked until the check is over, as a thread
        // stopped by the exit would.
        std::mutex gate;
        std::condition_variable changed;
        bool holding = false, release = false;
        std::thread holder;
        if (row.lockHeldByAnEndedThread) {
            holder = std::thread([&] {
                const std::lock_guard<std::mutex> held(AudioMutex);
                std::unique_lock<std::mutex> g(gate);
                holding = true;
                changed.notify_all();
                changed.wait(g, [&] { return release; });
            });
            std::unique_lock<std::mutex> g(gate);
            changed.wait(g, [&] { return holding; });
        }

        const std::size_t mark = JournalSize();
        const std::size_t lines = rtest::LogLineCount();
        const int liveSystems = simaudio::LiveSystems();
        simhost::SetProcessExiting(true);
        ShutdownAudio();
        simhost::SetProcessExiting(false);

        EXPECT_EQ(JournalSize(), mark) << "no call into the audio library";
        EXPECT_EQ(rtest::LogMessagesFrom(lines),
                  std::vector<std::string>{"ShutdownAudio: process exiting, FMOD left to the system"});
        if (row.lockHeldByAnEndedThread) {
            // The tables are the holder's: left as they were.
            EXPECT_EQ(BankCache.size(), 2u);
            EXPECT_EQ(InstanceTable.size(), 1u);
            {
                const std::lock_guard<std::mutex> g(gate);
                release = true;
            }
            changed.notify_all();
            holder.join();
            BankCache.clear();
            delete bank;
            InstanceTable.clear();
        } else {
            EXPECT_TRUE(BankCache.empty());
            EXPECT_TRUE(InstanceTable.empty());
            EXPECT_EQ(GetAudioSystem(), nullptr);
        }
        EXPECT_EQ(simaudio::LiveSystems(), liveSystems) << "the system is left to the process's end";
        EXPECT_TRUE(AudioMutex.try_lock());
        AudioMutex.unlock();
    }
}

}  // namespace
