// The plugin object: its log lines, the wiring of the four handlers, and the
// guards that keep exceptions out of the game.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/audio_system.h"
#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "core/log.h"
#include "core/plugin.h"
#include "support/plugin_fixture.h"

namespace {

using rtest::CountMessages;
using rtest::CountMessagesStartingWith;
using rtest::LogMessages;

class PluginObjectTest : public rtest::PluginTest {};

TEST_F(PluginObjectTest, LoadAndUnloadWithoutEventsWritesThreeLinesAndMakesNoAudioCall) {
    rtest::WriteFile(kLogFileName, "old session\r\n");
    {
        RuskeltPlugin plugin;
        EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                                     "Log started", "RuskeltPlugin constructed (menu/pause handlers attached)"}));
    }
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)",
                                        "RuskeltPlugin destructed"}));
    EXPECT_EQ(GetAudioSystem(), nullptr);
    EXPECT_TRUE(simaudio::Journal().empty());
}

TEST_F(PluginObjectTest, EachHandlerSitsInItsEventsList) {
    RuskeltPlugin plugin;
    EXPECT_EQ(Events::onStartup.after.Size(), 1u);
    EXPECT_EQ(Events::onFrame.after.Size(), 1u);
    EXPECT_EQ(Events::onPauseAllSounds.before.Size(), 1u);
    EXPECT_EQ(Events::onMenuFrame.after.Size(), 1u);
    EXPECT_TRUE(Events::onStartup.before.Empty());
    EXPECT_TRUE(Events::onFrame.before.Empty());
    EXPECT_TRUE(Events::onPauseAllSounds.after.Empty());
    EXPECT_TRUE(Events::onMenuFrame.before.Empty());
    for (const Events::HostEvent* event :
         {&Events::onStartup, &Events::onFrame, &Events::onPauseAllSounds, &Events::onMenuFrame}) {
        EXPECT_TRUE(event->HookInstalled());
    }

    // Raised as the game raises them, each event reaches its own handler.
    World().RaiseStartup();
    EXPECT_NE(GetAudioSystem(), nullptr);
    EXPECT_EQ(CountMessages(LogMessages(), "InitFMOD: starting..."), 1);

    GameVehicle* car = AddVehicle(411);
    World().RaiseFrame();
    EXPECT_EQ(InstanceTable.count(car), 1u);

    World().RaisePauseAllSounds();
    EXPECT_EQ(CountMessages(LogMessages(), "Events::onPauseAllSounds -> muting volumes"), 1);

    const std::size_t mark = JournalSize();
    World().currentMenuPage = 0;
    World().RaiseMenuFrame();
    // The menu handler runs the mute: with no channel yet it makes no audio call, and no line.
    EXPECT_EQ(JournalSize(), mark);
    EXPECT_TRUE(World().Faults().empty());
}

TEST_F(PluginObjectTest, DestructorShutsTheAudioDownBeforeItsLastLine) {
    MakeBank(411, {"idle.wav"});
    {
        RuskeltPlugin plugin;
        World().RaiseStartup();
        AddVehicle(411);
        World().RaiseFrame();
        World().RaiseFrame();
        ASSERT_EQ(BankCache.size(), 1u);
    }
    EXPECT_EQ(GetAudioSystem(), nullptr);
    EXPECT_TRUE(BankCache.empty());
    EXPECT_TRUE(InstanceTable.empty());
    EXPECT_EQ(simaudio::LiveSystems(), 0);
    const auto calls = rtest::JournalCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "System::close");
    EXPECT_EQ(calls.back(), "System::release");
    EXPECT_EQ(LogMessages().back(), "RuskeltPlugin destructed");
}

// A symlink that points at itself makes every status query of the bank folder
// fail with ELOOP, which std::filesystem reports as an error (unlike ENOENT or
// ENOTDIR, which read as "not found"). The error recurs on every frame; it
// must cost only that vehicle's sound, never the other vehicles' or the
// library's update.
TEST_F(PluginObjectTest, AFileSystemErrorInOneUpdateEndsOnlyThatInstancesWorkAndNeverReachesTheGame) {
    std::filesystem::create_symlink(BankFolder(411), BankFolder(411));
    MakeBank(500, {"idle.wav"});
    RuskeltPlugin plugin;
    World().RaiseStartup();
    GameVehicle* broken = AddVehicle(411);
    World().RaiseFrame();  // creates the instance
    ASSERT_EQ(InstanceTable.count(broken), 1u);

    // The other vehicle sits after the broken one in the walk.
    GameVehicle* other = AddVehicle(500);
    ASSERT_LT(reinterpret_cast<uintptr_t>(broken), reinterpret_cast<uintptr_t>(other));
    for (int frame = 1; frame <= 4; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const std::size_t updatesBefore = rtest::JournalEntries("System::update").size();
        World().RaiseFrame();  // the update of 411 throws
        EXPECT_TRUE(World().Faults().empty());
        EXPECT_EQ(rtest::JournalEntries("System::update").size(), updatesBefore + 1);
        EXPECT_EQ(InstanceTable.count(other), 1u);  // created in frame 1, updated from frame 2
        EXPECT_EQ(BankCache.count(411), 0u);
    }
    const AudioInstance& voiced = InstanceTable.at(other);
    ASSERT_NE(voiced.bank, nullptr);
    EXPECT_TRUE(simaudio::InspectChannel(voiced.loopChannel).has_value());
    EXPECT_EQ(voiced.loopMode, 1);
    // 411 is looked up anew on every frame that updates it.
    EXPECT_EQ(CountMessagesStartingWith(LogMessages(), "LoadBankForModel: modelId=411 folder="), 4);

    // Once the folder is mended it loads.
    std::filesystem::remove(BankFolder(411));
    MakeBank(411, {});
    World().RaiseFrame();
    EXPECT_TRUE(World().Faults().empty());
    ASSERT_EQ(BankCache.count(411), 1u);
    EXPECT_NE(BankCache.at(411), nullptr);
    EXPECT_EQ(CountMessagesStartingWith(LogMessages(), "LoadBankForModel: modelId=411 folder="), 5);
}

TEST_F(PluginObjectTest, AnExceptionDuringStartUpNeverReachesTheGame) {
    simaudio::Fault fault;
    fault.call = "System::init";
    fault.action = simaudio::FaultAction::Throw;
    simaudio::InjectFault(fault);

    RuskeltPlugin plugin;
    World().RaiseStartup();
    EXPECT_TRUE(World().Faults().empty());
    EXPECT_EQ(CountMessages(LogMessages(), "InitFMOD: starting..."), 1);
}

// As root a read-only log is still writable: a folder in its place makes
// every open fail.
TEST_F(PluginObjectTest, APluginWhoseLogCannotBeOpenedRunsAsUsual) {
    std::filesystem::create_directory(kLogFileName);
    MakeBank(411, {"engine.wav"});
    {
        RuskeltPlugin plugin;
        World().RaiseStartup();
        GameVehicle* car = AddVehicle(411);
        World().SetTransmissionSpeed(car, 0.3f);
        for (int i = 0; i < 3; ++i) World().RaiseFrame();
        EXPECT_NE(GetAudioSystem(), nullptr);
        ASSERT_EQ(InstanceTable.count(car), 1u);
        EXPECT_NE(InstanceTable.at(car).loopChannel, nullptr);
    }
    EXPECT_TRUE(World().Faults().empty());
    EXPECT_TRUE(std::filesystem::is_empty(kLogFileName));
}

}  // namespace
