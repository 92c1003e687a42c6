// examples/enter.toml: getting into a car silences the game's own engine
// sound of that car, once, and the frame loop follows the camera throughout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/example_fixture.h"

namespace e2e {
namespace {

class EnterExample : public ExampleTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(RunAndRead("enter")); }
};

// Frame 5 creates the instance, frame 6 is its first update: the game sounds
// in exactly the occupied slots of the car are stopped, in slot order, and
// the record's members are written; the truck beside it is left alone.
TEST_F(EnterExample, TheCarsGameSoundsAreStoppedOnceOnItsFirstUpdate) {
    std::vector<std::string> stops, writes;
    for (const TraceSection& s : sections_) {
        for (const TraceRecord& r : s.records) {
            if (r.kind != "stop_game_sound" && r.kind != "audio_record") continue;
            EXPECT_EQ(s.Frame(), 6) << r.line;
            EXPECT_EQ(r.Field("vehicle"), "car") << r.line;
            if (r.kind == "stop_game_sound") {
                stops.push_back(r.Field("slot") + ":" + r.Field("gameSound"));
                EXPECT_EQ(r.Field("threw"), "false");
            } else {
                writes.push_back(r.Field("member") + " " + r.Field("before") + "->" + r.Field("after"));
            }
        }
    }
    EXPECT_EQ(stops, (std::vector<std::string>{"0:1", "3:2", "7:3", "11:4", "12:5"}));
    const std::string log = run_->LogBytes();
    int mutes = 0;
    for (std::size_t at = log.find("MuteGameVehicleAudio: model="); at != std::string::npos;
         at = log.find("MuteGameVehicleAudio: model=", at + 1))
        ++mutes;
    EXPECT_EQ(mutes, 1);
    EXPECT_EQ(writes,
              (std::vector<std::string>{"engineFlag 0->1", "engineState 0->5", "accelBank 0->-1", "decelBank 0->-1",
                                        "extraBank 0->-1", "soundSlots[0] 1->0", "soundSlots[3] 2->0",
                                        "soundSlots[7] 3->0", "soundSlots[11] 4->0", "extraSoundSlot 5->0"}));
}

// Every frame places listener 0 at the camera as the scenario moves it, at
// rest (velocity 0). On foot and in the frame of the creation nothing else
// is called but the listener and the update; the bank loads and the idle
// loop starts in frame 6.
TEST_F(EnterExample, TheListenerFollowsTheCameraEveryFrame) {
    struct Camera {
        int firstFrame;
        std::string pos, look;
    };
    const std::vector<Camera> cameras = {{1, "90,180,2", "0.600000024,0.800000012,0"},
                                         {3, "95,190,2", "0.600000024,0.800000012,0"},
                                         {5, "100,192,11.5", "0,1,0"},
                                         {7, "100,193,11.5", "0,1,0"}};
    int frames = 0;
    for (const TraceSection& s : sections_) {
        if (!s.IsFrame()) continue;
        ++frames;
        SCOPED_TRACE(s.marker.line);
        const Camera* camera = &cameras.front();
        for (const Camera& c : cameras)
            if (s.Frame() >= c.firstFrame) camera = &c;
        const auto listener = s.Audio("System::set3DListenerAttributes");
        ASSERT_EQ(listener.size(), 1u);
        EXPECT_EQ(listener[0].Arg("listener"), "0");
        EXPECT_EQ(listener[0].Arg("pos"), camera->pos);
        EXPECT_EQ(listener[0].Arg("vel"), "0,0,0");
        // The game's matrix holds the look direction at +0x10 and the up at
        // +0x20; the plugin hands them over as "up" and "forward".
        EXPECT_EQ(listener[0].Arg("forward"), "0,0,1");
        EXPECT_EQ(listener[0].Arg("up"), camera->look);
        int audio = 0;
        for (const TraceRecord& r : s.records) audio += r.kind == "audio";
        if (s.Frame() <= 5) {
            EXPECT_EQ(audio, 2) << "only the listener and the update";
        }
        if (s.Frame() == 6) {
            EXPECT_EQ(s.Count("System::createSound"), 6);
        }
    }
    EXPECT_EQ(frames, 9);
}

}  // namespace
}  // namespace e2e
