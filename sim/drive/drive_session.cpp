/*
 * Plays a drive file one frame at a time on a single SessionFrame that is updated in place. The
 * constructor turns segment durations into first-frame numbers and puts the vehicles at rest. Step
 * then fires the events due, picks the running segment, moves the vehicles and places the camera,
 * in that order, so an event already affects the frame it fires in.
 */
#include "drive/drive_session.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace simdrive {

// Only a reference to the drive is kept, so it must outlive the session.
DriveSession::DriveSession(const DriveFile& drive, int fps) : drive_(drive), fps_(std::max(fps, 1)) {
    double start = 0.0;
    for (const DriveSegment& s : drive_.segments) {
        // A segment begins with the first frame that starts at or after its time.
        segmentStarts_.push_back(static_cast<uint64_t>(std::max(0.0, std::ceil(start * fps_ - 1e-9))));
        start += s.duration;
    }
    frameCount_ = static_cast<uint64_t>(std::max(1.0, std::round(start * fps_)));

    SessionVehicle& first = frame_.vehicles[kFirstVehicle];
    first.exists = true;
    first.params = drive_.vehicle;
    first.path = drive_.path;
    first.state = RestingState(first.path);
    if (drive_.secondVehicle) {
        SessionVehicle& second = frame_.vehicles[kSecondVehicle];
        second.exists = true;
        second.params = *drive_.secondVehicle;
        second.path = drive_.path;
        double h = drive_.path.headingDeg * std::numbers::pi / 180.0;
        // To the right of the direction of travel: (cos h, -sin h) for a heading h from +y.
        second.path.origin.x += std::cos(h) * kSecondVehicleOffset;
        second.path.origin.y -= std::sin(h) * kSecondVehicleOffset;
        second.state = RestingState(second.path);
    }
    // Gives Current() a valid camera before the first Step.
    PlaceCamera();
}

void DriveSession::Fire(const DriveEvent& event) {
    switch (event.kind) {
        // The pause menu is the frontend menu: a page on screen and the user
        // pause set go together, and closing the menu resumes the game.
        case DriveEventKind::FocusLost: frame_.focusLost = true; [[fallthrough]];
        // Focus loss falls through to here, so it also pauses and opens the pause page.
        case DriveEventKind::Pause:
            frame_.paused = true;
            frame_.menuPage = kPauseMenuPage;
            break;
        case DriveEventKind::MenuShown:
            frame_.paused = true;
            frame_.menuPage = event.menuPage;
            break;
        case DriveEventKind::Resume:
        case DriveEventKind::MenuClosed:
            frame_.paused = false;
            frame_.menuPage = -1;
            break;
        case DriveEventKind::LeaveVehicle:
            // Leaving while already on foot must not store -1, because lastDriven is used as an
            // array index.
            if (frame_.player >= 0) {
                frame_.lastDriven = frame_.player;
            }
            frame_.player = -1;
            break;
        case DriveEventKind::RemoveVehicle: {
            // On foot, the event removes the vehicle driven last.
            int target = frame_.player >= 0 ? frame_.player : frame_.lastDriven;
            SessionVehicle& v = frame_.vehicles[static_cast<std::size_t>(target)];
            if (v.exists && !v.removed) {
                v.removed = true;
                if (frame_.player == target) {
                    frame_.lastDriven = target;
                    frame_.player = -1;
                }
            }
            break;
        }
        case DriveEventKind::EnterSecondVehicle: {
            SessionVehicle& v = frame_.vehicles[kSecondVehicle];
            if (v.exists && !v.removed) {
                frame_.player = kSecondVehicle;
                frame_.lastDriven = kSecondVehicle;
            }
            break;
        }
    }
}

void DriveSession::PlaceCamera() {
    // On foot, the camera stays with the vehicle driven last, even a removed one.
    const SessionVehicle& v =
        frame_.vehicles[static_cast<std::size_t>(frame_.player >= 0 ? frame_.player : frame_.lastDriven)];
    const VehicleState& s = v.state;
    frame_.camera.forward = s.forward;
    frame_.camera.up = {0.0, 0.0, 1.0};
    frame_.camera.position = {s.position.x - s.forward.x * drive_.camera.distance,
                              s.position.y - s.forward.y * drive_.camera.distance, s.position.z + drive_.camera.height};
}

const SessionFrame& DriveSession::Step() {
    // Past the end, the last frame is returned unchanged, its events included.
    if (Done()) {
        return frame_;
    }
    const uint64_t n = next_++;
    frame_.index = n;
    frame_.time = static_cast<double>(n + 1) / fps_;
    // Events and focusLost last one frame; pause, menu page and player carry over until an event
    // changes them.
    frame_.events.clear();
    frame_.focusLost = false;
    // Short segments can share a first frame: starts at 0.01 and 0.02 s both give frame 1 at 50
    // fps. Both fire their events, in file order, and the later one supplies the inputs.
    for (std::size_t i = 0; i < segmentStarts_.size(); ++i) {
        if (segmentStarts_[i] == n) {
            for (const DriveEvent& e : drive_.segments[i].events) {
                frame_.events.push_back(e);
                Fire(e);
            }
        }
        if (segmentStarts_[i] <= n) {
            frame_.segment = static_cast<int>(i);
        }
    }

    // The game stands still while it is paused.
    const bool frozen = frame_.paused;
    const DriveSegment& seg = drive_.segments[static_cast<std::size_t>(frame_.segment)];
    for (std::size_t i = 0; i < frame_.vehicles.size(); ++i) {
        SessionVehicle& v = frame_.vehicles[i];
        if (!v.exists || v.removed) {
            continue;
        }
        // The player's vehicle follows the segment; one left behind brakes to rest.
        DriveInputs inputs =
            static_cast<int>(i) == frame_.player ? DriveInputs{seg.throttle, seg.brake} : DriveInputs{0.0, 1.0};
        // A paused frame still goes through the model, with a step of zero seconds.
        v.state = StepVehicle(v.params, v.path, v.state, inputs, frozen ? 0.0 : StepSeconds());
    }
    PlaceCamera();
    return frame_;
}

}  // namespace simdrive
