// Muting and restoring all instances, and the two handlers that do it.
#include <gtest/gtest.h>

#include <mutex>

#include "audio/audio_system.h"
#include "audio/logo.h"
#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "core/muting.h"
#include "host/txd_file.h"
#include "support/plugin_fixture.h"

namespace {

using rtest::CountMessages;
using rtest::LogMessages;

// The channels' volumes are set directly, and no frame is run, so what a test sees afterwards
// comes from the muting code alone.
class MutingTest : public rtest::PluginTest {
protected:
    // The order matters: the base set-up runs first, and the tone needs the started audio system.
    // A failed ASSERT here makes gtest skip the test body.
    void SetUp() override {
        PluginTest::SetUp();
        StartAudio();
        sound_ = LoadTone();
        ASSERT_NE(sound_, nullptr);
    }

    // A playing channel at the given volume.
    FMOD::Channel* Channel(float volume) {
        FMOD::Channel* channel = nullptr;
        EXPECT_EQ(GetAudioSystem()->playSound(sound_, nullptr, false, &channel), FMOD_OK);
        channel->setVolume(volume);
        return channel;
    }

    // An instance in the table for a new vehicle (its update is never run here).
    AudioInstance& Instance() {
        // The vehicle is not made the player's. The entry is put in the table by hand, with volume
        // 0.45 as the fallback for a loop that has no saved volume. The returned reference is kept
        // by the tests, even across a second call, so the table must not move its entries when one
        // is added.
        GameVehicle* vehicle = AddVehicle(411, false);
        AudioInstance& instance = InstanceTable[vehicle];
        instance.vehicle = vehicle;
        instance.volume = 0.45f;
        return instance;
    }

    // The channel must still exist, since the inspected state is used without a check.
    static float Volume(FMOD::Channel* channel) { return simaudio::InspectChannel(channel)->volume; }

    // Makes getVolume fail on this channel only.
    static void FailVolumeQuery(FMOD::Channel* channel) {
        simaudio::Fault fault;
        fault.call = "ChannelControl::getVolume";
        fault.result = FMOD_ERR_INVALID_HANDLE;
        // Naming the object limits the fault to this channel, so another channel's query in the
        // same mute still answers.
        fault.objectId = simaudio::ChannelId(channel);
        simaudio::InjectFault(fault);
    }

    // Shows that a muting call gave the mutex back. The lock is released at once so that the probe
    // does not block the next call.
    static bool MutexFree() {
        if (!AudioMutex.try_lock()) return false;
        AudioMutex.unlock();
        return true;
    }

    FMOD::Sound* sound_ = nullptr;
};

// The journal must not grow at all: with no instances, neither direction may reach the audio
// library.
TEST_F(MutingTest, AnEmptyTableCostsNothing) {
    const std::size_t mark = JournalSize();
    SetAllInstancesMuted(true);
    SetAllInstancesMuted(false);
    EXPECT_EQ(JournalSize(), mark);
    EXPECT_TRUE(MutexFree());
}

TEST_F(MutingTest, AnInstanceWithoutChannelsIsLeftUnchanged) {
    AudioInstance& instance = Instance();
    // These values differ from what a restore would write: a wind fade begun here would set the
    // volume to 0 and the start to the game time 5000. Seeing them unchanged shows that a missing
    // wind channel skips the wind step entirely.
    instance.windVolume = 0.2f;
    instance.windTarget = 0.3f;
    instance.windFadeStart = 77;
    World().gameTimeMs = 5000;
    const std::size_t mark = JournalSize();
    for (bool mute : {true, false}) {
        SetAllInstancesMuted(mute);
        EXPECT_EQ(instance.savedLoopVolume, 0.0f);
        EXPECT_EQ(instance.savedWindVolume, 0.0f);
        EXPECT_EQ(instance.savedOverlayVolume, 0.0f);
        EXPECT_EQ(instance.windVolume, 0.2f);
        EXPECT_EQ(instance.windTarget, 0.3f);
        EXPECT_EQ(instance.windFadeStart, 77u);
    }
    EXPECT_EQ(JournalSize(), mark);
}

TEST_F(MutingTest, ALoopIsSilencedAndComesBackAtItsOwnVolume) {
    AudioInstance& instance = Instance();
    instance.loopChannel = Channel(0.8f);
    SetAllInstancesMuted(true);
    EXPECT_EQ(Volume(instance.loopChannel), 0.0f);
    EXPECT_EQ(instance.savedLoopVolume, 0.8f);
    SetAllInstancesMuted(false);
    EXPECT_EQ(Volume(instance.loopChannel), 0.8f);
}

// The first mute saves 0.8 and 0.7, the second reads the silenced channels and saves 0 over both.
// A saved 0 counts as nothing saved, so the loop comes back at the instance's 0.45 and the overlay
// at full volume, 1.0.
TEST_F(MutingTest, MutingTwiceSavesSilenceSoTheRestoreFallsBackToTheInstanceVolume) {
    AudioInstance& instance = Instance();
    instance.loopChannel = Channel(0.8f);
    instance.overlayChannel = Channel(0.7f);
    SetAllInstancesMuted(true);
    SetAllInstancesMuted(true);
    SetAllInstancesMuted(false);
    EXPECT_EQ(Volume(instance.loopChannel), 0.45f);
    EXPECT_EQ(Volume(instance.overlayChannel), 1.0f);
}

TEST_F(MutingTest, TheTwoOverlaysShareOneSavedVolume) {
    // A channel volume of 0 could be meant as such, so a negative number marks a slot without a
    // channel.
    constexpr float kNone = -1.0f;
    struct Case {
        const char* name;
        float backfire;  // the backfire overlay's volume, or kNone
        bool backfireQueryFails;
        float shift;  // the shift overlay's volume, or kNone
        bool shiftQueryFails;
        float expectedSaved;
    };
    // The backfire overlay is asked first and the shift overlay second, each successful answer
    // replacing the saved value: 0.7, then 0.5, leaves 0.5. A failed query changes nothing, and
    // when no overlay answers the value is 1.0. Swapping the two queries would break the first
    // row.
    const Case cases[] = {
        {"both answer: the shift overlay's 0.5 wins", 0.7f, false, 0.5f, false, 0.5f},
        {"backfire query fails, shift answers 0.6", 0.7f, true, 0.6f, false, 0.6f},
        {"shift query fails: the backfire's 0.7 stays", 0.7f, false, 0.5f, true, 0.7f},
        {"backfire alone, query fails", 0.7f, true, kNone, false, 1.0f},
        {"backfire alone answers 0.7", 0.7f, false, kNone, false, 0.7f},
        {"shift alone answers 0.6", kNone, false, 0.6f, false, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults and instances of the row before are dropped, so that a mute touches this row's
        // channels alone.
        simaudio::ClearFaults();
        InstanceTable.clear();
        AudioInstance& instance = Instance();
        if (c.backfire != kNone) instance.overlayChannel = Channel(c.backfire);
        if (c.shift != kNone) instance.shiftChannel = Channel(c.shift);
        if (c.backfireQueryFails) FailVolumeQuery(instance.overlayChannel);
        if (c.shiftQueryFails) FailVolumeQuery(instance.shiftChannel);

        SetAllInstancesMuted(true);
        EXPECT_EQ(instance.savedOverlayVolume, c.expectedSaved);
        if (c.backfire != kNone) {
            EXPECT_EQ(Volume(instance.overlayChannel), 0.0f);
        }
        if (c.shift != kNone) {
            EXPECT_EQ(Volume(instance.shiftChannel), 0.0f);
        }

        // With one saved value for two channels, both come back at the same volume. In the first
        // row the backfire overlay, which played at 0.7, returns at 0.5.
        SetAllInstancesMuted(false);
        if (c.backfire != kNone) {
            EXPECT_EQ(Volume(instance.overlayChannel), c.expectedSaved);
        }
        if (c.shift != kNone) {
            EXPECT_EQ(Volume(instance.shiftChannel), c.expectedSaved);
        }
    }
}

TEST_F(MutingTest, FailedQueriesFallBackToTheInstanceValues) {
    AudioInstance& instance = Instance();
    // The instance's values differ from the channels' 0.9 and 0.4, so the saved numbers show where
    // they came from.
    instance.volume = 0.55f;
    instance.windVolume = 0.25f;
    instance.loopChannel = Channel(0.9f);
    instance.windChannel = Channel(0.4f);
    FailVolumeQuery(instance.loopChannel);
    FailVolumeQuery(instance.windChannel);
    SetAllInstancesMuted(true);
    EXPECT_EQ(instance.savedLoopVolume, 0.55f);
    EXPECT_EQ(instance.savedWindVolume, 0.25f);
    // A failed query does not stop the mute: the channel is silenced all the same.
    EXPECT_EQ(Volume(instance.loopChannel), 0.0f);
    EXPECT_EQ(Volume(instance.windChannel), 0.0f);
}

TEST_F(MutingTest, TheWindIsRestoredThroughAFadeFromSilence) {
    AudioInstance& instance = Instance();
    instance.windChannel = Channel(0.3f);
    instance.windVolume = 0.3f;
    World().gameTimeMs = 1000;
    SetAllInstancesMuted(true);
    EXPECT_EQ(instance.savedWindVolume, 0.3f);
    EXPECT_EQ(Volume(instance.windChannel), 0.0f);

    // The restore does not put the wind back at once. It makes the saved 0.3 the target, sets the
    // current volume to 0 and starts the fade at the present game time, 4321. The channel stays
    // silent here because the fade is carried on by the instance's update, which this test never
    // runs.
    World().gameTimeMs = 4321;
    SetAllInstancesMuted(false);
    EXPECT_EQ(instance.windTarget, 0.3f);
    EXPECT_EQ(instance.windVolume, 0.0f);
    EXPECT_EQ(instance.windFadeStart, 4321u);
    EXPECT_EQ(Volume(instance.windChannel), 0.0f);

    // With nothing saved the target is the current wind volume.
    instance.savedWindVolume = 0.0f;
    instance.windVolume = 0.12f;
    SetAllInstancesMuted(false);
    EXPECT_EQ(instance.windTarget, 0.12f);
}

TEST_F(MutingTest, AnExceptionEndsTheWorkOnItsInstanceOnly) {
    AudioInstance& first = Instance();
    AudioInstance& second = Instance();
    // The table is walked in address order, so the lower address is made the failing one. Were it
    // visited last, the test could not show that the walk continues after an exception.
    AudioInstance& failing = first.vehicle < second.vehicle ? first : second;
    AudioInstance& other = first.vehicle < second.vehicle ? second : first;
    for (AudioInstance* i : {&failing, &other}) {
        i->loopChannel = Channel(0.8f);
        i->windChannel = Channel(0.5f);
    }
    simaudio::Fault fault;
    fault.call = "ChannelControl::getVolume";
    fault.action = simaudio::FaultAction::Throw;
    // The loop's query is the one that throws, and the loop is handled before the wind; this is
    // why the wind of the same instance keeps its 0.5.
    fault.objectId = simaudio::ChannelId(failing.loopChannel);
    simaudio::InjectFault(fault);

    SetAllInstancesMuted(true);
    EXPECT_EQ(Volume(failing.loopChannel), 0.8f);  // the query threw before the setting
    EXPECT_EQ(Volume(failing.windChannel), 0.5f);  // the rest of that instance was skipped
    EXPECT_EQ(Volume(other.loopChannel), 0.0f);
    EXPECT_EQ(Volume(other.windChannel), 0.0f);
    // The mutex must be free even after an exception, or the next mute or restore would wait for
    // it.
    EXPECT_TRUE(MutexFree());
}

// Unlike the pause tracking in OnProcess, this handler keeps no flag, so three notifications give
// three messages and three volume queries. From the second on it is silence that gets saved.
TEST_F(MutingTest, PauseAllSoundsLogsAndMutesOnEveryNotification) {
    AudioInstance& instance = Instance();
    instance.loopChannel = Channel(0.8f);
    const std::size_t mark = JournalSize();
    for (int i = 0; i < 3; ++i) OnPauseAllSoundsHandler();
    EXPECT_EQ(CountMessages(LogMessages(), "Events::onPauseAllSounds -> muting volumes"), 3);
    EXPECT_EQ(rtest::JournalEntries("ChannelControl::getVolume", mark).size(), 3u);
    EXPECT_EQ(Volume(instance.loopChannel), 0.0f);
}

TEST_F(MutingTest, TheMenuHandlerDrawsOnPageThreeAndMutesWhileAnyPageIsShown) {
    rtest::WriteFile(Dir() / "fmod.txd", simhost::FormatTxd({{"fmod", 128, 64}}));
    LoadFMODLogoFrom((Dir() / "fmod.txd").string());
    // Without a loaded logo the draw counts below would say nothing about the page, so the test
    // stops here if loading fails.
    ASSERT_TRUE(logoLoaded);
    AudioInstance& instance = Instance();
    instance.loopChannel = Channel(0.8f);

    struct Case {
        int page;
        std::size_t draws;
        float volume;
    };
    // Each notification acts afresh: muted on a page, restored without one.
    const Case cases[] = {{3, 1, 0.0f}, {-1, 0, 0.8f}, {0, 0, 0.0f}, {0, 0, 0.0f}, {-1, 0, 0.45f}, {5, 0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page));
        // Draws pile up in the world over the whole test, so each row counts just the ones it
        // added.
        const std::size_t drawsBefore = World().Draws().size();
        // The page is stored as a signed byte, which is what lets -1 stand for no page.
        World().currentMenuPage = static_cast<int8_t>(c.page);
        OnMenuFrameHandler();
        EXPECT_EQ(World().Draws().size() - drawsBefore, c.draws);
        EXPECT_EQ(Volume(instance.loopChannel), c.volume);
    }
}

}  // namespace
