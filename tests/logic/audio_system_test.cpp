// Start-up of the audio system: its calls, its lines, the test sound, and
// what a failure leaves behind.
#include <gtest/gtest.h>

#include "audio/audio_system.h"
#include "audio/sound_bank.h"
#include "platform/game_host.h"
#include "support/plugin_fixture.h"

namespace {

using rtest::LogMessages;

// Runs InitFMOD under chosen faults and compares the log and the library journal with the expected
// start-up: create the system, initialise it, load the logo, then load and play test.wav.
// GetAudioSystem() decides what a further call does: while it is null InitFMOD starts from the
// beginning, and once it is set the call returns without a line. An error code from init keeps the
// system and start-up goes on, whereas an exception from init releases it.
class AudioSystemTest : public rtest::PluginTest {
protected:
    // Joined with a backslash, as in the logged paths, and read from SoundRoot at each call.
    std::string TestWav() const { return SoundRoot + "\\test.wav"; }
    // The game's loader answers a missing fmod.txd with an empty dictionary.
    static std::string LogoMissingLine() { return "LoadFMODLogo: txd carregado mas texture n\xE3o encontrada"; }
    // Only the first matching call is affected and later ones go through, so a test can fail one
    // start-up and let the next succeed.
    static void FailNext(const char* call, FMOD_RESULT result) {
        simaudio::Fault fault;
        fault.call = call;
        fault.result = result;
        fault.when = simaudio::FaultWhen::Nth;
        fault.n = 1;
        simaudio::InjectFault(fault);
    }
};

TEST_F(AudioSystemTest, StartUpCreatesInitialisesLoadsTheLogoAndPlaysTheTestSoundOnce) {
    rtest::WriteWav(SoundRootDir() / "test.wav");
    InitFMOD();
    ASSERT_NE(GetAudioSystem(), nullptr);
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{"InitFMOD: starting...", "FMOD init result r=0", LogoMissingLine(),
                                        "LoadWav: loaded " + TestWav() + " loop=0", "Played test.wav"}));
    const auto& journal = simaudio::Journal();
    ASSERT_GE(journal.size(), 3u);
    // Positions 0 and 1 are checked exactly: nothing may reach the library between creating the
    // system and initialising it.
    EXPECT_EQ(journal[0].call, "FMOD_System_Create");
    // FMOD_System_Create is given the version of the headers the program is built with, so this
    // value has to change together with them.
    EXPECT_EQ(rtest::JournalArg(journal[0], "headerVersion"), "0x20309");
    EXPECT_EQ(journal[1].call, "System::init");
    EXPECT_EQ(rtest::JournalArg(journal[1], "maxChannels"), "512");
    EXPECT_EQ(rtest::JournalArg(journal[1], "flags"), "0x0");
    EXPECT_EQ(rtest::JournalArg(journal[1], "extraDriverData"), "null");

    // Played once, as loaded: not looping, not paused, at the library's defaults.
    const auto plays = rtest::JournalEntries("System::playSound");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(rtest::JournalArg(plays[0], "paused"), "false");
    const auto channels = simaudio::AllChannels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL), FMOD_LOOP_OFF);
    EXPECT_FALSE(channels[0].paused);
    // Volume and pitch are still 1 because the test sound is played directly, without the settings
    // that PlayLoop and PlayOneShot make.
    EXPECT_EQ(channels[0].volume, 1.0f);
    EXPECT_EQ(channels[0].pitch, 1.0f);
    // Nothing of the test sound is kept: the bank cache stays empty.
    EXPECT_TRUE(BankCache.empty());

    // A second start-up notification does nothing at all.
    const std::size_t lines = rtest::LogLineCount();
    const std::size_t mark = JournalSize();
    InitFMOD();
    // Not even "InitFMOD: starting..." is logged again, so the check for an existing system comes
    // before the first line.
    EXPECT_EQ(rtest::LogLineCount(), lines);
    EXPECT_EQ(JournalSize(), mark);
}

// "Played test.wav" tells the player that sound output works: a start the
// library refused must not say so.
TEST_F(AudioSystemTest, ATestSoundTheLibraryDoesNotStartIsLoggedAsNotPlayed) {
    struct Row {
        const char* what;
        FMOD_RESULT answer;  // FMOD_OK: success without a channel
    };
    for (const Row& row : {Row{"refused (no free channel)", FMOD_ERR_CHANNEL_ALLOC}, Row{"no channel", FMOD_OK}}) {
        SCOPED_TRACE(row.what);
        // InitFMOD does nothing once a system exists, so each row needs a fresh fixture. The calls
        // stay balanced, since GoogleTest's own TearDown closes the last SetUp.
        TearDown();
        SetUp();
        rtest::WriteWav(SoundRootDir() / "test.wav");
        FailNext("System::playSound", row.answer);
        const std::size_t mark = rtest::LogLineCount();
        InitFMOD();
        ASSERT_NE(GetAudioSystem(), nullptr);
        EXPECT_EQ(rtest::LogMessagesFrom(mark),
                  (std::vector<std::string>{"InitFMOD: starting...", "FMOD init result r=0", LogoMissingLine(),
                                            "LoadWav: loaded " + TestWav() + " loop=0",
                                            "InitFMOD: test.wav playSound failed r=" + std::to_string(row.answer)}));
    }
}

TEST_F(AudioSystemTest, WithoutTestSoundTheStartUpIsOtherwiseComplete) {
    InitFMOD();
    ASSERT_NE(GetAudioSystem(), nullptr);
    const auto messages = LogMessages();
    // Start, init result, logo line and two failed attempts at test.wav make five. Unlike the bank
    // loader, start-up does not check first whether the file is there, so a missing one costs two
    // lines.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_TRUE(messages[3].starts_with("LoadWav: createSound failed " + TestWav() + " r="));
    EXPECT_TRUE(messages[4].starts_with("LoadWav fallback failed " + TestWav() + " r="));
    // Banks load as usual afterwards.
    MakeBank(411, {"idle.wav"});
    EXPECT_NE(LoadBankForModel(411), nullptr);
}

TEST_F(AudioSystemTest, AFailedCreationLeavesNoSystemAndTheNextStartUpTriesAgain) {
    FailNext("FMOD_System_Create", FMOD_ERR_MEMORY);
    InitFMOD();
    EXPECT_EQ(GetAudioSystem(), nullptr);
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"InitFMOD: starting...",
                                                       "FMOD create failed r=" + std::to_string(FMOD_ERR_MEMORY)}));
    // The logo is loaded after the system has been created, so a failed creation never gets that
    // far.
    EXPECT_TRUE(World().TxdLoads().empty());  // no logo either

    InitFMOD();
    EXPECT_NE(GetAudioSystem(), nullptr);
    const auto messages = LogMessages();
    ASSERT_GE(messages.size(), 4u);
    // The log keeps growing: entries 0 and 1 belong to the failed start-up, and the second one
    // begins at index 2.
    EXPECT_EQ(messages[2], "InitFMOD: starting...");
    EXPECT_EQ(messages[3], "FMOD init result r=0");
}

TEST_F(AudioSystemTest, AnInitErrorIsLoggedAndStartUpGoesOn) {
    rtest::WriteWav(SoundRootDir() / "test.wav");
    FailNext("System::init", FMOD_ERR_INTERNAL);
    InitFMOD();
    // The result of init is only logged. The system stays set, so a later InitFMOD would not try
    // to initialise it again.
    EXPECT_NE(GetAudioSystem(), nullptr);
    const auto messages = LogMessages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[1], "FMOD init result r=" + std::to_string(FMOD_ERR_INTERNAL));
    EXPECT_EQ(messages[2], LogoMissingLine());
    // The test sound is still attempted on the uninitialised system.
    EXPECT_FALSE(rtest::JournalEntries("System::createSound").empty());
}

TEST_F(AudioSystemTest, AnInitThatThrowsReleasesTheSystemAndTheNextStartUpTriesAgain) {
    simaudio::Fault fault;
    fault.call = "System::init";
    fault.action = simaudio::FaultAction::Throw;
    fault.when = simaudio::FaultWhen::Nth;
    fault.n = 1;
    simaudio::InjectFault(fault);
    EXPECT_ANY_THROW(InitFMOD());
    EXPECT_EQ(GetAudioSystem(), nullptr);
    EXPECT_EQ(simaudio::LiveSystems(), 0);
    // The release follows at once and nothing comes after it: no logo and no test sound. Without
    // it the created system would stay alive with no pointer left to reach it.
    EXPECT_EQ(rtest::JournalCalls(),
              (std::vector<std::string>{"FMOD_System_Create", "System::init", "System::release"}));
    // init never answered, so there is no result to log.
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"InitFMOD: starting..."});

    InitFMOD();
    EXPECT_NE(GetAudioSystem(), nullptr);
    // One live system, not two: the one from the failed start-up is gone.
    EXPECT_EQ(simaudio::LiveSystems(), 1);
    const auto messages = LogMessages();
    ASSERT_GE(messages.size(), 3u);
    // Index 0 is the single line of the failed start-up, so the second one begins at 1.
    EXPECT_EQ(messages[1], "InitFMOD: starting...");
    EXPECT_EQ(messages[2], "FMOD init result r=0");
}

TEST_F(AudioSystemTest, WithoutASoundRootNoTestSoundIsLookedFor) {
    // The root has to be emptied before InitFMOD, which builds the path of the test sound from it.
    SoundRoot.clear();
    InitFMOD();
    EXPECT_NE(GetAudioSystem(), nullptr);
    // The log ends with the logo line. A missing test.wav under a valid root would add two failure
    // lines, so here the load is skipped altogether.
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{"InitFMOD: starting...", "FMOD init result r=0", LogoMissingLine()}));
    EXPECT_TRUE(rtest::JournalEntries("System::createSound").empty());
}

}  // namespace
