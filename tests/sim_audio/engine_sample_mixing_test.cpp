// Sample mixing off: a run that only follows what plays. Every voice must
// move on exactly as when it is mixed (positions, loop passes, ends, the
// ramp of a stopped voice), update by update, while no sample is captured.
#include <cmath>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

class SampleMixingTest : public EngineTest {
protected:
    // Per update, the state of every channel so far.
    std::vector<std::vector<simaudio::ChannelState>> Play(bool mix) {
        TearDown();
        SetUp();
        NewSystem();
        simaudio::SetOutputCapture(true);
        simaudio::SetSampleMixing(mix);
        std::vector<float> stereo;
        for (int i = 0; i < 3000; ++i) stereo.push_back(0.3f * std::sin(0.02f * static_cast<float>(i / 2)));
        WriteWav(Path("stereo.wav"), 2, 44100, stereo);
        FMOD::Sound* shot = Load(MonoWav("shot.wav", Ramp(2500), 44100), FMOD_2D | FMOD_LOOP_OFF);
        FMOD::Sound* loop = Load(MonoWav("loop.wav", Ramp(777), 22050), FMOD_3D | FMOD_LOOP_NORMAL);
        FMOD::Sound* twice = Load(MonoWav("twice.wav", Ramp(1000)), FMOD_2D | FMOD_LOOP_NORMAL);
        FMOD::Sound* wide = Load(Path("stereo.wav"), FMOD_2D | FMOD_LOOP_NORMAL);
        EXPECT_EQ(twice->setLoopCount(2), FMOD_OK);

        FMOD::Channel* shotCh = EngineTest::Play(shot);
        FMOD::Channel* loopCh = EngineTest::Play(loop);
        EngineTest::Play(twice);
        FMOD::Channel* wideCh = EngineTest::Play(wide);
        EXPECT_EQ(shotCh->setPitch(1.37f), FMOD_OK);

        std::vector<std::vector<simaudio::ChannelState>> states;
        const uint32_t lengths[] = {700, 1601, 9000, 333, 4096, 5};
        for (int u = 0; u < 6; ++u) {
            EXPECT_EQ(loopCh->setPitch(0.6f + 0.31f * static_cast<float>(u)), FMOD_OK);
            EXPECT_EQ(loopCh->setVolume(1.0f - 0.1f * static_cast<float>(u)), FMOD_OK);
            if (u == 3) {
                EXPECT_EQ(wideCh->stop(), FMOD_OK);  // ramps out in the next block
            }
            Update(lengths[u]);
            states.push_back(simaudio::AllChannels());
        }
        if (!mix) {
            EXPECT_TRUE(simaudio::TakeOutput().empty()) << "nothing is captured without mixing";
        }
        return states;
    }
};

TEST_F(SampleMixingTest, VoicesMoveOnExactlyAsWhenMixed) {
    const auto mixed = Play(true);
    const auto followed = Play(false);
    ASSERT_EQ(followed.size(), mixed.size());
    const char* const names[] = {"one-shot at 1.37x from 44.1 kHz", "3D loop at changing pitch",
                                 "loop played three times", "stereo loop stopped in update 4"};
    for (size_t u = 0; u < mixed.size(); ++u) {
        ASSERT_EQ(followed[u].size(), mixed[u].size()) << "update " << u;
        for (size_t c = 0; c < mixed[u].size(); ++c) {
            SCOPED_TRACE(std::string(names[c]) + ", update " + std::to_string(u));
            const simaudio::ChannelState& m = mixed[u][c];
            const simaudio::ChannelState& f = followed[u][c];
            EXPECT_EQ(f.playing, m.playing);
            EXPECT_EQ(f.ended, m.ended);
            EXPECT_EQ(f.stopped, m.stopped);
            EXPECT_EQ(f.position, m.position);
            EXPECT_EQ(f.loopsPlayed, m.loopsPlayed);
            EXPECT_EQ(f.framesMixed, m.framesMixed);
            EXPECT_EQ(f.gainLeft, m.gainLeft);
            EXPECT_EQ(f.gainRight, m.gainRight);
        }
    }
    // The scene exercised what it means to: the one-shot and the counted loop
    // ended, the other loop wrapped.
    const auto& last = mixed.back();
    EXPECT_TRUE(last[0].ended);
    EXPECT_TRUE(last[2].ended);
    EXPECT_EQ(last[2].loopsPlayed, 2);
    EXPECT_GT(last[1].loopsPlayed, 3);
    EXPECT_TRUE(last[3].stopped);
}

}  // namespace
}  // namespace enginetest
