// A drive played frame by frame: which segment is running, the events that
// fire at segment starts (pause, focus loss, menu, leaving, removal, the
// second vehicle), who sits where, the vehicles stepped by the drive model
// and the camera behind the vehicle. Pure like the model: it knows nothing of the world;
// DriveApplier writes its frames into the world.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "drive/drive_file.h"
#include "drive/drive_model.h"

namespace simdrive {

inline constexpr int kFirstVehicle = 0;
inline constexpr int kSecondVehicle = 1;
// The second vehicle waits this many metres to the right of the first one's start.
inline constexpr double kSecondVehicleOffset = 4.0;

struct SessionVehicle {
    bool exists = false;   // the drive has this vehicle
    bool removed = false;  // removed from the world by an event
    VehicleParams params;
    DrivePath path;
    VehicleState state;
};

struct CameraPose {
    DriveVec position{};
    DriveVec forward{0.0, 1.0, 0.0};
    DriveVec up{0.0, 0.0, 1.0};
};

struct SessionFrame {
    uint64_t index = 0;              // 0, 1, ...
    double time = 0.0;               // seconds since the drive began, at the end of this frame
    int segment = 0;                 // the segment running in this frame
    std::vector<DriveEvent> events;  // fired at the start of this frame, in order
    std::array<SessionVehicle, 2> vehicles;
    int player = kFirstVehicle;  // the vehicle the player sits in, -1 on foot
    int lastDriven = kFirstVehicle;
    bool paused = false;     // the user pause
    int menuPage = -1;       // -1: no menu page shown
    bool focusLost = false;  // the window lost the focus at the start of this frame
    CameraPose camera;
};

class DriveSession {
public:
    DriveSession(const DriveFile& drive, int fps);

    int Fps() const { return fps_; }
    double StepSeconds() const { return 1.0 / fps_; }
    // Frames in the whole drive: its length in seconds times fps, rounded.
    uint64_t FrameCount() const { return frameCount_; }
    bool Done() const { return next_ >= frameCount_; }
    // The state before the first frame: vehicles at rest, the player in the first one.
    const SessionFrame& Current() const { return frame_; }
    // Plays the next frame and returns it.
    const SessionFrame& Step();

private:
    void Fire(const DriveEvent& event);
    void PlaceCamera();

    const DriveFile& drive_;
    int fps_;
    uint64_t frameCount_ = 0;
    std::vector<uint64_t> segmentStarts_;  // first frame of each segment
    uint64_t next_ = 0;
    SessionFrame frame_;
};

}  // namespace simdrive
