// The trace: markers, audio calls and host effects in the order they happened.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "host/events.h"
#include "host/trace.h"
#include "host/world.h"
#include "platform/fmod_core.h"
#include "platform/game_host.h"

namespace fs = std::filesystem;

namespace {

// The file is opened in binary mode and getline cuts at the line feed alone, so a stray CR would
// stay in the line and break the comparison. A file that cannot be opened gives an empty list,
// which then differs from the expected one.
std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The handler is a plain function without captures, so the system it creates is kept here for the
// test to release after the events.
FMOD::System* gSystem = nullptr;

// A handler that interleaves audio calls with host effects.
void Interleaved() {
    FMOD_System_Create(&gSystem, FMOD_VERSION);
    GameVehicle* car = simhost::TheWorld().FindVehicle("car");
    // The stop is traced at the moment of the call, while the two assignments after it are plain
    // memory writes that show up only once the event has ended.
    StopGameSound(car->audio.soundSlots[4].sound);
    car->audio.soundSlots[4].sound = nullptr;
    car->audio.engineState = 5;
    gSystem->init(8, 0, nullptr);
    SetRenderState(1, nullptr);
}

TEST(Trace, MergesAudioCallsAndHostEffectsInCallOrder) {
    simhost::ResetWorld();
    simaudio::ResetEngine();
    simhost::ClearAllHandlers();
    simhost::World& world = simhost::TheWorld();
    simhost::VehicleSpec desc;
    desc.name = "car";
    GameVehicle* car = world.AddVehicle(desc);
    world.PutGameSound(car, 4);

    const fs::path path =
        fs::path(::testing::TempDir()) / ("ruskelt_trace_test_" + std::to_string(::getpid()) + ".jsonl");
    {
        simhost::TraceWriter trace(path);
        trace.Attach(world);
        trace.Load();
        Events::onStartup.after += Interleaved;
        world.RaiseStartup();
        world.RaiseFrame();
        // Called outside any event. The expected list has the line of this call after the unload
        // line, though Unload comes second here.
        gSystem->release();  // as the module's static destruction would
        trace.Unload();
        trace.Close();
        // The world outlives the writer, so its hook is taken off before the writer goes out of
        // scope.
        world.SetAfterEvent(nullptr);
    }
    simhost::ClearAllHandlers();

    const std::vector<std::string> lines = ReadLines(path);
    const std::vector<std::string> expected = {
        R"({"kind":"load"})",
        R"({"kind":"event","event":"startup","gameTimeMs":0})",
        R"({"kind":"audio","seq":1,"call":"FMOD_System_Create","on":"none","id":0,"args":{"headerVersion":"0x20309"},"result":0,"outputs":{"system":"1"}})",
        R"({"kind":"stop_game_sound","vehicle":"car","slot":4,"gameSound":1,"threw":false})",
        R"({"kind":"audio","seq":2,"call":"System::init","on":"system","id":1,"args":{"maxChannels":"8","flags":"0x0","extraDriverData":"null"},"result":0,"outputs":{}})",
        R"({"kind":"render_state","state":1,"value":"0"})",
        // Writes into the audio record are seen when the event ends.
        R"({"kind":"audio_record","vehicle":"car","member":"engineState","before":0,"after":5})",
        R"({"kind":"audio_record","vehicle":"car","member":"soundSlots[4]","before":1,"after":0})",
        R"({"kind":"frame","frame":1,"gameTimeMs":20})",
        R"({"kind":"unload","gameTimeMs":20})",
        R"({"kind":"audio","seq":3,"call":"System::release","on":"system","id":1,"args":{},"result":0,"outputs":{}})",
    };
    // The whole list is compared, so an extra, missing or moved line fails. In it engineState
    // stands before soundSlots[4] although the handler wrote them the other way round, and the
    // slot shows sound id 1 before and 0 for null.
    EXPECT_EQ(lines, expected);
    fs::remove(path);
}

TEST(Trace, RefusesAFileItCannotWrite) {
    EXPECT_THROW(simhost::TraceWriter(fs::path(::testing::TempDir()) / "no-such-dir" / "t.jsonl"), simhost::TraceError);
}

}  // namespace
