// examples/gears.toml: the pitch and volume the engine loop is sent on every
// frame, against what the scenario sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/example_fixture.h"
#include "e2e/scenario_inputs.h"

namespace e2e {
namespace {

struct LoopFrame {
    int channel = 0;
    bool started = false;                 // the loop was (re)started in this frame
    std::vector<std::string> calls;       // the calls on the loop channel, in order
    float startPitch = -1.0f;             // the pitch it was started with
    float pitch = -1.0f, volume = -1.0f;  // the last ones sent
};

class GearsExample : public ExampleTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RunAndRead("gears"));
        inputs_ = ReadVehicleInputs("gears", "car");
    }

    // Frame 1 only creates the instance; from frame 2 on the loop runs.
    LoopFrame Loop(const TraceSection& frame) const {
        LoopFrame loop;
        const auto asked = frame.Audio("ChannelControl::isPlaying");
        if (asked.size() != 1) return loop;
        loop.channel = asked[0].Id();
        for (const TraceRecord& r : frame.records) {
            if (r.IsAudio("System::playSound") && r.Result() == 0 && std::stoi(r.Output("channel")) == loop.channel)
                loop.started = true;
            if (r.kind != "audio" || r.Field("on") != "channel" || r.Id() != loop.channel) continue;
            loop.calls.push_back(r.Call());
            if (r.Call() == "ChannelControl::setPitch") {
                if (loop.startPitch < 0.0f && loop.started) loop.startPitch = std::stof(r.Arg("pitch"));
                loop.pitch = std::stof(r.Arg("pitch"));
            }
            if (r.Call() == "ChannelControl::setVolume") loop.volume = std::stof(r.Arg("volume"));
        }
        return loop;
    }

    float Ratio(const FrameInputs& in) const {
        const float shiftUp = inputs_.shiftUpSpeeds[std::clamp(in.gear, 1, 5)];
        return std::clamp(in.speed / shiftUp, 0.0f, 1.0f);
    }

    VehicleInputs inputs_;
};

// Each frame: the start of a new loop (paused, placed, volume, pitch,
// unpaused), then one pitch and one volume, the 3D position, and the check
// that it still plays; nothing else.
TEST_F(GearsExample, TheLoopGetsOnePitchAndOneVolumeEveryFrame) {
    const std::vector<std::string> start = {"ChannelControl::set3DAttributes", "ChannelControl::set3DMinMaxDistance",
                                            "ChannelControl::setVolume", "ChannelControl::setPitch",
                                            "ChannelControl::setPaused"};
    const std::vector<std::string> update = {"ChannelControl::setPitch", "ChannelControl::setVolume",
                                             "ChannelControl::set3DAttributes", "ChannelControl::isPlaying"};
    int starts = 0;
    for (const FrameInputs& in : inputs_.frames) {
        if (in.frame < 2) continue;
        const LoopFrame loop = Loop(FrameSection(in.frame));
        SCOPED_TRACE("frame " + std::to_string(in.frame));
        ASSERT_NE(loop.channel, 0);
        std::vector<std::string> expected = loop.started ? start : std::vector<std::string>{};
        expected.insert(expected.end(), update.begin(), update.end());
        EXPECT_EQ(loop.calls, expected);
        starts += loop.started;
    }
    EXPECT_EQ(starts, 3);  // idle at rest, engine at the launch, idle at the stop
}

// The volume follows the speed ratio alone: 0.45 at rest, 1.0 at the gear's
// shift-up speed. With a time step of 1 it lands on its target every frame.
TEST_F(GearsExample, VolumeFollowsTheSpeedRatioOfTheCurrentGear) {
    for (const FrameInputs& in : inputs_.frames) {
        if (in.frame < 2) continue;
        SCOPED_TRACE("frame " + std::to_string(in.frame) + " gear " + std::to_string(in.gear) + " speed " +
                     std::to_string(in.speed));
        EXPECT_NEAR(Loop(FrameSection(in.frame)).volume, 0.45f + 0.55f * Ratio(in), 1e-6f);
    }
}

// Every loop starts at the base pitch of gear 1 (all starts happen in gear
// 1 here). Under throttle in gear 1, before any gear change, the pitch
// settles on the engine pitch (1 - 0.6) x ratio + 0.6, or on the floor of 0.7
// below it, within three frames of a steady speed. The pitch sent stays between 0.7 less the largest gear
// drop and 3.08.
TEST_F(GearsExample, PitchStartsAtTheGearBaseAndSettlesOnTheEnginePitch) {
    int settled = 0;
    bool beforeFirstChange = true;  // from the first change on, the drop colours the pitch
    for (std::size_t i = 1; i < inputs_.frames.size(); ++i) {
        const FrameInputs& in = inputs_.frames[i];
        const LoopFrame loop = Loop(FrameSection(in.frame));
        SCOPED_TRACE("frame " + std::to_string(in.frame));
        if (loop.started) {
            EXPECT_FLOAT_EQ(loop.startPitch, 0.6f);
        }
        EXPECT_GE(loop.pitch, 0.7f - 0.288f - 1e-6f);
        EXPECT_LE(loop.pitch, 3.08f);
        beforeFirstChange = beforeFirstChange && in.gear == 1;
        const auto same = [&](const FrameInputs& a) {
            return a.speed == in.speed && a.gear == in.gear && a.throttle == in.throttle;
        };
        if (beforeFirstChange && i >= 3 && in.throttle > 0.05f && same(inputs_.frames[i - 1]) &&
            same(inputs_.frames[i - 2])) {
            EXPECT_NEAR(loop.pitch, std::max(0.7f, 0.4f * Ratio(in) + 0.6f), 0.005f);
            ++settled;
        }
    }
    EXPECT_GE(settled, 3);
}

}  // namespace
}  // namespace e2e
