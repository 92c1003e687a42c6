// Sound banks: the folder per model, loading its files, the cache, and the
// file-system errors that leave the loader as exceptions.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "audio/audio_system.h"
#include "audio/sound_bank.h"
#include "support/plugin_fixture.h"

namespace {

using rtest::LogMessages;
using rtest::LogMessagesFrom;

// Puts files, broken files or symlink loops into a model's folder, asks LoadBankForModel for the
// bank and checks the result against the log, the library journal and BankCache. The cache tells
// three cases apart: no entry means the next call looks at the disk again, a null entry means the
// folder was not found, and a bank is handed back as it is. Failures that leave as exceptions must
// free AudioMutex, cache nothing and release the sounds loaded so far. Most calls need StartAudio
// first, because without a system no sound is created.
class SoundBankTest : public rtest::PluginTest {
protected:
    std::string FilePath(int modelId, const char* file) const { return BankFolderText(modelId) + "\\" + file; }

    // Tries the lock and gives it back at once. The calling thread must not hold AudioMutex
    // itself, since try_lock on a std::mutex one already owns is undefined. It is used after an
    // exception, to show that unwinding released the lock.
    static bool MutexFree() {
        if (!AudioMutex.try_lock()) return false;
        AudioMutex.unlock();
        return true;
    }
};

TEST_F(SoundBankTest, AMissingFolderIsLoggedOnceAndThenAnsweredFromTheCache) {
    StartAudio();
    // A file where the folder should be counts as no folder.
    rtest::WriteFile(BankFolder(412), "not a folder");
    for (int model : {411, 412}) {
        SCOPED_TRACE(model);
        // The three calls together may add only the two lines of the first one; the second and
        // third are answered without logging.
        const std::size_t lines = rtest::LogLineCount();
        EXPECT_EQ(LoadBankForModel(model), nullptr);
        EXPECT_EQ(LoadBankForModel(model), nullptr);
        EXPECT_EQ(LoadBankForModel(model), nullptr);
        EXPECT_EQ(LogMessagesFrom(lines),
                  (std::vector<std::string>{"LoadBankForModel: modelId=" + std::to_string(model) +
                                                " folder=" + BankFolderText(model),
                                            "LoadBankForModel: folder not found " + BankFolderText(model)}));
        // The entry has to exist and be null. Were the failure not stored, every later call would
        // query the disk and log again.
        ASSERT_EQ(BankCache.count(model), 1u);
        EXPECT_EQ(BankCache.at(model), nullptr);
    }
    // Added later, a folder is not seen for a model already looked up.
    MakeBank(411, {"idle.wav"});
    EXPECT_EQ(LoadBankForModel(411), nullptr);
}

TEST_F(SoundBankTest, AnEmptyFolderGivesAnEmptyBankThatIsCachedAndReturnedAgain) {
    StartAudio();
    MakeBank(411, {});
    const std::size_t lines = rtest::LogLineCount();
    SoundBank* bank = LoadBankForModel(411);
    ASSERT_NE(bank, nullptr);
    // An empty bank differs from a null one: the folder exists, so the caller gets a valid pointer
    // with no sounds in it.
    EXPECT_TRUE(bank->sounds.empty());
    // The same address shows that the bank came from the cache and was not built a second time.
    EXPECT_EQ(LoadBankForModel(411), bank);
    EXPECT_EQ(LogMessagesFrom(lines),
              (std::vector<std::string>{"LoadBankForModel: modelId=411 folder=" + BankFolderText(411),
                                        "LoadBankForModel: finished modelId=411 sounds=0"}));
}

TEST_F(SoundBankTest, OnlyTheFilesPresentAreLoadedAndMissingOnesCostNoLine) {
    StartAudio();
    // other.wav is not one of the names the loader asks for, and the idle.wav written below lies
    // in a subfolder, so neither may end up in the bank.
    MakeBank(411, {"engine.wav", "backfire.wav", "other.wav"});
    std::filesystem::create_directories(BankFolder(411) / "sub");
    rtest::WriteWav(BankFolder(411) / "sub" / "idle.wav");
    const std::size_t lines = rtest::LogLineCount();
    const std::size_t mark = JournalSize();
    SoundBank* bank = LoadBankForModel(411);
    ASSERT_NE(bank, nullptr);
    std::vector<std::string> keys;
    // The keys are file names without their extension and come out alphabetically, whereas the log
    // below shows the order of loading, with engine before backfire.
    for (const auto& entry : bank->sounds) keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"backfire", "engine"}));
    EXPECT_EQ(LogMessagesFrom(lines),
              (std::vector<std::string>{"LoadBankForModel: modelId=411 folder=" + BankFolderText(411),
                                        "LoadWav: loaded " + FilePath(411, "engine.wav") + " loop=1",
                                        "LoadWav: loaded " + FilePath(411, "backfire.wav") + " loop=0",
                                        "LoadBankForModel: finished modelId=411 sounds=2"}));
    // The library gets the paths in the game's "\" form, first as 3D samples.
    const auto creates = rtest::JournalEntries("System::createSound", mark);
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(rtest::JournalArg(creates[0], "name"), FilePath(411, "engine.wav"));
    // 0x110 is FMOD_CREATESAMPLE (0x100) together with FMOD_3D (0x10).
    EXPECT_EQ(rtest::JournalArg(creates[0], "mode"), "0x110");
    EXPECT_EQ(rtest::JournalArg(creates[1], "name"), FilePath(411, "backfire.wav"));
}

TEST_F(SoundBankTest, EverySoundGetsTheLoopAndSpaceSettingsOfItsKind) {
    StartAudio();
    MakeBank(411, {"idle.wav", "engine.wav", "wind.wav", "shiftup.wav", "shiftdn.wav", "backfire.wav"});
    SoundBank* bank = LoadBankForModel(411);
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->sounds.size(), 6u);
    struct Case {
        // In FMOD a loop count of -1 repeats without end and 0 plays the sound once.
        const char* key;
        FMOD_MODE mode;
        int loopCount;
    };
    // The wind is always a two-dimensional loop, although its first load made it 3D.
    const Case cases[] = {
        {"idle", FMOD_LOOP_NORMAL | FMOD_3D, -1}, {"engine", FMOD_LOOP_NORMAL | FMOD_3D, -1},
        {"wind", FMOD_LOOP_NORMAL | FMOD_2D, -1}, {"shiftup", FMOD_LOOP_OFF | FMOD_3D, 0},
        {"shiftdn", FMOD_LOOP_OFF | FMOD_3D, 0},  {"backfire", FMOD_LOOP_OFF | FMOD_3D, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto state = simaudio::InspectSound(FindSound(bank, c.key));
        ASSERT_TRUE(state.has_value());
        // Loop and space flags are masked together, so a sound that kept a flag of the opposite
        // kind would fail too.
        EXPECT_EQ(state->mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_2D | FMOD_3D), c.mode);
        EXPECT_EQ(state->mode & FMOD_CREATESAMPLE, FMOD_CREATESAMPLE);
        EXPECT_EQ(state->loopCount, c.loopCount);
    }
}

TEST_F(SoundBankTest, AFileOnlyTheFallbackOpensLoadsTwoDimensional) {
    StartAudio();
    MakeBank(411, {"engine.wav", "shiftup.wav"});
    rtest::WriteFile(BankFolder(411) / "idle.wav", "RIFF but not a sound at all");
    simaudio::Fault fault;
    fault.call = "System::createSound";
    fault.result = FMOD_ERR_FORMAT;
    // Only calls whose path contains this text are counted. The two attempts for idle.wav come
    // earlier and do not use up the fault, so n = 1 hits the first attempt for engine.wav and its
    // second one succeeds.
    fault.pathContains = "engine.wav";
    fault.when = simaudio::FaultWhen::Nth;
    fault.n = 1;
    simaudio::InjectFault(fault);

    const std::size_t lines = rtest::LogLineCount();
    SoundBank* bank = LoadBankForModel(411);
    ASSERT_NE(bank, nullptr);
    const auto messages = LogMessagesFrom(lines);
    // Seven lines: one for the folder, two for the failed idle.wav, two for engine.wav (failure,
    // then success), one for shiftup.wav and the closing one.
    ASSERT_EQ(messages.size(), 7u);
    // The broken file: both attempts fail, the other files still load.
    EXPECT_TRUE(messages[1].starts_with("LoadWav: createSound failed " + FilePath(411, "idle.wav") + " r="));
    EXPECT_TRUE(messages[1].ends_with(" -> fallback"));
    EXPECT_TRUE(messages[2].starts_with("LoadWav fallback failed " + FilePath(411, "idle.wav") + " r="));
    EXPECT_EQ(messages[3], "LoadWav: createSound failed " + FilePath(411, "engine.wav") +
                               " r=" + std::to_string(FMOD_ERR_FORMAT) + " -> fallback");
    EXPECT_EQ(messages[4], "LoadWav: loaded " + FilePath(411, "engine.wav") + " loop=1");
    EXPECT_EQ(messages[5], "LoadWav: loaded " + FilePath(411, "shiftup.wav") + " loop=0");
    // The count covers the sounds that loaded, 2 of the 3 files.
    EXPECT_EQ(messages[6], "LoadBankForModel: finished modelId=411 sounds=2");

    EXPECT_EQ(FindSound(bank, "idle"), nullptr);
    const auto engine = simaudio::InspectSound(FindSound(bank, "engine"));
    ASSERT_TRUE(engine.has_value());
    // The fallback gives up the 3D placement but not the looping, which is set after the sound has
    // been created.
    EXPECT_EQ(engine->mode & (FMOD_2D | FMOD_3D | FMOD_LOOP_NORMAL), FMOD_2D | FMOD_LOOP_NORMAL);
    const auto modes = rtest::JournalEntries("System::createSound");
    std::vector<std::string> engineModes;
    for (const auto& entry : modes) {
        if (rtest::JournalArg(entry, "name") == FilePath(411, "engine.wav")) {
            engineModes.push_back(rtest::JournalArg(entry, "mode"));
        }
    }
    // The second attempt drops the 3D bit: 0x110 becomes 0x100.
    EXPECT_EQ(engineModes, (std::vector<std::string>{"0x110", "0x100"}));
}

TEST_F(SoundBankTest, AFolderSeenBeforeTheAudioSystemExistsIsAskedForAgainLater) {
    MakeBank(411, {"idle.wav"});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LoadBankForModel(411), nullptr);
    // A null entry stored at this point would hide the folder for good, as cached misses are not
    // looked up again. Leaving the cache empty is what lets the call after StartAudio succeed.
    EXPECT_TRUE(BankCache.empty());
    // Each call logs the folder line but neither "folder not found" nor "finished", because it
    // stops at the missing audio system.
    EXPECT_EQ(LogMessages(),
              std::vector<std::string>(3, "LoadBankForModel: modelId=411 folder=" + BankFolderText(411)));
    EXPECT_TRUE(simaudio::Journal().empty());

    StartAudio();
    SoundBank* bank = LoadBankForModel(411);
    ASSERT_NE(bank, nullptr);
    EXPECT_NE(FindSound(bank, "idle"), nullptr);
}

TEST_F(SoundBankTest, WithoutASoundRootNoFolderIsLookedFor) {
    StartAudio();
    SoundRoot.clear();
    const std::size_t lines = rtest::LogLineCount();
    const std::size_t mark = JournalSize();
    EXPECT_EQ(LoadBankForModel(411), nullptr);
    EXPECT_EQ(LoadBankForModel(411), nullptr);
    // With an empty root the path shrinks to "\411". The two lines come from the first call; the
    // second is answered from the cache, as for any folder not found.
    EXPECT_EQ(LogMessagesFrom(lines), (std::vector<std::string>{"LoadBankForModel: modelId=411 folder=\\411",
                                                                "LoadBankForModel: folder not found \\411"}));
    EXPECT_EQ(JournalSize(), mark);
}

// A symlink pointing at itself fails every status query with ELOOP, which
// std::filesystem raises as an error (ENOENT and ENOTDIR read as "not found").
TEST_F(SoundBankTest, AFileSystemErrorLeavesAsAnExceptionWithNothingCached) {
    StartAudio();
    // Sounds are compared with this baseline and not with zero, so that sounds alive before the
    // test do not matter.
    const int soundsBefore = simaudio::LiveSounds();
    struct Case {
        const char* name;
        // Lambdas that capture nothing convert to a plain function pointer, so each row can carry
        // its own set-up.
        void (*prepare)(const std::filesystem::path& folder);
    };
    const Case cases[] = {
        {"the bank folder is a symlink loop",
         [](const std::filesystem::path& folder) { std::filesystem::create_symlink(folder, folder); }},
        {"a sound file is a symlink loop after one that loaded",
         [](const std::filesystem::path& folder) {
             rtest::WriteWav(folder / "idle.wav");
             std::filesystem::create_symlink(folder / "engine.wav", folder / "engine.wav");
         }},
    };
    // The counter is raised before use, so the rows get models 701 and 702. The mending step at
    // the end names 702, the row with the sound files, and has to follow if rows are added or
    // reordered.
    int model = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++model;
        c.prepare(BankFolder(model));
        EXPECT_THROW(LoadBankForModel(model), std::filesystem::filesystem_error);
        EXPECT_TRUE(MutexFree());
        EXPECT_EQ(BankCache.count(model), 0u);
        // The half-filled bank gave its sounds back.
        EXPECT_EQ(simaudio::LiveSounds(), soundsBefore);
        // The next call starts over.
        EXPECT_THROW(LoadBankForModel(model), std::filesystem::filesystem_error);
    }
    // Mended, the folder loads.
    std::filesystem::remove(BankFolder(702) / "engine.wav");
    SoundBank* bank = LoadBankForModel(702);
    ASSERT_NE(bank, nullptr);
    // With the looping link removed only idle.wav is left in the folder.
    EXPECT_EQ(bank->sounds.size(), 1u);
}

// The library's C interface never throws, but our seam may: a sound created
// by LoadWav that never reaches its caller must not be left alive.
TEST_F(SoundBankTest, ASoundWhoseLoopSettingThrowsIsReleasedBeforeTheExceptionLeaves) {
    StartAudio();
    rtest::WriteWav(Dir() / "a.wav");
    // Each row makes one of the two loop settings throw after createSound has already succeeded,
    // the moment when only LoadWav knows the new sound.
    const struct {
        const char* name;
        const char* call;
        bool loop;
    } rows[] = {
        {"setMode of a loop", "Sound::setMode", true},
        {"setLoopCount of a loop", "Sound::setLoopCount", true},
        {"setMode of a one-shot", "Sound::setMode", false},
        {"setLoopCount of a one-shot", "Sound::setLoopCount", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int soundsBefore = simaudio::LiveSounds();
        simaudio::Fault fault;
        fault.call = row.call;
        fault.action = simaudio::FaultAction::Throw;
        simaudio::InjectFault(fault);
        EXPECT_ANY_THROW(LoadWav(GetAudioSystem(), (Dir() / "a.wav").string(), row.loop));
        EXPECT_EQ(simaudio::LiveSounds(), soundsBefore);
        // The fault is lasting, so it has to be cleared before the next row sets its own.
        simaudio::ClearFaults();
    }

    // A lasting fault while a bank loads: the folder is read again on every
    // call, and no call leaves a sound behind.
    MakeBank(411, {"idle.wav", "engine.wav", "wind.wav", "shiftup.wav", "shiftdn.wav", "backfire.wav"});
    const int soundsBefore = simaudio::LiveSounds();
    simaudio::Fault fault;
    fault.call = "Sound::setLoopCount";
    fault.action = simaudio::FaultAction::Throw;
    simaudio::InjectFault(fault);
    // Repeated calls matter because nothing is cached after a throw: one sound lost per call would
    // add up for as long as the fault lasts.
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_ANY_THROW(LoadBankForModel(411));
        EXPECT_EQ(simaudio::LiveSounds(), soundsBefore);
    }
    EXPECT_TRUE(MutexFree());
    EXPECT_EQ(BankCache.count(411), 0u);
    simaudio::ClearFaults();
    SoundBank* bank = LoadBankForModel(411);
    ASSERT_NE(bank, nullptr);
    // All six files load once the fault is gone, which also shows that the failed calls left the
    // model free to be loaded.
    EXPECT_EQ(simaudio::LiveSounds(), soundsBefore + 6);
}

TEST_F(SoundBankTest, LoadWavWithoutASystemDoesNothing) {
    rtest::WriteWav(Dir() / "a.wav");
    // The file exists, so the missing system is the only reason for the null result.
    EXPECT_EQ(LoadWav(nullptr, (Dir() / "a.wav").string(), true), nullptr);
    EXPECT_TRUE(LogMessages().empty());
    EXPECT_TRUE(simaudio::Journal().empty());
}

TEST_F(SoundBankTest, FindSoundLooksUpByKey) {
    SoundBank bank;
    auto* marker = reinterpret_cast<FMOD::Sound*>(&bank);  // never called, only compared
    bank.sounds["engine"] = marker;
    EXPECT_EQ(FindSound(&bank, "engine"), marker);
    EXPECT_EQ(FindSound(&bank, "idle"), nullptr);
    // A null bank is accepted, so the result of LoadBankForModel can be passed on without a check.
    EXPECT_EQ(FindSound(nullptr, "engine"), nullptr);
}

}  // namespace
