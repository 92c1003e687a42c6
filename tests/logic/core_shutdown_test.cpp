// The release of everything at unload, and its order.
#include <gtest/gtest.h>

#include <mutex>

#include "audio/audio_system.h"
#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "core/muting.h"
#include "core/shutdown.h"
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
        for (FMOD::Channel* channel : {entry.second.loopChannel, entry.second.spareChannel,
                                       entry.second.overlayChannel, entry.second.shiftChannel,
                                       entry.second.windChannel}) {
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

}  // namespace
