// createSound: reading and decoding the file, the result codes of the ways it
// can fail, and the mode bits it keeps.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "audio/sound_loader.h"
#include "engine_fixture.h"
#include "support/file_io.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

// Adds raw byte files to the engine fixture, for content that WriteWav cannot produce because it
// is not a whole WAV.
class CreateSoundTest : public EngineTest {
protected:
    void WriteBytes(const std::string& name, const std::string& bytes) { rtest::WriteFile(Path(name), bytes); }
};

// The cut-off header is built with its length, 22 bytes (4 + 4 + 8 + 4 + 2), because the NUL bytes
// in it would end a plain C string early.
TEST_F(CreateSoundTest, FailuresAnswerTheirCodeAndLeaveTheSoundNull) {
    NewSystem();
    WriteBytes("text.wav", "this is not a sound");
    WriteBytes("empty.wav", "");
    // A RIFF WAVE header that ends in the middle of its fmt chunk.
    WriteBytes("truncated.wav", std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00", 22));
    fs::create_directories(Path("folder.wav"));
    // Neither may be read: a FIFO would block, /dev/zero never ends, and the
    // sparse file past the limit is refused by its size alone.
    ASSERT_EQ(::mkfifo(Path("fifo.wav").c_str(), 0600), 0);
    // The folder's cleanup removes the link itself and does not follow it to the device.
    fs::create_symlink("/dev/zero", Path("zero.wav"));
    WriteBytes("huge.wav", "RIFF");
    // Growing the file sets its size to one byte past the limit without writing the data.
    fs::resize_file(Path("huge.wav"), simaudio::kMaxSoundFileBytes + 1);

    struct Case {
        const char* name;
        FMOD_RESULT result;
    };
    // A path that names no regular content is "not found", and bytes without a known header are a
    // format error. A header that breaks off, or a file that is no regular one, is a bad file, and
    // too large a file is a memory error.
    const Case cases[] = {
        {"missing.wav", FMOD_ERR_FILE_NOTFOUND}, {"folder.wav", FMOD_ERR_FILE_NOTFOUND},
        {"text.wav", FMOD_ERR_FORMAT},           {"empty.wav", FMOD_ERR_FORMAT},
        {"truncated.wav", FMOD_ERR_FILE_BAD},    {"fifo.wav", FMOD_ERR_FILE_BAD},
        {"zero.wav", FMOD_ERR_FILE_BAD},         {"huge.wav", FMOD_ERR_MEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A made-up pointer that is never followed: it differs from null, so the null seen
        // afterwards must have been written by the failing call.
        FMOD::Sound* sound = reinterpret_cast<FMOD::Sound*>(0x1234);
        EXPECT_EQ(system_->createSound(Path(c.name).c_str(), FMOD_3D | FMOD_CREATESAMPLE, nullptr, &sound), c.result);
        EXPECT_EQ(sound, nullptr);
    }
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(system_->createSound(nullptr, FMOD_3D, nullptr, &sound), FMOD_ERR_INVALID_PARAM);
    // text.wav alone would answer FMOD_ERR_FORMAT, so this code shows that the missing output
    // pointer is noticed first.
    EXPECT_EQ(system_->createSound(Path("text.wav").c_str(), FMOD_3D, nullptr, nullptr), FMOD_ERR_INVALID_PARAM);
    // None of the failed calls may leave a sound behind in the engine's books.
    EXPECT_EQ(simaudio::LiveSounds(), 0);
    EXPECT_TRUE(simaudio::AllSounds().empty());
}

TEST_F(CreateSoundTest, BackslashPathsReachTheDiskAndAreKeptAsGiven) {
    NewSystem();
    fs::create_directories(Path("rskt/411"));
    // Six interleaved samples over two channels make the 3 frames expected below.
    WriteWav(Path("rskt/411/engine.wav"), 2, 22050, {0.5f, -0.5f, 0.25f, -0.25f, 0.0f, 0.0f}, true);
    // On Linux a backslash is an ordinary character in a file name, so the engine has to translate
    // it to find the file, yet it must report the path untranslated.
    const std::string given = dir_.string() + "\\rskt\\411\\engine.wav";
    FMOD::Sound* sound = Load(given, FMOD_3D | FMOD_CREATESAMPLE);
    const auto state = simaudio::InspectSound(sound);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->path, given);
    EXPECT_EQ(state->channels, 2);
    EXPECT_EQ(state->sampleRate, 22050);
    EXPECT_EQ(state->frames, 3u);
    EXPECT_EQ(state->loopCount, -1);
    EXPECT_FALSE(state->released);
    // Load makes a single engine call, so the journal's last entry is its createSound, with the
    // path as first argument.
    EXPECT_EQ(simaudio::Journal().back().args.at(0).value, given);
}

TEST_F(CreateSoundTest, ModesAreKeptWithOneLoopAndOneDimensionBit) {
    NewSystem();
    const std::string path = MonoWav("a.wav", Ramp(10));
    struct Case {
        FMOD_MODE given;
        FMOD_MODE kept;
    };
    // The kept mode always ends up with one loop bit and one dimension bit. In the last case both
    // loop bits are given and no dimension: loop off wins and 2D is filled in.
    const Case cases[] = {
        {FMOD_3D | FMOD_CREATESAMPLE, FMOD_3D | FMOD_CREATESAMPLE | FMOD_LOOP_OFF},
        {FMOD_CREATESAMPLE, FMOD_2D | FMOD_CREATESAMPLE | FMOD_LOOP_OFF},  // neither: 2D
        {FMOD_DEFAULT, FMOD_2D | FMOD_LOOP_OFF},
        {FMOD_2D | FMOD_3D | FMOD_LOOP_NORMAL, FMOD_3D | FMOD_LOOP_NORMAL},  // 3D overrides 2D
        {FMOD_LOOP_OFF | FMOD_LOOP_NORMAL, FMOD_2D | FMOD_LOOP_OFF},         // loop off overrides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(simaudio::InspectSound(Load(path, c.given))->mode, c.kept);
    }
}

// Loop bits and dimension bits are separate groups: setMode replaces a group only if it is given a
// bit of it, and FMOD_CREATESAMPLE survives both calls.
TEST_F(CreateSoundTest, SetModeChangesOnlyTheGroupsItNames) {
    NewSystem();
    FMOD::Sound* sound = Load(MonoWav("a.wav", Ramp(10)), FMOD_3D | FMOD_CREATESAMPLE);
    // The plugin's loop setting keeps the sound 3D ...
    ASSERT_EQ(sound->setMode(FMOD_LOOP_NORMAL), FMOD_OK);
    ASSERT_EQ(sound->setLoopCount(-1), FMOD_OK);
    EXPECT_EQ(simaudio::InspectSound(sound)->mode, FMOD_3D | FMOD_CREATESAMPLE | FMOD_LOOP_NORMAL);
    // ... and the wind's 0x0A makes it a 2D loop.
    ASSERT_EQ(sound->setMode(FMOD_LOOP_NORMAL | FMOD_2D), FMOD_OK);
    EXPECT_EQ(simaudio::InspectSound(sound)->mode, FMOD_2D | FMOD_CREATESAMPLE | FMOD_LOOP_NORMAL);
    // -1, for endless looping, is the lowest count accepted; a refused value leaves the earlier
    // one in place.
    EXPECT_EQ(sound->setLoopCount(-2), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(simaudio::InspectSound(sound)->loopCount, -1);

    // A channel starts from its sound's settings; its own changes stay its own.
    ASSERT_EQ(sound->setLoopCount(4), FMOD_OK);
    // The channel takes over mode and loop count when it is started, so the count of 4 has to be
    // set before this. It starts paused, as only its settings matter.
    FMOD::Channel* channel = Play(sound, true);
    EXPECT_EQ(simaudio::InspectChannel(channel)->mode, FMOD_2D | FMOD_CREATESAMPLE | FMOD_LOOP_NORMAL);
    EXPECT_EQ(simaudio::InspectChannel(channel)->loopCount, 4);
    ASSERT_EQ(channel->setMode(FMOD_LOOP_OFF), FMOD_OK);
    ASSERT_EQ(channel->setLoopCount(0), FMOD_OK);
    EXPECT_EQ(simaudio::InspectChannel(channel)->mode, FMOD_2D | FMOD_CREATESAMPLE | FMOD_LOOP_OFF);
    // The channel is now unlooped, while the sound still has the loop and the count of 4 it had
    // before.
    EXPECT_EQ(simaudio::InspectSound(sound)->mode, FMOD_2D | FMOD_CREATESAMPLE | FMOD_LOOP_NORMAL);
    EXPECT_EQ(simaudio::InspectSound(sound)->loopCount, 4);
}

TEST_F(CreateSoundTest, TheFallbackAttemptCanBeMadeToSucceed) {
    NewSystem();
    const std::string path = MonoWav("engine.wav", Ramp(10));
    // Nth with n = 1 fails the first matching call only, so the second attempt with the same path
    // goes through.
    simaudio::InjectFault({.call = "System::createSound",
                           .result = FMOD_ERR_FORMAT,
                           .pathContains = "engine.wav",
                           .when = simaudio::FaultWhen::Nth,
                           .n = 1});
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(system_->createSound(path.c_str(), 0x110, nullptr, &sound), FMOD_ERR_FORMAT);
    EXPECT_EQ(sound, nullptr);
    // Without the 0x10 bit the mode names no dimension, and the sound comes out 2D.
    EXPECT_EQ(system_->createSound(path.c_str(), 0x100, nullptr, &sound), FMOD_OK);
    EXPECT_EQ(simaudio::InspectSound(sound)->mode & (FMOD_2D | FMOD_3D), FMOD_2D);
    // Just the second attempt's sound is alive; the failed one left nothing.
    EXPECT_EQ(simaudio::LiveSounds(), 1);
}

}  // namespace
}  // namespace enginetest
