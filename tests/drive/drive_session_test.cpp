// A drive played frame by frame and written into the simulated world: events
// fire on the first frame of their segment, a pause or menu freezes the
// vehicles, leaving, removing and changing vehicles move the player, and the
// world's vehicle memory and camera follow.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drive/drive_applier.h"
#include "drive/drive_file.h"
#include "drive/drive_session.h"
#include "host/world.h"

namespace simdrive {
namespace {

DriveFile Drive(const std::string& segments) {
    return ParseDriveText(R"(
[vehicle]
model_id = 411
shift_up = [20, 40, 60]
acceleration = 15
braking = 40
top_speed = 70

[second_vehicle]
model_id = 522
shift_up = [25, 50]
acceleration = 15
braking = 40
top_speed = 60

[camera]
distance = 5
height = 2
)" + segments,
                          "session.toml");
}

TEST(DriveSession, EventsFireOnTheFirstFrameOfTheirSegment) {
    // At 10 fps: segments start at 0, 0.25 (frame 3: the first starting at or
    // after 0.25 s), 0.3 (frame 3 too) and 1.0 (frame 10).
    DriveFile d = Drive(R"(
[[segment]]
duration = 0.25
[[segment]]
duration = 0.05
events = ["pause"]
[[segment]]
duration = 0.7
events = ["resume", "menu_shown"]
menu_page = 5
[[segment]]
duration = 1.0
events = ["menu_closed"]
)");
    DriveSession s(d, 10);
    EXPECT_EQ(s.FrameCount(), 20u);
    std::vector<std::pair<uint64_t, std::string>> fired;
    while (!s.Done()) {
        const SessionFrame& f = s.Step();
        for (const DriveEvent& e : f.events) {
            fired.emplace_back(f.index, DriveEventName(e.kind));
        }
        if (f.index == 3) {
            EXPECT_TRUE(f.paused) << "the frontend menu pauses the game";
            EXPECT_EQ(f.menuPage, 5);
            EXPECT_EQ(f.segment, 2);
        }
        if (f.index == 10) {
            EXPECT_EQ(f.menuPage, -1);
            EXPECT_FALSE(f.paused) << "closing the menu resumes the game";
        }
    }
    std::vector<std::pair<uint64_t, std::string>> want{
        {3, "pause"}, {3, "resume"}, {3, "menu_shown"}, {10, "menu_closed"}};
    EXPECT_EQ(fired, want);
}

TEST(DriveSession, PauseAndMenuFreezeTheVehicle) {
    DriveFile d = Drive(R"(
[[segment]]
duration = 1
throttle = 1
[[segment]]
duration = 1
throttle = 1
events = ["pause"]
[[segment]]
duration = 1
throttle = 1
events = ["resume", "menu_shown"]
[[segment]]
duration = 1
throttle = 1
events = ["menu_closed"]
)");
    DriveSession s(d, 20);
    std::vector<double> speedAt;
    while (!s.Done()) {
        const SessionFrame& f = s.Step();
        if ((f.index + 1) % 20 == 0) {
            speedAt.push_back(f.vehicles[kFirstVehicle].state.speed);
        }
    }
    ASSERT_EQ(speedAt.size(), 4u);
    EXPECT_GT(speedAt[0], 5.0);
    EXPECT_EQ(speedAt[1], speedAt[0]) << "paused";
    EXPECT_EQ(speedAt[2], speedAt[0]) << "menu shown";
    EXPECT_GT(speedAt[3], speedAt[0]) << "driving again";
}

// What each pause-related event leaves in the frame it fires in (and after):
// the pause menu is the frontend menu, so a page and the user pause go
// together; a focus loss is marked in its own frame only.
TEST(DriveSession, PauseFocusLossAndMenuSetThePauseAndThePageTogether) {
    DriveFile d = Drive(R"(
[[segment]]
duration = 0.5
[[segment]]
duration = 0.5
events = ["pause"]
[[segment]]
duration = 0.5
events = ["resume"]
[[segment]]
duration = 0.5
events = ["focus_lost"]
[[segment]]
duration = 0.5
events = ["menu_shown"]
menu_page = 7
[[segment]]
duration = 0.5
events = ["menu_closed"]
)");
    struct Expect {
        const char* during;
        bool paused;
        int menuPage;
    };
    const Expect expect[] = {{"driving", false, -1},  {"pause", true, kPauseMenuPage},
                             {"resume", false, -1},   {"focus_lost", true, kPauseMenuPage},
                             {"menu_shown", true, 7}, {"menu_closed", false, -1}};
    DriveSession s(d, 10);
    while (!s.Done()) {
        const SessionFrame& f = s.Step();
        const Expect& e = expect[static_cast<std::size_t>(f.segment)];
        SCOPED_TRACE(std::string(e.during) + ", frame " + std::to_string(f.index));
        EXPECT_EQ(f.paused, e.paused);
        EXPECT_EQ(f.menuPage, e.menuPage);
        EXPECT_EQ(f.focusLost, f.index == 15) << "only in the frame of the focus loss";
    }
}

class DriveInWorld : public ::testing::Test {
protected:
    void SetUp() override { simhost::ResetWorld(); }
    void TearDown() override { simhost::ResetWorld(); }
    simhost::World& world() { return simhost::TheWorld(); }
};

TEST_F(DriveInWorld, WritesTheVehicleStateThePluginReads) {
    DriveFile d = Drive(R"(
[[segment]]
duration = 3
throttle = 1
)");
    DriveSession s(d, 30);
    DriveApplier applier(world());
    applier.Install(s.Current());
    GameVehicle* v = applier.Vehicle(kFirstVehicle);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(world().PlayerVehicle(), v);
    EXPECT_EQ(v->modelId, 411);
    // Gear g's entry holds its shift-up speed; neutral and the entries past
    // the top gear repeat their neighbour.
    for (int g = 0; g < kGameGearEntryCount; ++g) {
        SCOPED_TRACE("gear entry " + std::to_string(g));
        float want = g <= 1 ? 20.0f : g == 2 ? 40.0f : 60.0f;
        EXPECT_EQ(v->handling->gears[g].gearShiftUpSpeed, want);
    }
    EXPECT_EQ(v->currentGear, 1);

    while (!s.Done()) {
        const SessionFrame& f = s.Step();
        applier.Apply(f);
        const VehicleState& st = f.vehicles[kFirstVehicle].state;
        ASSERT_EQ(v->throttle, 1.0f);
        ASSERT_EQ(world().PadAccelerateValue(), 255);
        ASSERT_EQ(v->currentGear, st.gear);
        ASSERT_EQ(v->handling->transmissionSpeed, static_cast<float>(st.speed));
        ASSERT_EQ(v->wheelspin, static_cast<float>(st.wheelspin));
        ASSERT_EQ(v->velocity.y, static_cast<float>(st.velocity.y));
        GameVector pos = GetEntityPosition(v);
        ASSERT_EQ(pos.y, static_cast<float>(st.position.y));
        // The camera 5 m behind and 2 m above, looking along the road.
        GameVector cam = GetEntityPosition(world().Camera());
        ASSERT_NEAR(cam.y, pos.y - 5.0f, 1e-4);
        ASSERT_NEAR(cam.z, pos.z + 2.0f, 1e-6);
        ASSERT_EQ(world().CameraForward().y, 1.0f);
    }
    EXPECT_GT(v->handling->transmissionSpeed, 20.0f);
    EXPECT_EQ(v->currentGear, 2);
}

TEST_F(DriveInWorld, LeavingRemovingAndTheSecondVehicle) {
    DriveFile d = Drive(R"(
[[segment]]
duration = 1
throttle = 1
[[segment]]
duration = 1
throttle = 1
events = ["leave_vehicle"]
[[segment]]
duration = 1
throttle = 0.5
events = ["enter_second_vehicle"]
[[segment]]
duration = 1
events = ["remove_vehicle"]
)");
    DriveSession s(d, 10);
    DriveApplier applier(world());
    applier.Install(s.Current());
    GameVehicle* first = applier.Vehicle(kFirstVehicle);
    GameVehicle* second = applier.Vehicle(kSecondVehicle);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->modelId, 522);
    // Waiting to the right of the first one.
    EXPECT_NEAR(GetEntityPosition(second).x - GetEntityPosition(first).x, kSecondVehicleOffset, 1e-6);

    double firstSpeedAtLeave = 0.0;
    while (!s.Done()) {
        const SessionFrame& f = s.Step();
        applier.Apply(f);
        SCOPED_TRACE("frame " + std::to_string(f.index));
        if (f.index < 10) {
            ASSERT_EQ(world().PlayerVehicle(), first);
            firstSpeedAtLeave = first->handling->transmissionSpeed;
        } else if (f.index < 20) {
            // On foot: the vehicle left behind brakes, the pad reads nothing.
            ASSERT_EQ(world().PlayerVehicle(), nullptr);
            ASSERT_EQ(first->throttle, 0.0f);
            ASSERT_EQ(world().PadAccelerateValue(), 0);
            ASSERT_LT(first->handling->transmissionSpeed, firstSpeedAtLeave);
        } else if (f.index < 30) {
            ASSERT_EQ(world().PlayerVehicle(), second);
            ASSERT_EQ(second->throttle, 0.5f);
            ASSERT_EQ(world().PadAccelerateValue(), 128);
            ASSERT_EQ(first->handling->transmissionSpeed, 0.0f) << "came to rest";
            GameVector cam = GetEntityPosition(world().Camera());
            ASSERT_NEAR(cam.x, GetEntityPosition(second).x, 1e-4) << "the camera follows the second vehicle";
        } else {
            // The vehicle the player sat in is gone, and the player with it on foot.
            ASSERT_FALSE(world().IsLive(second));
            ASSERT_TRUE(world().IsLive(first));
            ASSERT_EQ(world().PlayerVehicle(), nullptr);
        }
    }
}

}  // namespace
}  // namespace simdrive
