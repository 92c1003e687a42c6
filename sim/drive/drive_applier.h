// Writes a drive's frames into the simulated world: the vehicles (added once,
// with their gear table), and every frame their throttle, gear, transmission
// speed, wheel spin, velocity and position, the player's seat and pad, the
// pause flag, the menu page and the camera.
#pragma once

#include <array>

#include "drive/drive_session.h"
#include "host/world.h"

namespace simdrive {

// The pad's accelerate value for a throttle of 0..1 (the game's pad reads 0..255).
int16_t PadValueForThrottle(double throttle);

class DriveApplier {
public:
    explicit DriveApplier(simhost::World& world) : world_(world) {}

    // Adds the session's vehicles to the world, seats the player and places
    // the camera, as the session stands before its first frame.
    void Install(const SessionFrame& initial);
    // Writes one frame's state. Vehicles removed in the frame are removed
    // from the world here (and never written again).
    void Apply(const SessionFrame& frame);

    GameVehicle* Vehicle(int index) const { return vehicles_[static_cast<std::size_t>(index)]; }

private:
    simhost::World& world_;
    std::array<GameVehicle*, 2> vehicles_{};
    std::array<bool, 2> removed_{};
};

}  // namespace simdrive
