// The live session's side in the module: one vehicle driven by the page's
// inputs, frame by frame, through the same drive model, world, plugin and
// engine as a render. The page (web/core_api.js) calls a frame whenever the
// audio clock needs one, so the game is paced by the audio output.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "drive/channel_watch.h"
#include "drive/drive_applier.h"
#include "drive/drive_file.h"
#include "drive/drive_session.h"
#include "drive/render.h"
#include "host/plugin_module.h"
#include "host/world.h"

namespace {

using simdrive::DriveVec;
using Json = nlohmann::json;

// The page's inputs as last set.
struct Inputs {
    double throttle = 0.0;
    double brake = 0.0;
    bool pause = false;  // the Esc pause
    int menuPage = -1;   // a frontend page the page shows, -1 none
    bool focused = true;
    double cameraDistance = 5.0;
    double cameraHeight = 1.5;
    double cameraAngleDeg = 0.0;  // where around the vehicle: 0 behind it, 90 on its right
};

enum TelemetrySlot {
    kFrame,
    kSeconds,
    kSpeed,
    kGear,
    kThrottle,
    kBrake,
    kPitch,
    kVolume,
    kWind,
    kPaused,
    kMenuPage,
    kLevelIdle,
    kLevelEngine,
    kLevelWind,
    kLevelOneShots,
    kOutputRms,
    kFocusLost,
    kTelemetrySlots
};

struct Live {
    simdrive::DriveFile vehicleFile;  // the [vehicle] and [path] settings
    simdrive::SessionFrame frame;
    std::unique_ptr<simdrive::DriveApplier> applier;
    std::unique_ptr<simhost::PluginModule> plugin;
    simdrive::ChannelWatch watch;
    Inputs inputs;
    bool wasFocused = true;
    int fps = 60;
    uint64_t outputFrames = 0;
    std::vector<float> output;
    double telemetry[kTelemetrySlots] = {};
};

Live* live = nullptr;

double Rms(const std::vector<float>& samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

void PlaceCamera(Live& l) {
    const simdrive::VehicleState& s = l.frame.vehicles[0].state;
    const double a = l.inputs.cameraAngleDeg * std::numbers::pi / 180.0;
    // Behind the vehicle turned by the angle towards its right, (fy, -fx).
    const double ox = -s.forward.x * std::cos(a) + s.forward.y * std::sin(a);
    const double oy = -s.forward.y * std::cos(a) - s.forward.x * std::sin(a);
    const double d = l.inputs.cameraDistance;
    l.frame.camera.position = {s.position.x + ox * d, s.position.y + oy * d, s.position.z + l.inputs.cameraHeight};
    // Looking the way the vehicle goes, as a drive's camera does: turned to
    // its side, the listener hears it there.
    l.frame.camera.forward = s.forward;
    l.frame.camera.up = {0.0, 0.0, 1.0};
}

// The pause state the inputs ask for, as the game has it: Esc opens the pause
// menu, a frontend page pauses the game while shown, and a focus loss pauses
// all sounds and opens the pause menu, which stays until the player resumes.
void ApplyPauseInputs(Live& l) {
    l.frame.focusLost = false;
    if (l.wasFocused && !l.inputs.focused) {
        l.frame.focusLost = true;
        l.inputs.pause = true;
    }
    l.wasFocused = l.inputs.focused;
    if (l.inputs.menuPage >= 0) {
        l.frame.paused = true;
        l.frame.menuPage = l.inputs.menuPage;
    } else if (l.inputs.pause) {
        l.frame.paused = true;
        l.frame.menuPage = simdrive::kPauseMenuPage;
    } else {
        l.frame.paused = false;
        l.frame.menuPage = -1;
    }
}

Json VecJson(const DriveVec& v) { return Json::array({v.x, v.y, v.z}); }
DriveVec JsonVec(const Json& j) { return {j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>()}; }

// What carries over a game restart: where the drive is, and the inputs.
Json CarriedState(const Live& l) {
    const simdrive::VehicleState& s = l.frame.vehicles[0].state;
    return Json{{"frame", l.frame.index},
                {"time", l.frame.time},
                {"speed", s.speed},
                {"gear", s.gear},
                {"wheelspin", s.wheelspin},
                {"throttle", s.throttle},
                {"brake", s.brake},
                {"distance", s.distance},
                {"shiftTimer", s.shiftTimer},
                {"position", VecJson(s.position)},
                {"forward", VecJson(s.forward)},
                {"velocity", VecJson(s.velocity)},
                {"pause", l.inputs.pause},
                {"focused", l.inputs.focused},
                {"menuPage", l.inputs.menuPage}};
}

void Restore(Live& l, const Json& j) {
    simdrive::VehicleState& s = l.frame.vehicles[0].state;
    l.frame.index = j.at("frame").get<uint64_t>();
    l.frame.time = j.at("time").get<double>();
    s.speed = j.at("speed").get<double>();
    s.gear = std::clamp(j.at("gear").get<int>(), 1, static_cast<int>(l.frame.vehicles[0].params.shiftUp.size()));
    s.wheelspin = j.at("wheelspin").get<double>();
    s.throttle = j.at("throttle").get<double>();
    s.brake = j.at("brake").get<double>();
    s.distance = j.at("distance").get<double>();
    s.shiftTimer = j.at("shiftTimer").get<double>();
    s.position = JsonVec(j.at("position"));
    s.forward = JsonVec(j.at("forward"));
    s.velocity = JsonVec(j.at("velocity"));
    l.inputs.pause = j.at("pause").get<bool>();
    l.inputs.focused = j.at("focused").get<bool>();
    l.wasFocused = l.inputs.focused;
    l.inputs.menuPage = j.at("menuPage").get<int>();
}

void WriteError(const std::string& text) {
    std::ofstream("/out/error.txt", std::ios::binary | std::ios::trunc) << text;
}

void Flush(Live& l) {
    l.output = simaudio::TakeOutput();
    l.outputFrames += l.output.size() / simaudio::kOutputChannels;
    const std::vector<std::vector<float>> stems = simaudio::TakeStemOutput();
    for (int i = 0; i < 4; ++i) {
        l.telemetry[kLevelIdle + i] =
            static_cast<std::size_t>(i) < stems.size() ? Rms(stems[static_cast<std::size_t>(i)]) : 0.0;
    }
    l.telemetry[kOutputRms] = Rms(l.output);
    l.watch.Consume(simaudio::TakeRawJournal());
}

}  // namespace

extern "C" {

// Starts the game with the plugin of this instance: `vehicleToml` holds a
// drive file's [vehicle] (and optionally [path]) tables; `carriedJson` is
// empty, or what rk_live_state wrote in the previous plugin run.
EMSCRIPTEN_KEEPALIVE int rk_live_start(const char* vehicleToml, int fps, const char* carriedJson) {
    try {
        auto l = std::make_unique<Live>();
        l->vehicleFile =
            simdrive::ParseDriveText(std::string(vehicleToml) + "\n[[segment]]\nduration = 1\n", "vehicle");
        l->fps = std::clamp(fps, simdrive::kMinFps, simdrive::kMaxFps);
        simdrive::SessionVehicle& v = l->frame.vehicles[0];
        v.exists = true;
        v.params = l->vehicleFile.vehicle;
        v.path = l->vehicleFile.path;
        v.state = simdrive::RestingState(v.path);
        if (carriedJson != nullptr && *carriedJson != '\0') Restore(*l, Json::parse(carriedJson));
        ApplyPauseInputs(*l);
        l->frame.focusLost = false;
        PlaceCamera(*l);

        // As a render sets up its game.
        simaudio::ResetEngine();
        simaudio::SetChannelRecycling(true);
        simaudio::SetOutputCapture(true);
        simaudio::SetStemCapture(simdrive::kStemCount, [stems = std::vector<int>()](int soundId) mutable {
            const auto i = static_cast<std::size_t>(soundId - 1);
            if (i >= stems.size()) {
                const std::vector<simaudio::SoundState> sounds = simaudio::AllSounds();
                for (std::size_t k = stems.size(); k < sounds.size(); ++k) {
                    stems.push_back(simdrive::StemOfSoundPath(sounds[k].path));
                }
            }
            return i < stems.size() ? stems[i] : simdrive::kStemCount - 1;
        });
        simhost::ResetWorld();
        simhost::World& world = simhost::TheWorld();
        world.frameTimeStep = static_cast<float>(50.0 / l->fps);
        l->applier = std::make_unique<simdrive::DriveApplier>(world);
        l->applier->Install(l->frame);
        l->plugin = simhost::PluginModule::Load("/game/libruskelt.so", "/game");
        world.RaiseStartup();
        Flush(*l);
        live = l.release();
        return 0;
    } catch (const std::exception& e) {
        WriteError(e.what());
        return 1;
    }
}

EMSCRIPTEN_KEEPALIVE void rk_live_input(double throttle, double brake, int pause, int menuPage, int focused,
                                        double cameraDistance, double cameraAngleDeg, double cameraHeight) {
    if (live == nullptr) return;
    Inputs& in = live->inputs;
    in.throttle = std::clamp(std::isfinite(throttle) ? throttle : 0.0, 0.0, 1.0);
    in.brake = std::clamp(std::isfinite(brake) ? brake : 0.0, 0.0, 1.0);
    in.pause = pause != 0;
    in.menuPage = menuPage >= 0 && menuPage <= 127 ? menuPage : -1;
    in.focused = focused != 0;
    if (std::isfinite(cameraDistance)) in.cameraDistance = std::clamp(cameraDistance, 0.0, 10000.0);
    if (std::isfinite(cameraAngleDeg)) in.cameraAngleDeg = cameraAngleDeg;
    if (std::isfinite(cameraHeight)) in.cameraHeight = std::clamp(cameraHeight, -10000.0, 10000.0);
}

EMSCRIPTEN_KEEPALIVE void rk_live_fps(int fps) {
    if (live == nullptr) return;
    live->fps = std::clamp(fps, simdrive::kMinFps, simdrive::kMaxFps);
    simhost::TheWorld().frameTimeStep = static_cast<float>(50.0 / live->fps);
}

// One game frame; returns the stereo frames it mixed (rk_live_output).
EMSCRIPTEN_KEEPALIVE int rk_live_frame() {
    if (live == nullptr || !live->plugin) return 0;
    Live& l = *live;
    simhost::World& world = simhost::TheWorld();
    ++l.frame.index;
    l.frame.time += 1.0 / l.fps;
    ApplyPauseInputs(l);
    simdrive::SessionVehicle& v = l.frame.vehicles[0];
    // The game stands still while it is paused.
    v.state = simdrive::StepVehicle(v.params, v.path, v.state, {l.inputs.throttle, l.inputs.brake},
                                    l.frame.paused ? 0.0 : 1.0 / l.fps);
    PlaceCamera(l);
    l.applier->Apply(l.frame);
    if (l.frame.focusLost) world.RaisePauseAllSounds();
    world.RenderFrame();
    Flush(l);
    const simdrive::TelemetryRow row = simdrive::FrameRow(l.frame, world, *l.applier, l.watch, l.outputFrames);
    double* t = l.telemetry;
    t[kFrame] = static_cast<double>(l.frame.index);
    t[kSeconds] = row.seconds;
    t[kSpeed] = row.speed;
    t[kGear] = row.gear;
    t[kThrottle] = row.throttle;
    t[kBrake] = v.state.brake;
    t[kPitch] = row.pitch ? *row.pitch : -1.0;
    t[kVolume] = row.volume ? *row.volume : -1.0;
    t[kWind] = row.wind ? *row.wind : -1.0;
    t[kPaused] = row.paused ? 1.0 : 0.0;
    t[kMenuPage] = row.menuPage;
    t[kFocusLost] = l.frame.focusLost ? 1.0 : 0.0;
    return static_cast<int>(l.output.size() / simaudio::kOutputChannels);
}

EMSCRIPTEN_KEEPALIVE const float* rk_live_output() { return live != nullptr ? live->output.data() : nullptr; }
EMSCRIPTEN_KEEPALIVE const double* rk_live_telemetry() { return live != nullptr ? live->telemetry : nullptr; }
EMSCRIPTEN_KEEPALIVE int rk_live_telemetry_slots() { return kTelemetrySlots; }

// The carried state, to /out/state.json.
EMSCRIPTEN_KEEPALIVE void rk_live_state() {
    if (live == nullptr) return;
    std::ofstream("/out/state.json", std::ios::binary | std::ios::trunc) << CarriedState(*live).dump();
}

// The game ends: the plugin's shut-down (its static destruction).
EMSCRIPTEN_KEEPALIVE void rk_live_unload() {
    if (live == nullptr || !live->plugin) return;
    live->plugin->Unload();
    live->plugin.reset();
    Flush(*live);
}

}  // extern "C"
