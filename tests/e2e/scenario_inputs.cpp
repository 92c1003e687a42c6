/*
 * Turns a scenario into the list of inputs one vehicle has at each frame notification. A single
 * running state is filled from the vehicle's own table, then from the world table, and then
 * changed step by step in file order; a copy of it is stored per frame. A key that is absent
 * leaves the earlier value, so what a step sets lasts into the steps after it.
 */
#include "e2e/scenario_inputs.h"

#include <toml++/toml.h>

#include <filesystem>
#include <stdexcept>

namespace e2e {
namespace {

void ApplyVehicle(const toml::table& v, VehicleInputs& inputs, FrameInputs& state) {
    if (const toml::array* speeds = v["handling"]["gearShiftUpSpeed"].as_array()) {
        if (speeds->size() != inputs.shiftUpSpeeds.size()) throw std::runtime_error("gearShiftUpSpeed needs 6 entries");
        for (std::size_t i = 0; i < speeds->size(); ++i)
            inputs.shiftUpSpeeds[i] = static_cast<float>((*speeds)[i].value<double>().value_or(0.0));
    }
    if (auto speed = v["transmissionSpeed"].value<double>()) state.speed = static_cast<float>(*speed);
    if (auto gear = v["currentGear"].value<int64_t>()) state.gear = static_cast<int>(*gear);
    if (auto throttle = v["throttle"].value<double>()) state.throttle = static_cast<float>(*throttle);
}

void ApplyWorld(const toml::table& w, FrameInputs& state) {
    // The pause may be written as a boolean or as a number, where non-zero means paused.
    if (auto paused = w["userPaused"].value<bool>()) state.userPaused = *paused;
    if (auto paused = w["userPaused"].value<int64_t>()) state.userPaused = *paused != 0;
}

}  // namespace

VehicleInputs ReadVehicleInputs(const std::string& example, const std::string& vehicle) {
    const std::filesystem::path file = std::filesystem::path(RUSKELT_SOURCE_DIR) / "examples" / (example + ".toml");
    toml::table scenario;
    try {
        scenario = toml::parse_file(file.string());
    } catch (const toml::parse_error& e) {
        throw std::runtime_error(file.string() + ": " + std::string(e.description()));
    }
    VehicleInputs inputs;
    // These stand unless the vehicle's table or a step gives gearShiftUpSpeed. There is one array
    // for the whole run, so a change made by a step also applies to the frames stored before it.
    inputs.shiftUpSpeeds = {0.25f, 0.45f, 0.65f, 0.85f, 1.05f, 1.25f};
    FrameInputs state;
    bool found = false;
    if (const toml::array* vehicles = scenario["vehicles"].as_array()) {
        for (const toml::node& node : *vehicles) {
            const toml::table* v = node.as_table();
            if (v != nullptr && (*v)["name"].value<std::string>() == vehicle) {
                ApplyVehicle(*v, inputs, state);
                found = true;
            }
        }
    }
    if (!found) throw std::runtime_error(file.string() + " has no vehicle \"" + vehicle + "\"");
    if (const toml::table* world = scenario["world"].as_table()) ApplyWorld(*world, state);
    if (const toml::array* steps = scenario["steps"].as_array()) {
        for (const toml::node& node : *steps) {
            const toml::table* step = node.as_table();
            if (step == nullptr) continue;
            ApplyWorld(*step, state);
            if (const toml::table* v = (*step)["vehicles"][vehicle].as_table()) ApplyVehicle(*v, inputs, state);
            // The frames that reach the plugin: the game's own unless paused,
            // and those raised on purpose.
            int64_t frames = state.userPaused ? 0 : (*step)["frames"].value<int64_t>().value_or(0);
            // An explicit frame event replaces the count above, so it adds frames even while
            // paused: one without a repeat key, three with repeat = 3.
            if ((*step)["event"].value<std::string>() == "frame")
                frames = (*step)["repeat"].value<int64_t>().value_or(1);
            for (int64_t i = 0; i < frames; ++i) {
                // Numbering goes on across steps: after 4 stored frames the next is 5.
                state.frame = static_cast<int>(inputs.frames.size()) + 1;
                inputs.frames.push_back(state);
            }
        }
    }
    return inputs;
}

}  // namespace e2e
