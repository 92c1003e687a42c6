// The drive file: a TOML description of one drive (the vehicle, where it
// drives, the camera, and a list of timed segments of driver input and
// events). See docs/drive.md for every key.
//
// The parser refuses anything it does not understand (unknown keys, wrong
// types, values out of range) with the file name and line of the culprit,
// before anything runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "drive/drive_model.h"

namespace simdrive {

enum class DriveEventKind {
    Pause,               // the user pauses the game: the pause menu opens
    Resume,              // the user resumes it: the menu closes
    FocusLost,           // the game's window loses the focus: all sounds paused, then the pause menu
    MenuShown,           // the frontend menu shows a page (DriveEvent::menuPage); the game is paused meanwhile
    MenuClosed,          // the menu closes and the game resumes
    LeaveVehicle,        // the player gets out; the vehicle brakes to rest
    RemoveVehicle,       // the vehicle last driven is removed from the world
    EnterSecondVehicle,  // the player gets into the second vehicle
};

// The name of an event kind as written in a drive file.
const char* DriveEventName(DriveEventKind kind);

struct DriveEvent {
    DriveEventKind kind = DriveEventKind::Pause;
    int menuPage = -1;  // MenuShown only
};

struct DriveSegment {
    double duration = 0.0;           // seconds
    double throttle = 0.0;           // 0..1
    double brake = 0.0;              // 0..1
    std::vector<DriveEvent> events;  // happen at the start of the segment, in order
    int line = 0;                    // where the segment starts in its file
};

struct CameraParams {
    double distance = 5.0;  // metres behind the vehicle
    double height = 1.5;    // metres above it
};

inline constexpr double kMaxDriveSeconds = 3600.0;
// A drive file larger than this is refused unread (a real one is a few KiB).
inline constexpr uint64_t kMaxDriveFileBytes = 1u << 20;
inline constexpr int kDefaultMenuPage = 3;
// The frontend page that a pause or a focus loss opens. The plugin draws its
// logo on page 3 only; every other page it treats alike.
inline constexpr int kPauseMenuPage = 42;

struct DriveFile {
    std::string source;  // the file name, as given
    VehicleParams vehicle;
    std::optional<VehicleParams> secondVehicle;
    DrivePath path;
    CameraParams camera;
    std::vector<DriveSegment> segments;

    double TotalSeconds() const;
};

// A refused drive file: what() is "FILE:LINE: message" (or "FILE: message"
// when there is no line to point at).
class DriveFileError : public std::runtime_error {
public:
    DriveFileError(const std::string& source, int line, const std::string& message);
    int Line() const { return line_; }

private:
    int line_;
};

DriveFile ParseDriveText(std::string_view text, const std::string& source);
DriveFile ParseDriveFile(const std::filesystem::path& file);

}  // namespace simdrive
