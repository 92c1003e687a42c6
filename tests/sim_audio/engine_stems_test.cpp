// Stems: the captured output split by layer. Each stem must hold exactly what
// its sounds add to the output, and the output must not change because stems
// are taken.
#include <cmath>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

class StemsTest : public EngineTest {
protected:
    // Three looping sounds with different content, some 3D, played with
    // changing pitch and volume, one stopped midway (so it ramps out), over
    // several updates of uneven length. `only` plays one of them alone (by
    // index), -1 all three. Returns the captured output.
    std::vector<float> Play(int only) {
        std::vector<float> a, b, c;
        for (int i = 0; i < 2400; ++i) {
            a.push_back(0.5f * std::sin(0.01f * static_cast<float>(i)));
            b.push_back(i % 100 < 50 ? 0.25f : -0.25f);
            c.push_back(0.1f * static_cast<float>(i % 7));
        }
        const std::string files[] = {MonoWav("a.wav", a), MonoWav("b.wav", b, 44100), MonoWav("c.wav", c)};
        const FMOD_MODE modes[] = {FMOD_3D | FMOD_LOOP_NORMAL, FMOD_2D | FMOD_LOOP_NORMAL, FMOD_3D | FMOD_LOOP_NORMAL};
        FMOD::Channel* channels[3] = {nullptr, nullptr, nullptr};
        for (int k = 0; k < 3; ++k) {
            FMOD::Sound* sound = Load(files[k], modes[k]);  // every sound loads, so the ids match
            if (only >= 0 && only != k) continue;
            channels[k] = EngineTest::Play(sound, true);
            const FMOD_VECTOR pos{static_cast<float>(k) * 3.0f - 2.0f, 4.0f, 0.0f};
            if (modes[k] & FMOD_3D) {
                EXPECT_EQ(channels[k]->set3DAttributes(&pos, nullptr), FMOD_OK);
            }
            EXPECT_EQ(channels[k]->setPaused(false), FMOD_OK);
        }
        const uint32_t lengths[] = {1600, 5000, 800, 9000, 333};
        for (int u = 0; u < 5; ++u) {
            for (int k = 0; k < 3; ++k) {
                if (channels[k] == nullptr) continue;
                EXPECT_EQ(channels[k]->setPitch(0.7f + 0.2f * static_cast<float>(u + k)), FMOD_OK);
                EXPECT_EQ(channels[k]->setVolume(1.0f - 0.15f * static_cast<float>(u)), FMOD_OK);
            }
            if (u == 3 && channels[1] != nullptr) {
                EXPECT_EQ(channels[1]->stop(), FMOD_OK);
                channels[1] = nullptr;
            }
            Update(lengths[u]);
        }
        return simaudio::TakeOutput();
    }

    void Fresh() {
        TearDown();
        SetUp();
        NewSystem();
        simaudio::SetOutputCapture(true);
    }
};

TEST_F(StemsTest, EachStemHoldsExactlyItsSoundsAndTheOutputIsUnchanged) {
    Fresh();
    const std::vector<float> plain = Play(-1);
    ASSERT_EQ(plain.size(), 2u * (1600 + 5000 + 800 + 9000 + 333));

    // Sounds 1 and 2 (ids) to stems 1 and 0; sound 3 to none.
    Fresh();
    simaudio::SetStemCapture(2, [](int soundId) { return soundId == 1 ? 1 : soundId == 2 ? 0 : -1; });
    const std::vector<float> split = Play(-1);
    const std::vector<std::vector<float>> stems = simaudio::TakeStemOutput();
    ASSERT_EQ(split.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(split[i], plain[i]) << "output sample " << i;
    ASSERT_EQ(stems.size(), 2u);
    // Taking the stems empties them; turning them off drops them.
    EXPECT_TRUE(simaudio::TakeStemOutput().at(0).empty());
    simaudio::SetStemCapture(0, nullptr);
    EXPECT_TRUE(simaudio::TakeStemOutput().empty());

    struct Case {
        const char* name;
        int stem;
        int sound;  // index of the sound played alone that the stem must equal
    };
    const Case cases[] = {{"StemOfTheSecondSoundWithItsStopRamp", 0, 1}, {"StemOfTheFirstSound", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const std::vector<float> alone = Play(c.sound);
        const std::vector<float>& stem = stems[static_cast<size_t>(c.stem)];
        ASSERT_EQ(stem.size(), alone.size());
        double energy = 0.0;
        for (size_t i = 0; i < alone.size(); ++i) {
            ASSERT_EQ(stem[i], alone[i]) << "sample " << i;
            energy += static_cast<double>(alone[i]) * alone[i];
        }
        EXPECT_GT(energy, 1.0);  // the sound was heard
    }
}

// Voices of one stem heard at the same moment (two channels of one sound,
// and the other sounds too): the stem holds their sum, which with every
// sound in it is the output itself.
TEST_F(StemsTest, VoicesOfOneStemPlayingTogetherAddUp) {
    Fresh();
    simaudio::SetStemCapture(1, [](int) { return 0; });
    std::vector<float> tone;
    for (int i = 0; i < 2400; ++i) tone.push_back(0.3f * std::sin(0.02f * static_cast<float>(i)));
    FMOD::Sound* sound = Load(MonoWav("tone.wav", tone), FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Channel* first = EngineTest::Play(sound, false);
    FMOD::Channel* second = EngineTest::Play(sound, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->setPitch(1.5f), FMOD_OK);
    Update(3000);
    const std::vector<float> out = simaudio::TakeOutput();
    const std::vector<std::vector<float>> stems = simaudio::TakeStemOutput();
    ASSERT_EQ(stems.size(), 1u);
    ASSERT_EQ(stems[0].size(), out.size());
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(stems[0][i], out[i]) << "sample " << i;
    double energy = 0.0;
    for (const float x : out) energy += static_cast<double>(x) * x;
    EXPECT_GT(energy, 1.0);
}

}  // namespace
}  // namespace enginetest
