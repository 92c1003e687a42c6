// examples/bank.toml: how the sound files of a real rskt folder reach the
// audio engine.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/example_fixture.h"

namespace e2e {
namespace {

class BankExample : public ExampleTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(RunAndRead("bank")); }

    static std::string UnderRoot(const std::string& path) {
        const std::size_t root = path.rfind("rskt\\");
        return root == std::string::npos ? path : path.substr(root + 5);
    }
};

// The test sound first, then the six files of model 411 in their fixed
// order, then model 412's engine loop and two attempts at its broken
// backfire (3D, then plain). Every first attempt asks for a 3D sample. The
// model without a folder (462) is never asked for.
TEST_F(BankExample, SoundFilesAreCreatedInBankOrder) {
    struct Create {
        std::string file, mode;
        int result;
        bool operator==(const Create&) const = default;
    };
    std::vector<Create> creates;
    for (const TraceRecord& r : records_) {
        if (!r.IsAudio("System::createSound")) continue;
        creates.push_back({UnderRoot(r.Arg("name")), r.Arg("mode"), r.Result()});
        EXPECT_NE(creates.back().file.rfind("462\\", 0), 0u) << r.line;
    }
    const std::vector<Create> expected = {
        {"test.wav", "0x110", 0},           {"411\\idle.wav", "0x110", 0},    {"411\\engine.wav", "0x110", 0},
        {"411\\wind.wav", "0x110", 0},      {"411\\shiftup.wav", "0x110", 0}, {"411\\shiftdn.wav", "0x110", 0},
        {"411\\backfire.wav", "0x110", 0},  {"412\\engine.wav", "0x110", 0},  {"412\\backfire.wav", "0x110", 19},
        {"412\\backfire.wav", "0x100", 19},
    };
    ASSERT_EQ(creates.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(creates[i].file, expected[i].file) << "create " << i + 1;
        EXPECT_EQ(creates[i].mode, expected[i].mode) << creates[i].file;
        EXPECT_EQ(creates[i].result, expected[i].result) << creates[i].file;
    }
}

// Right after loading: loops get loop mode and an endless loop count, the
// wind loop then also 2D (0xA), one-shots and the test sound play once.
TEST_F(BankExample, EachSoundGetsItsLoopSettingWhenLoaded) {
    const auto names = SoundNames(records_);
    std::map<std::string, std::vector<std::string>> settings;  // file -> "setMode 0x2", ...
    for (const TraceRecord& r : records_) {
        if (r.kind != "audio" || r.Field("on") != "sound") continue;
        if (r.Call() == "Sound::setMode") settings[names.at(r.Id())].push_back("mode " + r.Arg("mode"));
        if (r.Call() == "Sound::setLoopCount") settings[names.at(r.Id())].push_back("count " + r.Arg("loopCount"));
    }
    const std::vector<std::string> loop = {"mode 0x2", "count -1"};
    const std::vector<std::string> once = {"mode 0x1", "count 0"};
    const std::vector<std::string> wind = {"mode 0x2", "count -1", "mode 0xA", "count -1"};
    EXPECT_EQ(settings["test.wav"], once);
    EXPECT_EQ(settings["411\\idle.wav"], loop);
    EXPECT_EQ(settings["411\\engine.wav"], loop);
    EXPECT_EQ(settings["411\\wind.wav"], wind);
    EXPECT_EQ(settings["411\\shiftup.wav"], once);
    EXPECT_EQ(settings["411\\shiftdn.wav"], once);
    EXPECT_EQ(settings["411\\backfire.wav"], once);
    EXPECT_EQ(settings["412\\engine.wav"], loop);
}

// The test sound is played once, unpaused, at the engine's defaults: no call
// on its channel afterwards, and it is not released on its own at the
// unload. Every bank sound is, once.
TEST_F(BankExample, TestSoundPlaysOnceAndOnlyBankSoundsAreReleased) {
    const auto names = SoundNames(records_);
    std::vector<TraceRecord> plays;
    int testChannel = 0;
    for (const TraceRecord& r : records_) {
        if (r.IsAudio("System::playSound") && names.at(std::stoi(r.Arg("sound"))) == "test.wav") {
            plays.push_back(r);
            testChannel = std::stoi(r.Output("channel"));
        }
    }
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].Arg("paused"), "false");
    for (const TraceRecord& r : records_) {
        if (r.kind == "audio" && r.Field("on") == "channel") {
            EXPECT_NE(r.Id(), testChannel) << r.line;
        }
    }

    std::vector<std::string> released;
    for (const TraceRecord& r : UnloadSection().Audio("Sound::release")) released.push_back(names.at(r.Id()));
    const std::vector<std::string> expected = {"411\\backfire.wav", "411\\engine.wav",  "411\\idle.wav",
                                               "411\\shiftdn.wav",  "411\\shiftup.wav", "411\\wind.wav",
                                               "412\\engine.wav"};
    EXPECT_EQ(released, expected);
}

}  // namespace
}  // namespace e2e
