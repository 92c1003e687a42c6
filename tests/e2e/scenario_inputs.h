// What an example scenario sets, frame by frame, for one vehicle: read from
// the scenario file itself, so that checks on a trace follow the scenario
// when it changes.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace e2e {

struct FrameInputs {
    int frame = 0;  // 1, 2, ... as the trace numbers frames
    bool userPaused = false;
    float speed = 0.0f;  // transmissionSpeed
    int gear = 0;        // currentGear
    float throttle = 0.0f;
};

struct VehicleInputs {
    std::array<float, 6> shiftUpSpeeds{};  // gearShiftUpSpeed, entry 0 = reverse
    std::vector<FrameInputs> frames;       // one per frame notification of the run
};

// Throws std::runtime_error when the scenario cannot be read or has no such
// vehicle. Handles the keys the examples use for the vehicle (speed, gear,
// pedal, handling), the world's userPaused, and the frames: a paused game's
// rendered frames raise no frame notification, `event = "frame"` raises one.
VehicleInputs ReadVehicleInputs(const std::string& example, const std::string& vehicle);

}  // namespace e2e
