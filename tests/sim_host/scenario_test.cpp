// Scenario files: what a well-formed one builds, and the refusal of malformed
// ones with the line that is wrong.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/scenario.h"
#include "host/world.h"
#include "platform/game_host.h"

namespace fs = std::filesystem;
using simhost::ParseScenario;
using simhost::ScenarioError;

namespace {

// Parses scenario texts and checks the vehicles, steps and faults that come out, or the line and
// wording of the ScenarioError. ParseScenario works on text and LoadScenario on a file; BuildWorld
// sets up the world from the result, then ApplyStep makes a step's changes and PerformStep runs
// its frames or event. TheWorld() is shared, so the tests that build one call ResetWorld first.
// kGood serves the two tests of well-formed input, which rely on the order of its vehicles and
// steps.
const char* const kGood = R"(
[world]
player = "car"
screenWidth = 1280
screenHeight = 720
frameTimeStep = 0.5
camera = { position = [1, 2, 3] }

[[vehicles]]
name = "car"
modelId = 411
handling = { gearShiftUpSpeed = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6] }
transmissionSpeed = 0.25
currentGear = 2
throttle = 0.5
velocity = [0.5, 0, 0]
gameSounds = [0, 11, "extra"]

[[vehicles]]
name = "bus"
modelId = 431
handling = false
usable = false
condition = nan

[[steps]]
event = "startup"

[[steps]]
padAccelerate = 128
userPaused = true
vehicles = { car = { throttle = 1.0, currentGear = 3 } }
frames = 10

[[steps]]
remove = "bus"
currentMenuPage = 3
event = "menu_frame"

[[steps]]
player = ""
event = "unload"
)";

TEST(Scenario, ReadsAWellFormedScenario) {
    const simhost::Scenario s = ParseScenario(kGood, "good.toml");
    ASSERT_EQ(s.vehicles.size(), 2u);
    EXPECT_EQ(s.vehicles[0].name, "car");
    EXPECT_EQ(s.vehicles[0].state.gameSounds, (std::vector<int>{0, 11, simhost::kExtraSoundSlot}));
    // handling = false sets a flag here; BuildWorld turns it into a null handling pointer, which
    // the next test checks.
    EXPECT_TRUE(s.vehicles[1].state.noHandling);
    ASSERT_EQ(s.steps.size(), 4u);
    EXPECT_EQ(s.steps[0].event, simhost::StepEvent::Startup);
    EXPECT_EQ(s.steps[1].frames, 10u);
    EXPECT_EQ(s.steps[1].settings.userPaused, uint8_t{1});
    EXPECT_EQ(s.steps[2].remove, std::vector<std::string>{"bus"});
    EXPECT_EQ(s.steps[3].event, simhost::StepEvent::Unload);
    EXPECT_EQ(s.steps[1].line, 29);
}

TEST(Scenario, BuildsTheWorldAndAppliesSteps) {
    const simhost::Scenario s = ParseScenario(kGood, "good.toml");
    simhost::ResetWorld();
    simhost::World& w = simhost::TheWorld();
    simhost::BuildWorld(w, s);
    GameVehicle* car = w.FindVehicle("car");
    GameVehicle* bus = w.FindVehicle("bus");
    ASSERT_NE(car, nullptr);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(GetPlayerVehicle(-1, true), car);
    EXPECT_EQ(car->modelId, 411);
    EXPECT_EQ(w.GearShiftUpSpeed(car, 5), 0.6f);
    EXPECT_EQ(w.TransmissionSpeed(car), 0.25f);
    EXPECT_EQ(car->currentGear, 2);
    EXPECT_EQ(car->velocity.x, 0.5f);
    // gameSounds lists 0, 11 and "extra". Slot 11 is the highest number allowed, as 12 is refused
    // further down, and slot 1, not listed, must stay null.
    EXPECT_NE(car->audio.soundSlots[11].sound, nullptr);
    EXPECT_NE(car->audio.extraSoundSlot.sound, nullptr);
    EXPECT_EQ(car->audio.soundSlots[1].sound, nullptr);
    EXPECT_EQ(bus->handling, nullptr);
    EXPECT_FALSE(VehicleUsable(bus));
    EXPECT_TRUE(std::isnan(bus->condition));
    EXPECT_EQ(w.screenWidth, 1280);
    EXPECT_EQ(w.frameTimeStep, 0.5f);
    EXPECT_EQ(GetEntityPosition(TheCamera()).z, 3.0f);

    // steps[0] is passed over because it raises an event and changes no state. This one takes the
    // car's throttle from 0.5 to 1 and its gear from 2 to 3.
    simhost::ApplyStep(w, s.steps[1]);
    EXPECT_EQ(car->throttle, 1.0f);
    EXPECT_EQ(car->currentGear, 3);
    EXPECT_EQ(PadAccelerate(GetControllerPad(0)), 128);
    EXPECT_EQ(UserPausedFlag(), 1);
    // After this step the bus is out of the world: its pointer is only handed to
    // CheckVehiclePointer and must not be dereferenced.
    simhost::ApplyStep(w, s.steps[2]);
    EXPECT_FALSE(CheckVehiclePointer(bus));
    EXPECT_EQ(CurrentMenuPage(), 3);
    // The step's player entry leaves the game without a player vehicle. Its unload is not carried
    // out here, since that is left to PerformStep.
    simhost::ApplyStep(w, s.steps[3]);
    EXPECT_EQ(GetPlayerVehicle(-1, true), nullptr);
}

// line is the number the message must carry after the file name; says is a piece that must occur
// somewhere in the message.
struct BadCase {
    const char* name;
    std::string text;
    int line;
    std::string says;
};

const std::string kCar = "[[vehicles]]\nname = \"car\"\nmodelId = 411\n";  // lines 1-3

TEST(Scenario, RefusesMalformedScenariosWithTheLine) {
    const BadCase cases[] = {
        {"TOML syntax", "[[steps]]\nframes = = 3\n", 2, ""},
        {"unknown top-level key", "pack_dir = \"x\"\n", 1, "unknown key \"pack_dir\" in the scenario"},
        {"unknown vehicle key", kCar + "gear = 2\n", 4, "unknown key \"gear\" in a vehicle"},
        {"unknown step key", "[[steps]]\nframes = 1\nframe = 2\n", 3, "unknown key \"frame\" in a step"},
        {"unknown world key", "[world]\nscreen = 3\n", 2, "unknown key \"screen\" in world"},
        {"wrong type", kCar + "throttle = \"full\"\n", 4, "throttle must be a number, not a string"},
        {"integer out of range", kCar + "currentGear = 256\n", 4, "currentGear = 256 is out of range"},
        {"modelId out of range", "[[vehicles]]\nname = \"car\"\nmodelId = -1\n", 3, "modelId = -1 is out of range"},
        {"vector of two", kCar + "velocity = [1, 2]\n", 4, "velocity must hold 3 numbers"},
        {"six shift-up speeds", kCar + "handling = { gearShiftUpSpeed = [1, 2] }\n", 4,
         "gearShiftUpSpeed must hold 6 numbers"},
        {"transmission without handling", kCar + "handling = false\ntransmissionSpeed = 1\n", 5,
         "transmissionSpeed lives in the handling"},
        {"bad sound slot", kCar + "gameSounds = [12]\n", 4, "a game sound slot = 12 is out of range"},
        {"vehicle without modelId", "[[vehicles]]\nname = \"car\"\n", 1, "needs a modelId"},
        {"duplicate vehicle", kCar + kCar, 5, "vehicle \"car\" is already defined on line 1"},
        {"unknown player", kCar + "[[steps]]\nplayer = \"van\"\nframes = 1\n", 5, "unknown vehicle \"van\""},
        {"unknown vehicle change", kCar + "[[steps]]\nvehicles = { van = { throttle = 1 } }\nframes = 1\n", 5,
         "unknown vehicle \"van\""},
        {"removed vehicle used later",
         kCar + "[[steps]]\nremove = \"car\"\nframes = 1\n[[steps]]\nplayer = \"car\"\nframes = 1\n", 8,
         "vehicle \"car\" was removed in an earlier step"},
        {"step with no action", "[[steps]]\nuserPaused = 1\n", 1, "a step either runs frames"},
        {"step with both actions", "[[steps]]\nframes = 1\nevent = \"startup\"\n", 1, "a step either runs frames"},
        {"zero frames", "[[steps]]\nframes = 0\n", 2, "frames = 0 is out of range"},
        {"unknown event", "[[steps]]\nevent = \"shutdown\"\n", 2, "unknown event \"shutdown\""},
        {"step after unload", "[[steps]]\nevent = \"unload\"\n[[steps]]\nframes = 1\n", 3,
         "no step may follow the step that unloads"},
        {"huge time step", "[world]\nframeTimeStep = 1e9\n", 2, "frameTimeStep must be a finite number"},
        {"menu page out of range", "[world]\ncurrentMenuPage = 200\n", 2, "currentMenuPage = 200 is out of range"},
        {"missing pack folder", "pack = \"no-such-folder\"\n", 1, "no-such-folder\" does not exist"},
        {"repeat without an event", "[[steps]]\nframes = 2\nrepeat = 2\n", 3, "repeat goes with an event"},
        {"repeated unload", "[[steps]]\nevent = \"unload\"\nrepeat = 2\n", 3, "the unload happens once"},
        {"code pause out of range", "[world]\ncodePaused = 256\n", 2, "codePaused = 256 is out of range"},
        {"fault without a call", "[[faults]]\nanswer = \"throw\"\n", 1, "a fault needs a call"},
        {"fault on an unknown call", "[[faults]]\ncall = \"System::getVersion\"\nanswer = \"throw\"\n", 2,
         "unknown call \"System::getVersion\""},
        {"fault on the wrong kind", "[[faults]]\ncall = \"Sound::release\"\non = \"channel\"\nanswer = \"throw\"\n", 3,
         "Sound::release is made on a sound, not on \"channel\""},
        {"fault with an id on no object", "[[faults]]\ncall = \"FMOD_System_Create\"\nid = 1\nanswer = \"throw\"\n", 3,
         "takes no id"},
        {"fault path on another call",
         "[[faults]]\ncall = \"System::playSound\"\npath = \"idle\"\nanswer = \"throw\"\n", 3,
         "path matches System::createSound only"},
        {"fault from call 0", "[[faults]]\ncall = \"System::update\"\nfrom = 0\nanswer = \"throw\"\n", 3,
         "from = 0 is out of range"},
        {"fault without an answer", "[[faults]]\ncall = \"System::update\"\n", 1, "a fault needs an answer"},
        {"unknown answer", "[[faults]]\ncall = \"System::update\"\nanswer = \"crash\"\n", 3,
         "unknown answer \"crash\""},
        {"error without a result", "[[faults]]\ncall = \"System::update\"\nanswer = \"error\"\n", 1, "needs a result"},
        {"error with result 0", "[[faults]]\ncall = \"System::update\"\nanswer = \"error\"\nresult = 0\n", 4,
         "result = 0 is out of range"},
        {"result with a throw", "[[faults]]\ncall = \"System::update\"\nanswer = \"throw\"\nresult = 28\n", 4,
         "result goes with answer = \"error\" only"},
        {"null from a call without an object", "[[faults]]\ncall = \"ChannelControl::setVolume\"\nanswer = \"null\"\n",
         3, "needs a call that hands back an object"},
        {"unknown fault key", "[[faults]]\ncall = \"System::update\"\nanswer = \"throw\"\nwhen = 2\n", 4,
         "unknown key \"when\" in a fault"},
    };
    std::string fleet;
    for (int i = 0; i <= 4096; ++i) fleet += "[[vehicles]]\nname = \"v" + std::to_string(i) + "\"\nmodelId = 411\n";
    std::vector<BadCase> all(std::begin(cases), std::end(cases));
    // The 4097th vehicle, on line 3 * 4096 + 1, column 1: refused, not an abort.
    all.push_back({"4097 vehicles", fleet, 3 * 4096 + 1, "a scenario holds at most 4096 vehicles; this one has 4097"});
    // Input quoted in a message: a short excerpt, escaped, with its length.
    const std::string huge(1 << 20, 'n');
    all.push_back(
        {"a 1 MiB unknown key", huge + " = 1\n", 1,
         "unknown key \"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...\" (1048576 bytes) in the scenario"});
    all.push_back({"a 1 MiB vehicle name", kCar + "[[steps]]\nplayer = \"" + huge + "\"\nframes = 1\n", 5,
                   "unknown vehicle \"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...\" (1048576 bytes)"});
    all.push_back({"a vehicle name with ESC", kCar + "[[steps]]\nplayer = \"\\u001b]0;x\\u0007\"\nframes = 1\n", 5,
                   "unknown vehicle \"\\x1B]0;x\\x07\""});
    // A pack folder is a path (resolved beside the scenario, so the folder
    // comes first): quoted longer than a name, but still cut and escaped.
    const fs::path dir = fs::absolute("bad.toml").parent_path();
    // The quoted path starts with the working directory, whose length varies, so only the 100
    // characters before the cut are compared. The byte count covers the whole resolved path.
    all.push_back({"a 1 MiB pack folder", "pack = \"" + huge + "\"\n", 1,
                   std::string(100, 'n') + "...\" (" + std::to_string((dir / huge).string().size()) + " bytes)"});
    all.push_back({"a pack folder with ESC", "pack = \"no\\u001b[2Jpack\"\n", 1,
                   "the pack folder \"" + (dir / "no\\x1B[2Jpack").string() + "\" does not exist"});
    for (const BadCase& c : all) {
        SCOPED_TRACE(c.name);
        try {
            ParseScenario(c.text, "bad.toml");
            ADD_FAILURE() << "accepted";
        } catch (const ScenarioError& e) {
            const std::string message = e.what();
            // rfind from position 0 can match only at the start, and the colon after the number
            // keeps an expected 4 from matching 42.
            EXPECT_EQ(message.rfind("bad.toml:" + std::to_string(c.line) + ":", 0), 0u) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message.substr(0, 400);
            EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
        }
    }
}

// Each [[faults]] table as the engine's fault it becomes: every one counts
// the matching calls from `from` on, `count` of them (0: all).
TEST(Scenario, FaultTablesBecomeEngineFaults) {
    struct FaultCase {
        const char* name;
        std::string table;
        std::string call;
        simaudio::FaultAction action;
        FMOD_RESULT result;
        int objectId;
        std::string path;
        int from;
        int count;
    };
    using simaudio::FaultAction;
    // A table without from and count becomes n = 1 and count = 0, so it covers every matching
    // call; from = 2 with count = 1 hits the second call alone. "error" and "null" both become
    // Fail: the first carries the given result, 28 being FMOD_ERR_INTERNAL, while "null" carries
    // FMOD_OK, so the call reports success. The sound path is escaped for C++ and again for TOML,
    // and arrives as 411\engine.wav.
    const FaultCase cases[] = {
        {"an error on every call", "call = \"System::update\"\nanswer = \"error\"\nresult = 28\n", "System::update",
         FaultAction::Fail, FMOD_ERR_INTERNAL, 0, "", 1, 0},
        {"a null object, once, from the second call",
         "call = \"System::playSound\"\non = \"system\"\nfrom = 2\ncount = 1\nanswer = \"null\"\n", "System::playSound",
         FaultAction::Fail, FMOD_OK, 0, "", 2, 1},
        {"an exception on one channel", "call = \"ChannelControl::stop\"\nid = 3\nanswer = \"throw\"\n",
         "ChannelControl::stop", FaultAction::Throw, FMOD_ERR_INTERNAL, 3, "", 1, 0},
        {"a sound file by its path",
         "call = \"System::createSound\"\npath = \"411\\\\engine.wav\"\ncount = 2\nanswer = \"error\"\nresult = 19\n",
         "System::createSound", FaultAction::Fail, FMOD_ERR_FORMAT, 0, "411\\engine.wav", 1, 2},
        {"the creation", "call = \"FMOD_System_Create\"\non = \"none\"\nanswer = \"null\"\n", "FMOD_System_Create",
         FaultAction::Fail, FMOD_OK, 0, "", 1, 0},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const simhost::Scenario s = ParseScenario("[[faults]]\n" + c.table, "faults.toml");
        ASSERT_EQ(s.faults.size(), 1u);
        const simaudio::Fault& f = s.faults[0];
        EXPECT_EQ(f.call, c.call);
        EXPECT_EQ(f.action, c.action);
        // A throw returns no result, so the value in that row only fills the field and is not
        // compared.
        if (c.action == FaultAction::Fail) {
            EXPECT_EQ(f.result, c.result);
        }
        EXPECT_EQ(f.objectId, c.objectId);
        EXPECT_EQ(f.pathContains, c.path);
        EXPECT_EQ(f.when, simaudio::FaultWhen::FromNth);
        EXPECT_EQ(f.n, c.from);
        EXPECT_EQ(f.count, c.count);
    }
}

// A step's frames are the game's rendered frames, which raise no frame
// notification while paused; `event = "frame"` raises them all the same.
TEST(Scenario, FramesFollowThePauseAndRaisedFramesDoNot) {
    // The three paused frames raise one menu_frame each and no frame, the second step raises frame
    // twice, the third one menu_frame, and the unload adds nothing: the six names expected below.
    const simhost::Scenario s = ParseScenario(R"(
[[steps]]
userPaused = true
currentMenuPage = 42
frames = 3
[[steps]]
event = "frame"
repeat = 2
[[steps]]
event = "menu_frame"
[[steps]]
event = "unload"
)",
                                              "frames.toml");
    simhost::ResetWorld();
    simhost::World& w = simhost::TheWorld();
    simhost::BuildWorld(w, s);
    std::vector<std::string> raised;
    w.SetAfterEvent([&](simhost::EventKind k) { raised.push_back(simhost::EventName(k)); });
    for (const simhost::Step& step : s.steps) {
        // Changes come before the action: the pause set by the first step must already hold when
        // its own frames run.
        simhost::ApplyStep(w, step);
        // PerformStep answers false for the unload alone, the step that no other may follow.
        EXPECT_EQ(simhost::PerformStep(w, step), step.event != simhost::StepEvent::Unload) << "line " << step.line;
    }
    EXPECT_EQ(raised,
              (std::vector<std::string>{"menu_frame", "menu_frame", "menu_frame", "frame", "frame", "menu_frame"}));
    EXPECT_EQ(w.gameTimeMs, 40u);
    // Only the frames of frames = 3 count as rendered, not the events raised by name.
    EXPECT_EQ(w.RenderedFrames(), 3u);
    // The world outlives this test but raised does not, so the callback that refers to it has to
    // be taken out before returning.
    w.SetAfterEvent(nullptr);
}

TEST(Scenario, PackIsResolvedBesideTheScenarioFile) {
    // The process id keeps runs side by side from sharing the folder, and remove_all clears what
    // an earlier process with the same id may have left.
    const fs::path dir = fs::path(::testing::TempDir()) / ("ruskelt_scenario_pack_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "pack" / "rskt");
    std::ofstream(dir / "s.toml") << "pack = \"pack\"\n";
    const simhost::Scenario s = simhost::LoadScenario(dir / "s.toml");
    ASSERT_TRUE(s.pack.has_value());
    // A relative pack is joined to the scenario's folder, not to the working directory, and comes
    // back absolute and normalised.
    EXPECT_EQ(*s.pack, fs::absolute(dir / "pack").lexically_normal());
    // An unreadable file throws the same type as malformed text, so a caller has one exception to
    // catch.
    EXPECT_THROW(simhost::LoadScenario(dir / "missing.toml"), ScenarioError);
    fs::remove_all(dir);
}

TEST(Scenario, OnlyARegularFileOfBoundedSizeIsRead) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("ruskelt_scenario_special_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir / "fifo.toml").c_str(), 0600), 0);
    // One byte past the limit. A run of # is a valid TOML comment, so the size is the only ground
    // for refusing this file.
    std::ofstream(dir / "huge.toml") << std::string(simhost::kMaxScenarioFileBytes + 1, '#');
    const std::pair<fs::path, std::string> cases[] = {
        {dir / "fifo.toml", "is a FIFO, not a regular file"},  // would block
        {"/dev/zero", "is a device, not a regular file"},      // would never end
        {dir / "huge.toml", "is larger than 16 MiB"},
        {dir / "missing.toml", "does not exist"},
    };
    for (const auto& [file, says] : cases) {
        SCOPED_TRACE(file.string());
        try {
            simhost::LoadScenario(file);
            ADD_FAILURE() << "accepted";
        } catch (const ScenarioError& e) {
            // Only the start is compared, so a reason may go on after the expected words, for
            // example with the file's size.
            EXPECT_EQ(std::string(e.what()).rfind("the scenario file \"" + file.string() + "\" " + says, 0), 0u)
                << e.what();
        }
    }
    fs::remove_all(dir);
}

}  // namespace
