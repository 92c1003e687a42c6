// examples/full.toml: the trace facts the log cannot show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/example_fixture.h"
#include "e2e/scenario_inputs.h"

namespace e2e {
namespace {

class FullExample : public ExampleTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(RunAndRead("full")); }

    // The loop channel of a frame: the one asked whether it still plays.
    int LoopChannel(const TraceSection& frame, std::size_t instance = 0) const {
        const std::vector<TraceRecord> asked = frame.Audio("ChannelControl::isPlaying");
        return instance < asked.size() ? asked[instance].Id() : 0;
    }
    // The last volume a frame sent to a channel (-1 if none).
    static float LastVolume(const TraceSection& s, int channel) {
        float volume = -1.0f;
        for (const TraceRecord& r : s.Audio("ChannelControl::setVolume"))
            if (r.Id() == channel) volume = std::stof(r.Arg("volume"));
        return volume;
    }
};

// At the unload, the audio shut-down: every bank sound released (models and
// keys ascending; the test sound is left to the system), then the channels
// the instances still hold stopped, then the system closed and released.
TEST_F(FullExample, UnloadReleasesSoundsThenStopsChannelsThenClosesTheSystem) {
    const TraceSection& unload = UnloadSection();
    EXPECT_EQ(&unload, &sections_.back()) << "nothing may follow the unload";
    const auto names = SoundNames(records_);
    const auto channelSounds = ChannelSounds(records_);

    std::vector<std::string> calls, released;
    std::vector<int> stopped;
    for (const TraceRecord& r : unload.records) {
        ASSERT_EQ(r.kind, "audio") << r.line;
        calls.push_back(r.Call());
        if (r.Call() == "Sound::release") released.push_back(names.at(r.Id()));
        if (r.Call() == "ChannelControl::stop") stopped.push_back(r.Id());
    }
    const std::vector<std::string> bankSounds = {"411\\backfire.wav", "411\\engine.wav",  "411\\idle.wav",
                                                 "411\\shiftdn.wav",  "411\\shiftup.wav", "411\\wind.wav",
                                                 "412\\engine.wav"};
    EXPECT_EQ(released, bankSounds);

    // Only the van is left, with its engine loop: the channel last started
    // from the van's engine sound.
    int vanLoop = 0;
    for (const auto& [channel, sound] : channelSounds)
        if (names.at(sound) == "412\\engine.wav") vanLoop = channel;
    EXPECT_EQ(stopped, std::vector<int>{vanLoop});

    std::vector<std::string> order(released.size(), "Sound::release");
    order.insert(order.end(), stopped.size(), "ChannelControl::stop");
    order.push_back("System::close");
    order.push_back("System::release");
    EXPECT_EQ(calls, order);
}

// Three menu frames on page 3: the logo is drawn each time (raster bound,
// one triangle fan over the sprite vertices, raster cleared), then every
// channel is muted. Page -1: nothing drawn, and the loop comes back at the
// instance's volume, because the second mute saved a volume of 0.
TEST_F(FullExample, MenuPageThreeDrawsTheLogoAndMutesAndNoPageRestores) {
    const auto menus = EventSections("menu_frame");
    ASSERT_EQ(menus.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("menu frame " + std::to_string(i + 1));
        const std::vector<TraceRecord>& rs = menus[i]->records;
        ASSERT_GE(rs.size(), 3u);
        EXPECT_EQ(rs[0].line, R"({"kind":"render_state","state":1,"value":"raster#1"})");
        EXPECT_EQ(
            rs[1].line,
            R"({"kind":"draw","type":5,"count":4,"raster":"raster#1","spriteVertices":true,"rect":[50,930,178,994]})");
        EXPECT_EQ(rs[2].line, R"({"kind":"render_state","state":1,"value":"0"})");
        for (std::size_t j = 3; j < rs.size(); ++j) {
            ASSERT_EQ(rs[j].kind, "audio") << rs[j].line;
            EXPECT_TRUE(rs[j].Call() == "ChannelControl::getVolume" || rs[j].Call() == "ChannelControl::setVolume")
                << rs[j].line;
            if (rs[j].Call() == "ChannelControl::setVolume") {
                EXPECT_EQ(rs[j].Arg("volume"), "0") << rs[j].line;
            }
        }
        EXPECT_EQ(menus[i]->Count("ChannelControl::setVolume"), 4);  // loop, wind, both overlays
    }

    // The frame just before the menu tells the loop channel and its volume.
    const TraceSection* previous = nullptr;
    for (const TraceSection& s : sections_) {
        if (&s == menus[0]) break;
        if (s.IsFrame()) previous = &s;
    }
    ASSERT_NE(previous, nullptr);
    const TraceSection& last = *previous;
    const int loop = LoopChannel(last);
    ASSERT_NE(loop, 0);
    const TraceSection& restore = *menus[3];
    for (const TraceRecord& r : restore.records) {
        EXPECT_NE(r.kind, "draw") << "no logo without a menu page";
        EXPECT_NE(r.kind, "render_state") << r.line;
    }
    EXPECT_EQ(restore.Count("ChannelControl::getVolume"), 0);
    EXPECT_FLOAT_EQ(LastVolume(restore, loop), LastVolume(last, loop));
    EXPECT_GT(LastVolume(restore, loop), 0.0f);
}

// While the user pause is on, nothing is started (the log shows the idle loop
// wanted and the wind tried). The first paused frame mutes every channel
// before it places the listener; the first frame after the first pause
// starts the idle loop again.
TEST_F(FullExample, NothingStartsWhilePaused) {
    const VehicleInputs car = ReadVehicleInputs("full", "car");
    const auto names = SoundNames(records_);
    int pausedFrames = 0;
    bool wasPaused = false, resumedOnce = false;
    for (const FrameInputs& in : car.frames) {
        const TraceSection& frame = FrameSection(in.frame);
        SCOPED_TRACE(frame.marker.line);
        if (in.userPaused) {
            ++pausedFrames;
            EXPECT_EQ(frame.Count("System::playSound"), 0);
            if (!wasPaused) {
                int mutes = 0;
                for (const TraceRecord& r : frame.records) {
                    if (r.IsAudio("System::set3DListenerAttributes")) break;
                    if (r.IsAudio("ChannelControl::setVolume")) {
                        EXPECT_EQ(r.Arg("volume"), "0") << r.line;
                        ++mutes;
                    }
                }
                EXPECT_GT(mutes, 0) << "the pause muted nothing before the listener";
            }
        } else if (wasPaused && !resumedOnce) {
            resumedOnce = true;
            const auto starts = frame.Audio("System::playSound");
            ASSERT_FALSE(starts.empty());
            EXPECT_EQ(names.at(std::stoi(starts[0].Arg("sound"))), "411\\idle.wav");
        }
        wasPaused = in.userPaused;
    }
    EXPECT_EQ(pausedFrames, 6);
}

}  // namespace
}  // namespace e2e
