// The two functions that start every channel: their calls in order, and the
// cases in which they start nothing.
#include <gtest/gtest.h>

#include "audio/audio_system.h"
#include "audio/playback.h"
#include "support/plugin_fixture.h"

namespace {

using rtest::LogMessagesFrom;

// One journal entry as "call arg=value ...", with the object called on left out.
std::string Describe(const simaudio::JournalEntry& entry) {
    // Arguments keep the order in which the journal recorded them, so the expected strings below
    // fix that order too.
    std::string text = entry.call;
    for (const auto& arg : entry.args) {
        if (arg.name == "sound") continue;  // ids are checked separately
        text += " " + arg.name + "=" + arg.value;
    }
    return text;
}

// Gives each test a running audio system, one loaded tone and one moving vehicle. Tests note the
// journal size first and compare only the calls made after it, since start-up and loading the tone
// come before the test body.
class PlaybackTest : public rtest::PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        StartAudio();
        sound_ = LoadTone();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null sound.
        ASSERT_NE(sound_, nullptr);
        simhost::VehicleSpec desc;
        desc.modelId = 411;
        // These components are exact in binary floating point, so the journal prints them
        // unchanged. A volume of 0.45 is not, which is why it appears as 0.449999988 in the
        // expected calls.
        desc.position = {100.0f, -50.0f, 12.5f};
        desc.velocity = {3.0f, 4.0f, -0.5f};
        vehicle_ = World().AddVehicle(desc);
    }

    // Returns every call from the mark to the end of the journal, so an unexpected extra call
    // fails the comparison just as a missing one does.
    std::vector<std::string> CallsFrom(std::size_t mark) const {
        std::vector<std::string> calls;
        for (std::size_t i = mark; i < simaudio::Journal().size(); ++i)
            calls.push_back(Describe(simaudio::Journal()[i]));
        return calls;
    }

    FMOD::Sound* sound_ = nullptr;
    GameVehicle* vehicle_ = nullptr;
};

TEST_F(PlaybackTest, PlayLoopStartsPausedSetsEverythingAndUnpausesLast) {
    const std::size_t mark = JournalSize();
    // The last two arguments are volume, then pitch. PlayOneShot takes them the other way round,
    // pitch first; the differing values in both tests would reveal a swap.
    FMOD::Channel* channel = PlayLoop(vehicle_, sound_, 0.45f, 0.76f);
    ASSERT_NE(channel, nullptr);
    // The channel must start paused, or a moment of sound could be heard at default position,
    // volume and pitch before the settings are made. For the same reason unpausing has to stay
    // last.
    EXPECT_EQ(CallsFrom(mark), (std::vector<std::string>{
                                   "System::playSound channelGroup=null paused=true",
                                   "ChannelControl::set3DAttributes pos=100,-50,12.5 vel=3,4,-0.5",
                                   "ChannelControl::set3DMinMaxDistance minDistance=1 maxDistance=300",
                                   "ChannelControl::setVolume volume=0.449999988",
                                   "ChannelControl::setPitch pitch=0.75999999",
                                   "ChannelControl::setPaused paused=false",
                               }));
    const auto state = simaudio::InspectChannel(channel);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->soundId, simaudio::SoundId(sound_));
    EXPECT_FALSE(state->paused);
    EXPECT_EQ(state->mode & FMOD_LOOP_NORMAL, FMOD_LOOP_NORMAL);  // the sound's own loop setting
}

TEST_F(PlaybackTest, PlayOneShotForcesThePlayOnceOnSoundAndChannel) {
    const std::size_t mark = JournalSize();
    FMOD::Channel* channel = PlayOneShot(vehicle_, sound_, 1.25f, 0.5f);
    ASSERT_NE(channel, nullptr);
    // The play-once mode goes to the sound before playSound and to the channel after it. Pitch is
    // set before volume here, while PlayLoop sets volume first.
    EXPECT_EQ(CallsFrom(mark), (std::vector<std::string>{
                                   "Sound::setMode mode=0x1",
                                   "Sound::setLoopCount loopCount=0",
                                   "System::playSound channelGroup=null paused=true",
                                   "Channel::setLoopCount loopCount=0",
                                   "ChannelControl::setMode mode=0x1",
                                   "ChannelControl::set3DAttributes pos=100,-50,12.5 vel=3,4,-0.5",
                                   "ChannelControl::set3DMinMaxDistance minDistance=1 maxDistance=300",
                                   "ChannelControl::setPitch pitch=1.25",
                                   "ChannelControl::setVolume volume=0.5",
                                   "ChannelControl::setPaused paused=false",
                               }));
    // The sound itself now plays once, for every later play too.
    const auto sound = simaudio::InspectSound(sound_);
    // Masking both loop bits shows that the normal loop flag is gone as well as the play-once flag
    // being set.
    EXPECT_EQ(sound->mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL), FMOD_LOOP_OFF);
    EXPECT_EQ(sound->loopCount, 0);
}

TEST_F(PlaybackTest, NothingStartsWhilePausedWithoutSystemOrWithoutSound) {
    struct Case {
        const char* name;
        bool paused;
        bool noSystem;
        bool nullSound;
    };
    // The system cannot be put back once cleared: that case comes last.
    const Case cases[] = {
        {"user pause", true, false, false},
        {"null sound", false, false, true},
        {"no audio system", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World().userPaused = c.paused ? 1 : 0;
        if (c.noSystem) ClearAudioSystem();
        // Only the null-sound row withholds the sound, so each row has a single reason for
        // starting nothing.
        FMOD::Sound* sound = c.nullSound ? nullptr : sound_;
        const std::size_t lines = rtest::LogLineCount();
        const std::size_t mark = JournalSize();
        EXPECT_EQ(PlayLoop(vehicle_, sound, 1.0f, 1.0f), nullptr);
        EXPECT_EQ(PlayOneShot(vehicle_, sound, 1.0f, 1.0f), nullptr);
        // An unchanged journal shows that both functions give up before any library call; the line
        // count below shows that they do so silently.
        EXPECT_EQ(JournalSize(), mark);
        EXPECT_EQ(rtest::LogLineCount(), lines);
        World().userPaused = 0;
    }
}

TEST_F(PlaybackTest, ARefusedPlayIsLoggedWithItsCode) {
    simaudio::Fault fault;
    fault.call = "System::playSound";
    fault.result = FMOD_ERR_CHANNEL_ALLOC;
    // The fault is not limited to one call, so it refuses both plays below. FMOD_ERR_CHANNEL_ALLOC
    // has the value 2, seen as r=2 in both messages.
    simaudio::InjectFault(fault);
    const std::size_t lines = rtest::LogLineCount();
    EXPECT_EQ(PlayLoop(vehicle_, sound_, 1.0f, 1.0f), nullptr);
    EXPECT_EQ(PlayOneShot(vehicle_, sound_, 1.0f, 1.0f), nullptr);
    EXPECT_EQ(LogMessagesFrom(lines),
              (std::vector<std::string>{"PlayLoop failed r=2", "PlayOneShot playSound failed r=2"}));
    EXPECT_EQ(simaudio::LiveChannels(), 0);
}

TEST_F(PlaybackTest, AFailingSettingNeverLosesAStartedChannel) {
    for (const char* call :
         {"ChannelControl::set3DAttributes", "ChannelControl::setVolume", "ChannelControl::setPitch"}) {
        for (const simaudio::FaultAction action : {simaudio::FaultAction::Fail, simaudio::FaultAction::Throw}) {
            SCOPED_TRACE(std::string(call) + (action == simaudio::FaultAction::Throw ? " throws" : " fails"));
            // Without this the fault of the previous round would stay active and two settings
            // would fail at once.
            simaudio::ClearFaults();
            simaudio::Fault fault;
            fault.call = call;
            fault.action = action;
            simaudio::InjectFault(fault);
            // Both plays run before the loop body starts. An exception that escaped either
            // function would end the test here, so the throwing rounds also prove that it is
            // caught inside.
            for (FMOD::Channel* channel :
                 {PlayLoop(vehicle_, sound_, 0.3f, 0.9f), PlayOneShot(vehicle_, sound_, 0.9f, 0.3f)}) {
                ASSERT_NE(channel, nullptr);
                const auto state = simaudio::InspectChannel(channel);
                ASSERT_TRUE(state.has_value());
                // Unpausing is the last step of both functions, so a running channel proves that
                // the failed setting did not cut the sequence short. A channel left paused would
                // stay silent.
                EXPECT_FALSE(state->paused);  // the later settings still ran
            }
        }
    }
}

}  // namespace
