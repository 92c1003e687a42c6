// The vehicle model of a drive: turns driver inputs (throttle, brake) into
// the state the plugin reads from a game vehicle (speed, gear, wheel spin,
// position, velocity). Pure: a state, the inputs and a time step in, the
// next state out. Nothing here touches the simulated world.
//
// Units: speeds are the simulator's own speed units, the unit in which the
// plugin compares `transmissionSpeed` with a gear's `gearShiftUpSpeed`.
// One speed unit moves the vehicle 0.5 m per second (so 60 units, where the
// plugin's wind is at full level, are 30 m/s or 108 km/h). Times are seconds.
#pragma once

#include <vector>

namespace simdrive {

inline constexpr int kMaxGears = 5;  // the plugin's gear index runs 1 to 5
inline constexpr double kMetresPerSpeedUnitSecond = 0.5;
inline constexpr double kGameStepSeconds = 0.02;  // the game stores velocity per 20 ms step

struct DriveVec {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct VehicleParams {
    int modelId = 411;
    // Shift-up speed of gears 1..N (N = 1 to 5), strictly rising. The last
    // gear never shifts up; its entry is the top of its range (the plugin's
    // speed ratio reaches 1 there).
    std::vector<double> shiftUp{22.0, 38.0, 54.0, 70.0, 92.0};
    // Down-shift from gear g below this share of gear g-1's shift-up speed;
    // below 1, so that a shift up is not undone at once (no hunting).
    double shiftDownRatio = 0.75;
    double acceleration = 20.0;  // speed units per second at full throttle, from rest, gear 1
    double braking = 45.0;       // speed units per second at full brake
    double topSpeed = 100.0;     // the drive force fades to nothing here
    double coast = 2.5;          // speed units per second lost with nothing pressed
    double shiftTime = 0.25;     // seconds without drive force at a gear change
    // Wheel spin: a throttle above 0.6 in gear 1 spins the wheels, fully at
    // rest and not at all from this speed on. 0 means 0.6 x shiftUp[0].
    double launchSpinSpeed = 0.0;
};

struct DriveInputs {
    double throttle = 0.0;  // 0..1
    double brake = 0.0;     // 0..1
};

// Where vehicles drive: a circle of `radius` metres (0 = a straight line),
// starting at `origin`, heading along +y, turning left.
struct DrivePath {
    DriveVec origin{};
    double headingDeg = 0.0;  // 0 = +y, 90 = +x
    double radius = 0.0;
};

struct VehicleState {
    double speed = 0.0;      // speed units, never negative
    int gear = 1;            // 1..N
    double wheelspin = 0.0;  // 0..1
    double throttle = 0.0;   // the inputs as last applied
    double brake = 0.0;
    double distance = 0.0;    // metres along the path
    double shiftTimer = 0.0;  // seconds left of the running gear change
    DriveVec position{};
    DriveVec forward{0.0, 1.0, 0.0};  // unit direction of travel
    DriveVec velocity{};              // game units (metres) per 20 ms game step
};

// The effective launch-spin speed of the parameters (their own or the default).
double LaunchSpinSpeed(const VehicleParams& params);

// The down-shift speed of gear `gear` (2..N): below it the vehicle drops to gear-1.
double ShiftDownSpeed(const VehicleParams& params, int gear);

// Position and direction of travel `distance` metres along the path.
void PlaceOnPath(const DrivePath& path, double distance, DriveVec& position, DriveVec& forward);

// A vehicle at rest at the start of the path, in gear 1.
VehicleState RestingState(const DrivePath& path);

// One step of `dt` seconds (dt <= 0 changes nothing but the inputs).
VehicleState StepVehicle(const VehicleParams& params, const DrivePath& path, const VehicleState& state,
                         DriveInputs inputs, double dt);

}  // namespace simdrive
