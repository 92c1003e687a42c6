// Scenarios: a simulated world and a timeline of steps, read from TOML
// (docs/scenario.md). Loading checks everything (keys, types, ranges, names,
// the order of removals and the unload) before anything runs; a malformed
// scenario is refused with its file, line and column.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "host/world.h"
#include "platform/game_layout.h"

namespace simhost {

class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;  // "FILE:LINE:COLUMN: what is wrong"
};

// Members of a vehicle, each set only when the scenario gives it.
struct VehicleState {
    std::optional<uint16_t> modelId;
    // Set: the vehicle gets (or keeps) a handling block with these shift-up
    // speeds; cleared with noHandling: the vehicle has none.
    std::optional<std::array<float, kGameGearEntryCount>> gearShiftUpSpeeds;
    bool noHandling = false;
    std::optional<float> transmissionSpeed;
    std::optional<float> throttle;
    std::optional<uint8_t> currentGear;
    std::optional<float> wheelspin;
    std::optional<float> condition;
    std::optional<bool> excludedFlag;
    std::optional<GameVector> velocity;
    std::optional<GameVector> position;
    std::optional<bool> usable;
    std::vector<int> gameSounds;  // slots that get a new game sound (kExtraSoundSlot = "extra")
};

struct VehicleDefinition {
    std::string name;
    VehicleState state;
    int line = 0;
};

struct VehicleChange {
    std::string name;
    VehicleState state;
};

struct CameraSetting {
    std::optional<GameVector> position;
    std::optional<GameVector> forward;
    std::optional<GameVector> up;
};

// World members a step (or the initial world) sets.
struct WorldSettings {
    std::optional<std::string> player;  // "" = on foot
    std::optional<bool> pad;
    std::optional<int16_t> padAccelerate;
    std::optional<uint8_t> userPaused;
    std::optional<uint8_t> codePaused;
    std::optional<int8_t> currentMenuPage;
    std::optional<uint32_t> gameTimeMs;
    std::optional<float> frameTimeStep;
    std::optional<int32_t> screenWidth;
    std::optional<int32_t> screenHeight;
    std::optional<CameraSetting> camera;
};

// Frame raises the frame notification itself, whatever the pause.
enum class StepEvent { Startup, Frame, PauseAllSounds, MenuFrame, Unload };

struct Step {
    WorldSettings settings;
    std::vector<std::string> remove;  // vehicles removed before the action
    std::vector<VehicleChange> vehicles;
    // The action: `frames` rendered frames of the game's loop, or an event
    // raised `repeat` times.
    uint32_t frames = 0;
    std::optional<StepEvent> event;
    uint32_t repeat = 1;
    int line = 0;
};

struct Scenario {
    std::filesystem::path file;                 // absolute
    std::optional<std::filesystem::path> pack;  // absolute; its contents go into the game folder
    WorldSettings world;
    std::vector<VehicleDefinition> vehicles;
    std::vector<Step> steps;
    // Injected into the audio engine before the plugin loads, in file order.
    std::vector<simaudio::Fault> faults;
};

inline constexpr uint32_t kMaxFramesPerStep = 1000000;
inline constexpr float kMaxFrameTimeStep = 1000.0f;
// A scenario file larger than this is refused unread.
inline constexpr uint64_t kMaxScenarioFileBytes = 16u << 20;

// Throws ScenarioError.
Scenario LoadScenario(const std::filesystem::path& file);
Scenario ParseScenario(const std::string& text, const std::filesystem::path& file);

// Builds the scenario's vehicles (with their game sounds) and initial world
// settings into the world.
void BuildWorld(World& world, const Scenario& scenario);
// Applies a step's settings, removals and vehicle changes (not its action).
void ApplyStep(World& world, const Step& step);
// Performs a step's action, except the unload, which is the caller's (it
// owns the module): returns false for an unload step, having done nothing.
bool PerformStep(World& world, const Step& step);
// Injects the scenario's faults into the audio engine.
void InjectFaults(const Scenario& scenario);

}  // namespace simhost
