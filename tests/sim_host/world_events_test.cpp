// Events raised as the game raises them, the clock, removal of vehicles, the
// game sounds and the records the world keeps of what the plugin did.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "host/events.h"
#include "host/world.h"
#include "platform/game_host.h"

namespace {

using simhost::EventKind;
using simhost::World;

// The handlers are lambdas without captures and cannot reach a test's locals, so they log here.
// The list lives as long as the process and has to be cleared between tests.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

class WorldEventsTest : public ::testing::Test {
protected:
    // World, audio engine, handler lists and call log are shared by the whole process. All four
    // are put back, or the counts and ids of one test would depend on the tests before it.
    void SetUp() override {
        simhost::ResetWorld();
        simaudio::ResetEngine();
        simhost::ClearAllHandlers();
        Calls().clear();
    }
    // Handlers left in the lists would still run when a later test raises the same event.
    void TearDown() override { simhost::ClearAllHandlers(); }
};

struct EventCase {
    const char* name;
    EventKind kind;
    // Points to one of the global events, which the case does not own.
    Events::HostEvent* event;
};

TEST_F(WorldEventsTest, BeforeListThenOwnStepThenAfterList) {
    const EventCase cases[] = {
        {"startup", EventKind::Startup, &Events::onStartup},
        {"frame", EventKind::Frame, &Events::onFrame},
        {"pause_all_sounds", EventKind::PauseAllSounds, &Events::onPauseAllSounds},
        {"menu_frame", EventKind::MenuFrame, &Events::onMenuFrame},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture calls SetUp once per test, not per case. Without this call the handlers and
        // log entries of one event would still be there for the next.
        SetUp();
        World& world = simhost::TheWorld();
        // The handlers note the clock along with their name, which shows at what point of the
        // event the time moves.
        c.event->before += [] { Calls().push_back("before " + std::to_string(simhost::TheWorld().gameTimeMs)); };
        c.event->after += [] { Calls().push_back("after1 " + std::to_string(simhost::TheWorld().gameTimeMs)); };
        c.event->after += [] { Calls().push_back("after2"); };
        world.SetOwnStep(c.kind, [] { Calls().push_back("own " + std::to_string(simhost::TheWorld().gameTimeMs)); });
        std::vector<std::string> hooks;
        // The hook holds the vector by reference, so it may run only while this pass of the loop
        // lasts.
        world.SetAfterEvent([&](EventKind k) { hooks.push_back(simhost::EventName(k)); });
        world.Raise(c.kind);
        // Only a frame moves the clock, in its own step, before the after-list.
        const std::string t = c.kind == EventKind::Frame ? "20" : "0";
        // For a frame this reads before 0, own 20, after1 20, after2: the clock has already moved
        // when the own step's callback runs. The after-handlers run in the order they were added.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"before 0", "own " + t, "after1 " + t, "after2"}));
        EXPECT_EQ(hooks, std::vector<std::string>{c.name});
        EXPECT_TRUE(c.event->HookInstalled());
        // Three handlers in two lists still count as one installed hook.
        EXPECT_EQ(simhost::HookInstallCount(c.event->Id()), 1);
    }
}

TEST_F(WorldEventsTest, FrameMovesTheAudioClockByItsLengthAfterTheHandlers) {
    World& world = simhost::TheWorld();
    world.frameTimeStep = 1.5f;  // 30 ms
    // Static, so that the lambda can use it without a capture. It is set to 1 first, because the
    // expected 0 must come from the handler and not from a handler that never ran.
    static uint64_t seenInHandler = 0;
    seenInHandler = 1;
    Events::onFrame.after += [] { seenInHandler = simaudio::ClockFrames(); };
    world.RaiseFrame();
    EXPECT_EQ(seenInHandler, 0u);  // the handlers' calls reach the block the frame then mixes
    // The step gives 1.5 x 20 = 30 ms, and at 48 audio frames per millisecond the clock ends at
    // 1440.
    EXPECT_EQ(simaudio::ClockFrames(), 30u * 48u);
}

struct ClockCase {
    const char* name;
    float step;
    int frames;
    uint32_t expectedMs;
};

// The cases turn on the carried fraction: eight steps of 0.25 ms must give 2 ms, whereas cutting
// each one to whole milliseconds would give 0.
TEST_F(WorldEventsTest, ClockAdvancesByStepTimesTwentyMillisecondsCarryingTheFraction) {
    const ClockCase cases[] = {
        {"one unit", 1.0f, 3, 60},
        {"half unit", 0.5f, 4, 40},
        {"quarter millisecond steps carry", 0.0125f, 8, 2},  // 0.25 ms each
        {"60 fps", 50.0f / 60.0f, 60, 999},                  // 16.67 ms each; float step rounds just below
        {"zero", 0.0f, 5, 0},
        {"negative counts as zero", -1.0f, 5, 0},
        {"nan counts as zero", std::numeric_limits<float>::quiet_NaN(), 5, 0},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        simhost::ResetWorld();
        World& world = simhost::TheWorld();
        world.frameTimeStep = c.step;
        for (int i = 0; i < c.frames; ++i) world.RaiseFrame();
        EXPECT_EQ(world.gameTimeMs, c.expectedMs);
        // Frames are counted even when a zero, negative or NaN step leaves the clock where it is.
        EXPECT_EQ(world.FrameCount(), static_cast<uint64_t>(c.frames));
    }
}

// One rendered frame of the game's loop in each state of the pauses and the
// menu: the menu notification first while a page is on screen, the frame
// notification (and the clock) only while neither pause is set.
TEST_F(WorldEventsTest, ARenderedFrameRaisesTheMenuWhileAPageIsShownAndTheFrameOnlyWhenNotPaused) {
    struct LoopCase {
        const char* name;
        // Any value other than 0 means paused, as the case with 255 shows.
        uint8_t userPaused;
        uint8_t codePaused;
        // Only -1 means that no page is shown; 0 and -2 both count as pages.
        int8_t menuPage;
        std::vector<std::string> raised;
    };
    const LoopCase cases[] = {
        {"running", 0, 0, -1, {"frame"}},
        {"running with a page shown", 0, 0, 3, {"menu_frame", "frame"}},
        {"pause menu", 1, 0, 42, {"menu_frame"}},
        {"user pause without a page", 1, 0, -1, {}},
        {"code pause", 0, 1, -1, {}},
        {"code pause with a page", 0, 1, 5, {"menu_frame"}},
        {"both pauses", 255, 255, 0, {"menu_frame"}},
        {"a page number below -1 is a page", 0, 0, -2, {"menu_frame", "frame"}},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        World& world = simhost::TheWorld();
        world.userPaused = c.userPaused;
        world.codePaused = c.codePaused;
        world.currentMenuPage = c.menuPage;
        std::vector<std::string> raised;
        world.SetAfterEvent([&](EventKind k) { raised.push_back(simhost::EventName(k)); });
        // Three passes show that the result does not depend on the frame before, and give the
        // clock 3 x 20 = 60 ms to reach when nothing is paused.
        for (int i = 0; i < 3; ++i) {
            // Emptied for each pass, since the hook keeps adding to the same vector.
            raised.clear();
            world.RenderFrame();
            EXPECT_EQ(raised, c.raised) << "rendered frame " << i + 1;
        }
        const bool runs = c.userPaused == 0 && c.codePaused == 0;
        EXPECT_EQ(world.gameTimeMs, runs ? 60u : 0u) << "the clock stands still while paused";
        EXPECT_EQ(world.FrameCount(), runs ? 3u : 0u);
        // Rendered frames are counted during a pause too, unlike the frames in FrameCount.
        EXPECT_EQ(world.RenderedFrames(), 3u);
    }
}

// The sub-millisecond remainder belongs to the rendered frames: paused ones
// use it up as well, so the clock never gains the time it stood still.
TEST_F(WorldEventsTest, PausedFramesTakeTheirShareOfTheCarriedFraction) {
    World& world = simhost::TheWorld();
    world.frameTimeStep = 0.075f;  // 1.5 ms
    world.RenderFrame();           // 1 ms, 0.5 carried
    world.userPaused = 1;
    world.RenderFrame();  // 2 ms pass while paused
    world.userPaused = 0;
    world.RenderFrame();  // 1 ms, 0.5 carried
    world.RaiseFrame();   // raised on its own: 2 ms
    // The clock takes 1 + 0 + 1 + 2 = 4 ms. The paused frame uses the carried 0.5 with its own 1.5
    // and leaves no remainder.
    EXPECT_EQ(world.gameTimeMs, 4u);
    // Both counts are 3 but for different reasons: this one has two unpaused rendered frames and
    // the one raised alone, the next has the three rendered ones including the paused.
    EXPECT_EQ(world.FrameCount(), 3u);
    EXPECT_EQ(world.RenderedFrames(), 3u);
}

TEST_F(WorldEventsTest, ClockWrapsAsAnUnsigned32BitCounterAndSetClockDropsTheFraction) {
    World& world = simhost::TheWorld();
    // Six below 2^32, so the frame's 20 ms wrap around to 14.
    world.SetClock(4294967290u);
    world.RaiseFrame();
    EXPECT_EQ(world.gameTimeMs, 14u);
    world.frameTimeStep = 0.025f;  // 0.5 ms
    world.RaiseFrame();
    // The frame before left 0.5 ms carried. Had SetClock kept it, the next half millisecond would
    // complete a whole one and the clock would read 101.
    world.SetClock(100);
    world.RaiseFrame();
    EXPECT_EQ(world.gameTimeMs, 100u);  // the half millisecond before SetClock is gone
}

TEST_F(WorldEventsTest, AnExceptionEscapingAHandlerIsRecordedAndTheEventGoesOn) {
    World& world = simhost::TheWorld();
    Events::onMenuFrame.before += [] { throw std::runtime_error("boom"); };
    Events::onMenuFrame.after += [] { Calls().push_back("after"); };
    // An int has no message, so the record for it ends after the event's name, while the
    // runtime_error adds its text.
    Events::onFrame.after += [] { throw 42; };
    world.RaiseMenuFrame();
    world.RaiseFrame();
    // The throwing before handler does not keep the after handler of the same event from running.
    EXPECT_EQ(Calls(), std::vector<std::string>{"after"});
    ASSERT_EQ(world.Faults().size(), 2u);
    EXPECT_EQ(world.Faults()[0].what, "exception escaped a before handler of menu_frame: boom");
    EXPECT_EQ(world.Faults()[1].what, "exception escaped a after handler of frame");
}

TEST_F(WorldEventsTest, RemovedVehicleIsRejectedPoisonedAndLeftByThePlayer) {
    World& world = simhost::TheWorld();
    simhost::VehicleSpec desc;
    desc.name = "car";
    desc.modelId = 411;
    GameVehicle* car = world.AddVehicle(desc);
    // A second vehicle, to show that removal touches only the one named.
    GameVehicle* other = world.AddVehicle({});
    world.SetPlayerVehicle(car);
    EXPECT_TRUE(CheckVehiclePointer(car));
    EXPECT_EQ(GetPlayerVehicle(-1, true), car);

    world.RemoveVehicle(car);
    EXPECT_FALSE(CheckVehiclePointer(car));
    EXPECT_TRUE(CheckVehiclePointer(other));
    EXPECT_FALSE(CheckVehiclePointer(nullptr));
    EXPECT_EQ(GetPlayerVehicle(-1, true), nullptr);
    // A plugin that still reads the removed vehicle reads garbage, not its old values.
    EXPECT_EQ(car->modelId, 0xDDDD);
    // The name still leads to the removed vehicle, which is how the handler below gets at it.
    EXPECT_EQ(world.FindVehicle("car"), car);
    EXPECT_FALSE(VehicleUsable(car));
    ASSERT_EQ(world.Faults().size(), 1u);

    // A write into the removed block is caught at the end of the next event.
    Events::onFrame.after += [] { simhost::TheWorld().FindVehicle("car")->throttle = 1.0f; };
    world.RaiseFrame();
    ASSERT_EQ(world.Faults().size(), 2u);
    EXPECT_EQ(world.Faults()[1].what, "write into removed vehicle car at +0x49C");
}

TEST_F(WorldEventsTest, PadReadsAreCountedAndAnAbsentPadIsNull) {
    World& world = simhost::TheWorld();
    world.SetPadAccelerate(-200);
    GamePad* pad = GetControllerPad(0);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(GetControllerPad(1), nullptr);
    // Fetching the pad is not a read of its value; only the calls to PadAccelerate count.
    EXPECT_EQ(world.PadAccelerateReads(), 0u);
    EXPECT_EQ(PadAccelerate(pad), -200);
    EXPECT_EQ(PadAccelerate(pad), -200);
    EXPECT_EQ(world.PadAccelerateReads(), 2u);
    world.SetPadPresent(false);
    EXPECT_EQ(GetControllerPad(0), nullptr);
}

// What the game's own sound silencing looks like from the world: the plugin
// writes the record's members and stops and clears the slots.
void SilenceCar() {
    // Looked up by name because a handler takes no arguments. A vehicle called car must exist
    // before the event is raised.
    GameVehicle* v = simhost::TheWorld().FindVehicle("car");
    v->audio.engineState = 5;
    v->audio.engineFlag = 1;
    v->audio.accelBank = -1;
    v->audio.decelBank = -1;
    v->audio.extraBank = -1;
    // The slots are walked by index, so the sound in slot 1 is stopped before the one in slot 3,
    // whatever order they were put there.
    for (GameSoundSlot& slot : v->audio.soundSlots) {
        if (slot.sound != nullptr) {
            // A stop may throw. It is swallowed here so that the slot is still cleared and the
            // remaining slots get their turn.
            try {
                StopGameSound(slot.sound);
            } catch (...) {
            }
            slot.sound = nullptr;
        }
    }
    // Not guarded like the loop above: a throw from this stop would leave the handler and the slot
    // would keep its pointer.
    if (v->audio.extraSoundSlot.sound != nullptr) {
        StopGameSound(v->audio.extraSoundSlot.sound);
        v->audio.extraSoundSlot.sound = nullptr;
    }
}

TEST_F(WorldEventsTest, StopCallsAndAudioRecordWritesAreRecordedInOrder) {
    World& world = simhost::TheWorld();
    simhost::VehicleSpec desc;
    desc.name = "car";
    GameVehicle* car = world.AddVehicle(desc);
    // Set before the event, so that the record has a value other than 0 to report as the old one.
    car->audio.decelBank = 12;
    GameSound* s3 = world.PutGameSound(car, 3);
    GameSound* s1 = world.PutGameSound(car, 1);
    GameSound* extra = world.PutGameSound(car, simhost::kExtraSoundSlot);
    // Makes the stop of this one sound throw, which takes SilenceCar through its catch.
    world.FailStopFor(s3);
    Events::onFrame.after += SilenceCar;
    world.RaiseFrame();

    const auto& stops = world.StopCalls();
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[0].soundId, world.SoundId(s1));
    EXPECT_EQ(stops[0].slot, 1);
    EXPECT_FALSE(stops[0].threw);
    EXPECT_EQ(stops[1].soundId, world.SoundId(s3));
    // A stop that throws is recorded as well, marked as such.
    EXPECT_TRUE(stops[1].threw);
    EXPECT_EQ(stops[2].soundId, world.SoundId(extra));
    EXPECT_EQ(stops[2].slot, simhost::kExtraSoundSlot);
    EXPECT_EQ(stops[2].vehicleId, world.VehicleId(car));

    std::vector<std::string> writes;
    for (const auto& w : world.AudioRecordWrites()) {
        writes.push_back(w.member + " " + std::to_string(w.before) + "->" + std::to_string(w.after));
    }
    // The writes come in a fixed order of members, not in that of the assignments: engineFlag is
    // listed first although SilenceCar sets engineState before it. Sound slots are given as sound
    // ids, with 0 for an empty one.
    EXPECT_EQ(writes,
              (std::vector<std::string>{"engineFlag 0->1", "engineState 0->5", "accelBank 0->-1", "decelBank 12->-1",
                                        "extraBank 0->-1", "soundSlots[1] " + std::to_string(world.SoundId(s1)) + "->0",
                                        "soundSlots[3] " + std::to_string(world.SoundId(s3)) + "->0",
                                        "extraSoundSlot " + std::to_string(world.SoundId(extra)) + "->0"}));
    // The exception was caught inside the handler, so it does not count as one that escaped.
    EXPECT_TRUE(world.Faults().empty());

    // A second frame changes nothing more.
    world.RaiseFrame();
    // The second run writes the values already there and finds the slots empty, and a write that
    // changes nothing leaves no record.
    EXPECT_EQ(world.AudioRecordWrites().size(), writes.size());
}

TEST_F(WorldEventsTest, StoppingASoundTheGameNeverHandedOutIsAFault) {
    World& world = simhost::TheWorld();
    // An address that did not come from PutGameSound. The call is still listed, with sound id 0
    // for an unknown sound, and a fault is added.
    StopGameSound(reinterpret_cast<GameSound*>(uintptr_t{0xDDDDDDDD}));
    ASSERT_EQ(world.StopCalls().size(), 1u);
    EXPECT_EQ(world.StopCalls()[0].soundId, 0);
    EXPECT_EQ(world.Faults().size(), 1u);
}

TEST_F(WorldEventsTest, SpriteDrawIsRecordedWithItsRectangleAndBoundRaster) {
    World& world = simhost::TheWorld();
    GameRect rect{};
    BuildRect(&rect, 50.0f, 930.0f, 178.0f, 994.0f);
    EXPECT_EQ(rect.right, 178.0f);
    const GameColor white{255, 255, 255, 255};
    SetSpriteVertices(&rect, white, white, white, white);
    const GameScreenVertex* v = SpriteVertices();
    // The third vertex is the right bottom corner of the rectangle.
    EXPECT_EQ(v[2].x, 178.0f);
    EXPECT_EQ(v[2].y, 994.0f);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    // The raster is a made-up pointer value; the world records it in decimal, as "7".
    SetRenderState(1, reinterpret_cast<void*>(uintptr_t{7}));
    DrawScreenPrimitive(5, SpriteVertices(), 4);
    // Unbound only after the draw. The draw must keep the raster that was bound when it was made,
    // so it still reports 7 below.
    SetRenderState(1, nullptr);

    ASSERT_EQ(world.RenderStates().size(), 2u);
    EXPECT_EQ(world.RenderStates()[0].value, "7");
    EXPECT_EQ(world.RenderStates()[1].value, "0");
    ASSERT_EQ(world.Draws().size(), 1u);
    const simhost::PrimitiveDraw& d = world.Draws()[0];
    EXPECT_EQ(d.type, 5);
    EXPECT_EQ(d.count, 4);
    // True because the vertices drawn are the ones SpriteVertices returns.
    EXPECT_TRUE(d.spriteVertices);
    EXPECT_EQ(d.raster, "7");
    EXPECT_EQ(d.left, 50.0f);
    EXPECT_EQ(d.top, 930.0f);
    EXPECT_EQ(d.right, 178.0f);
    EXPECT_EQ(d.bottom, 994.0f);
    // Effects are kept in the order they happened.
    ASSERT_EQ(world.Effects().size(), 3u);
    EXPECT_EQ(world.Effects()[1].kind, simhost::HostEffect::Kind::DrawPrimitive);
}

TEST_F(WorldEventsTest, GameDataReadsAnswerFromTheWorld) {
    World& world = simhost::TheWorld();
    // The values set here differ from those after a reset, so an answer from a default would not
    // pass.
    world.SetClock(1234);
    world.frameTimeStep = 0.75f;
    world.userPaused = 1;
    world.currentMenuPage = 3;
    world.screenWidth = 800;
    world.screenHeight = 600;
    EXPECT_EQ(GameTimeMs(), 1234u);
    EXPECT_EQ(FrameTimeStep(), 0.75f);
    EXPECT_EQ(UserPausedFlag(), 1);
    EXPECT_EQ(CurrentMenuPage(), 3);
    EXPECT_EQ(ScreenWidth(), 800);
    EXPECT_EQ(ScreenHeight(), 600);
    // After a reset no page is shown, which is -1 and not 0, and the screen is 1920 x 1080 again.
    simhost::ResetWorld();
    EXPECT_EQ(CurrentMenuPage(), -1);
    EXPECT_EQ(ScreenWidth(), 1920);
    EXPECT_EQ(ScreenHeight(), 1080);
}

}  // namespace
