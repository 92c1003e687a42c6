/*
 * Carries the frames of a session into the simulated world. Install has to run first: it adds the
 * vehicles that exist in the initial frame, keeps their pointers and then calls Apply, so the
 * world matches that frame before time moves. Apply copies vehicle state slot by slot, then sets
 * the seat, pad, pause flag, menu page and camera. Once a vehicle is removed, removed_ keeps its
 * slot out of later frames.
 */
#include "drive/drive_applier.h"

#include <algorithm>
#include <cmath>

namespace simdrive {
namespace {

GameVector ToGame(const DriveVec& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

simhost::VehicleSpec SpecOf(const SessionVehicle& v, const char* name) {
    simhost::VehicleSpec desc;
    desc.name = name;
    desc.modelId = static_cast<uint16_t>(v.params.modelId);
    desc.hasHandling = true;
    // Entry g holds gear g's shift-up speed; entry 0 (neutral) and the entries
    // past the last gear repeat their neighbour so that no lookup reads a zero.
    const std::vector<double>& up = v.params.shiftUp;
    // With five speeds, entries 0 and 1 both take up[0] and entry 5 takes up[4]. The list must not
    // be empty, or the upper bound of the clamp would fall below the lower one; ParseVehicle
    // refuses an empty list.
    for (int g = 0; g < kGameGearEntryCount; ++g) {
        std::size_t i = static_cast<std::size_t>(std::clamp(g - 1, 0, static_cast<int>(up.size()) - 1));
        desc.gearShiftUpSpeeds[static_cast<std::size_t>(g)] = static_cast<float>(up[i]);
    }
    desc.currentGear = static_cast<uint8_t>(v.state.gear);
    desc.position = ToGame(v.state.position);
    return desc;
}

}  // namespace

// Rounds to the nearest step after clamping: 0.5 gives 127.5, which becomes 128, and 1.3 gives
// 255.
int16_t PadValueForThrottle(double throttle) {
    return static_cast<int16_t>(std::lround(std::clamp(throttle, 0.0, 1.0) * 255.0));
}

void DriveApplier::Install(const SessionFrame& initial) {
    static const char* const kNames[2] = {"vehicle", "second_vehicle"};
    for (std::size_t i = 0; i < vehicles_.size(); ++i) {
        if (initial.vehicles[i].exists) {
            vehicles_[i] = world_.AddVehicle(SpecOf(initial.vehicles[i], kNames[i]));
        }
    }
    world_.SetPadPresent(true);
    Apply(initial);
}

void DriveApplier::Apply(const SessionFrame& frame) {
    for (std::size_t i = 0; i < vehicles_.size(); ++i) {
        GameVehicle* v = vehicles_[i];
        const SessionVehicle& sv = frame.vehicles[i];
        if (v == nullptr || removed_[i]) {
            continue;
        }
        if (sv.removed) {
            world_.RemoveVehicle(v);
            removed_[i] = true;
            continue;
        }
        const VehicleState& s = sv.state;
        world_.SetThrottle(v, static_cast<float>(s.throttle));
        world_.SetCurrentGear(v, static_cast<uint8_t>(s.gear));
        world_.SetTransmissionSpeed(v, static_cast<float>(s.speed));
        world_.SetWheelspin(v, static_cast<float>(s.wheelspin));
        world_.SetVelocity(v, ToGame(s.velocity));
        world_.SetPosition(v, ToGame(s.position));
    }

    // Runs after the vehicle loop, so a vehicle removed in this very frame is already marked and
    // its stale pointer is not seated. A negative player index means nobody drives, and the pad
    // then reads 0.
    GameVehicle* player = frame.player >= 0 ? vehicles_[static_cast<std::size_t>(frame.player)] : nullptr;
    if (player != nullptr && removed_[static_cast<std::size_t>(frame.player)]) {
        player = nullptr;
    }
    world_.SetPlayerVehicle(player);
    world_.SetPadAccelerate(
        player != nullptr ? PadValueForThrottle(frame.vehicles[static_cast<std::size_t>(frame.player)].state.throttle)
                          : int16_t{0});
    world_.userPaused = frame.paused ? 1 : 0;
    world_.currentMenuPage = static_cast<int8_t>(frame.menuPage);
    world_.SetCamera(ToGame(frame.camera.position), ToGame(frame.camera.forward), ToGame(frame.camera.up));
}

}  // namespace simdrive
