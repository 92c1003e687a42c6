// The journal: one entry per call, in call order, with its arguments, result
// and outputs as plain strings.
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using simaudio::JournalEntry;
using simaudio::ObjectKind;

// Joins the values as "name=value" with single spaces between them and none at either end, so two
// values give "minDistance=1 maxDistance=300" and an empty list gives an empty string.
std::string Flat(const std::vector<simaudio::JournalValue>& values) {
    std::string text;
    for (const auto& v : values) text += (text.empty() ? "" : " ") + v.name + "=" + v.value;
    return text;
}

// Puts a whole entry on one line so that a test can compare number, call, object, arguments,
// result and outputs in a single string. The arrow and its trailing space are written even without
// outputs, which is why many expected lines end in "-> ".
std::string Describe(const JournalEntry& e) {
    return std::to_string(e.seq) + " " + e.call + " " + simaudio::ObjectKindName(e.kind) + "#" +
           std::to_string(e.objectId) + " (" + Flat(e.args) + ") r=" + std::to_string(e.result) + " -> " +
           Flat(e.outputs);
}

// The tests compare absolute call numbers starting at 1, so they depend on the fixture giving each
// of them a journal that starts afresh.
class JournalTest : public EngineTest {};

// Makes one pass through a sound's life, from creating the system to releasing it, and compares
// the whole journal at the end. Each engine call added, dropped or moved here shifts the numbers
// of the entries after it, so the expected list has to change with it.
TEST_F(JournalTest, RecordsEveryCallInOrderWithArgumentsResultsAndOutputs) {
    const std::string path = MonoWav("shot.wav", Ramp(100));
    FMOD::System* system = nullptr;
    ASSERT_EQ(FMOD_System_Create(&system, FMOD_VERSION), FMOD_OK);
    ASSERT_EQ(system->init(512, 0, nullptr), FMOD_OK);
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(path.c_str(), 0x110, nullptr, &sound), FMOD_OK);
    ASSERT_EQ(sound->setMode(FMOD_LOOP_OFF), FMOD_OK);
    ASSERT_EQ(sound->setLoopCount(0), FMOD_OK);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(sound, nullptr, true, &channel), FMOD_OK);
    // 0.1f has no exact binary form and is journalled as 0.100000001, while 1.5 and -2 are exact
    // and stay short.
    const FMOD_VECTOR pos{1.5f, -2.0f, 0.1f}, vel{0, 0, 0};
    ASSERT_EQ(channel->set3DAttributes(&pos, &vel), FMOD_OK);
    ASSERT_EQ(channel->set3DMinMaxDistance(1.0f, 300.0f), FMOD_OK);
    ASSERT_EQ(channel->setVolume(0.8f), FMOD_OK);
    ASSERT_EQ(channel->setPitch(1.0f / 3.0f), FMOD_OK);
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    float volume = 0;
    ASSERT_EQ(channel->getVolume(&volume), FMOD_OK);
    bool playing = false;
    ASSERT_EQ(channel->isPlaying(&playing), FMOD_OK);
    ASSERT_EQ(system->set3DListenerAttributes(0, &pos, nullptr, nullptr, nullptr), FMOD_OK);
    ASSERT_EQ(system->update(), FMOD_OK);
    // Moving the clock is no journalled call: entry 15 is the update and entry 16 the getVolume
    // below. At a third of normal pitch the 100 frames last about 300, well within these 960, so
    // the one-shot is over when the block ends.
    simaudio::AdvanceClock(960);
    EXPECT_EQ(channel->getVolume(&volume), FMOD_ERR_INVALID_HANDLE);  // ended in that block
    ASSERT_EQ(sound->release(), FMOD_OK);
    ASSERT_EQ(system->close(), FMOD_OK);
    ASSERT_EQ(system->release(), FMOD_OK);

    std::vector<std::string> lines;
    for (const JournalEntry& e : simaudio::Journal()) lines.push_back(Describe(e));
    const std::vector<std::string> expected = {
        "1 FMOD_System_Create none#0 (headerVersion=0x20309) r=0 -> system=1",
        "2 System::init system#1 (maxChannels=512 flags=0x0 extraDriverData=null) r=0 -> ",
        "3 System::createSound system#1 (name=" + path + " mode=0x110 exinfo=null) r=0 -> sound=1",
        "4 Sound::setMode sound#1 (mode=0x1) r=0 -> ",
        "5 Sound::setLoopCount sound#1 (loopCount=0) r=0 -> ",
        "6 System::playSound system#1 (sound=1 channelGroup=null paused=true) r=0 -> channel=1",
        "7 ChannelControl::set3DAttributes channel#1 (pos=1.5,-2,0.100000001 vel=0,0,0) r=0 -> ",
        "8 ChannelControl::set3DMinMaxDistance channel#1 (minDistance=1 maxDistance=300) r=0 -> ",
        "9 ChannelControl::setVolume channel#1 (volume=0.800000012) r=0 -> ",
        "10 ChannelControl::setPitch channel#1 (pitch=0.333333343) r=0 -> ",
        "11 ChannelControl::setPaused channel#1 (paused=false) r=0 -> ",
        "12 ChannelControl::getVolume channel#1 () r=0 -> volume=0.800000012",
        "13 ChannelControl::isPlaying channel#1 () r=0 -> isPlaying=true",
        "14 System::set3DListenerAttributes system#1 (listener=0 pos=1.5,-2,0.100000001 vel=null forward=null "
        "up=null) r=0 -> ",
        "15 System::update system#1 () r=0 -> ",
        "16 ChannelControl::getVolume channel#1 () r=30 -> ",
        "17 Sound::release sound#1 () r=0 -> ",
        "18 System::close system#1 () r=0 -> ",
        "19 System::release system#1 () r=0 -> ",
    };
    // Entry 16 shows what a call on an ended channel leaves behind: the channel's own id 1, result
    // 30 for FMOD_ERR_INVALID_HANDLE, and no volume output.
    EXPECT_EQ(lines, expected);
    // "%.9g" round-trips the float the plugin passed.
    EXPECT_EQ(std::stof(simaudio::Journal()[9].args[0].value), 1.0f / 3.0f);
    // Creating a system is called on no object, so its entry has kind None and id 0, and the new
    // system appears as an output instead. Indexes run one behind the call numbers: index 6 is
    // call 7.
    EXPECT_EQ(simaudio::Journal()[0].kind, ObjectKind::None);
    EXPECT_EQ(simaudio::Journal()[6].kind, ObjectKind::Channel);
}

TEST_F(JournalTest, FailedCallsKeepNoOutputsAndCountingSurvivesClearing) {
    NewSystem();
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(system_->createSound(Path("missing.wav").c_str(), 0x110, nullptr, &sound), FMOD_ERR_FILE_NOTFOUND);
    const JournalEntry& failed = simaudio::Journal().back();
    EXPECT_EQ(failed.result, FMOD_ERR_FILE_NOTFOUND);
    EXPECT_TRUE(failed.outputs.empty());
    // Copied out now, because failed refers to an entry that ClearJournal() is about to remove.
    const uint64_t seq = failed.seq;

    simaudio::ClearJournal();
    EXPECT_TRUE(simaudio::Journal().empty());
    EXPECT_EQ(system_->update(), FMOD_OK);
    ASSERT_EQ(simaudio::Journal().size(), 1u);
    EXPECT_EQ(simaudio::Journal()[0].seq, seq + 1);

    // Switching the journal off stops the recording but not the counting. The update made
    // meanwhile uses up seq + 2 without leaving an entry, so the next one kept is seq + 3.
    simaudio::SetJournalEnabled(false);
    EXPECT_EQ(system_->update(), FMOD_OK);
    EXPECT_EQ(simaudio::Journal().size(), 1u);
    simaudio::SetJournalEnabled(true);
    EXPECT_EQ(system_->update(), FMOD_OK);
    EXPECT_EQ(simaudio::Journal().back().seq, seq + 3);

    // A stale or never-issued object is still named.
    FMOD::Channel* stranger = reinterpret_cast<FMOD::Channel*>(0x80001230);
    // This value never named a channel, so the entry carries -1, whereas an ended channel keeps
    // its id.
    EXPECT_EQ(stranger->stop(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(simaudio::Journal().back().objectId, -1);
}

// A run that reads its journal as it goes takes the entries out: what was
// taken is not kept, the numbering and the last call's number carry on, and
// an entry read late shows the values of its call, not what the objects hold
// by then.
TEST_F(JournalTest, TakingEmptiesTheJournalAndLateReadsShowTheCallsValues) {
    FMOD::System* system = NewSystem();
    FMOD::Channel* channel = Play(Load(MonoWav("a.wav", Ramp(100)), FMOD_3D | FMOD_LOOP_NORMAL));
    FMOD_VECTOR pos{1.5f, -2.0f, 0.1f};
    ASSERT_EQ(channel->set3DAttributes(&pos, nullptr), FMOD_OK);
    pos = {9, 9, 9};  // the caller's vector changes after the call
    std::string path = Path("missing.wav");
    FMOD::Sound* none = nullptr;
    EXPECT_EQ(system->createSound(path.c_str(), FMOD_3D, nullptr, &none), FMOD_ERR_FILE_NOTFOUND);
    // Keeps the original text for the check below. The overwrite that follows has the same length,
    // so it changes the characters in place, and an entry that held only the caller's pointer
    // would read back as x's.
    const std::string given = path;
    path.assign(path.size(), 'x');  // and so does the caller's text
    ASSERT_EQ(channel->setVolume(0.5f), FMOD_OK);
    ASSERT_EQ(channel->setVolume(0.25f), FMOD_OK);
    // NewSystem, Load and Play account for the first four calls; the position, the failed
    // createSound and the two volume changes make eight.
    EXPECT_EQ(simaudio::JournalSize(), 8u);

    const std::vector<JournalEntry> taken = simaudio::TakeJournal();
    ASSERT_EQ(taken.size(), 8u);
    EXPECT_EQ(simaudio::JournalSize(), 0u);
    EXPECT_TRUE(simaudio::Journal().empty());
    EXPECT_EQ(Describe(taken[4]),
              "5 ChannelControl::set3DAttributes channel#1 (pos=1.5,-2,0.100000001 vel=null) r=0 -> ");
    EXPECT_EQ(taken[5].args.at(0).value, given);
    // The channel's volume is 0.25 by now, but the entry for call 7 still shows the 0.5 it was
    // given.
    EXPECT_EQ(taken[6].args.at(0).value, "0.5");
    EXPECT_EQ(simaudio::LastCallSeq(), 8u);

    simaudio::SetJournalEnabled(false);
    ASSERT_EQ(system->update(), FMOD_OK);
    EXPECT_EQ(simaudio::LastCallSeq(), 9u);  // counted, not kept
    EXPECT_EQ(simaudio::JournalSize(), 0u);
    simaudio::SetJournalEnabled(true);
    ASSERT_EQ(system->update(), FMOD_OK);
    // Call 9 was made with the journal off, so the first entry to take is call 10.
    EXPECT_EQ(simaudio::TakeJournal().at(0).seq, 10u);
}

}  // namespace
}  // namespace enginetest
