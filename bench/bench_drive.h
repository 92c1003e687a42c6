// The drive the render benchmarks share: one minute of launch, through the
// gears, lift-off, part throttle, brake, idle, a second run and a hard stop,
// then idle, for the demo pack's model 411. The memory benchmark repeats the
// minute to an hour.
#pragma once

#include <string>

namespace benchdrive {

inline constexpr const char* kVehicle = R"(
[vehicle]
model_id = 411
shift_up = [22, 38, 54, 70, 92]
acceleration = 20
braking = 45
top_speed = 100
)";

inline constexpr const char* kMinute = R"(
[[segment]]
duration = 3
[[segment]]
duration = 12
throttle = 1
[[segment]]
duration = 3
[[segment]]
duration = 8
throttle = 0.4
[[segment]]
duration = 4
brake = 0.6
[[segment]]
duration = 4
[[segment]]
duration = 8
throttle = 1
[[segment]]
duration = 2
[[segment]]
duration = 4
brake = 1
[[segment]]
duration = 12
)";

// The drive's text for `seconds` of driving, in whole minutes (at least one).
inline std::string DriveText(int seconds = 60) {
    std::string text = kVehicle;
    for (int s = 0; s == 0 || s < seconds; s += 60) text += kMinute;
    return text;
}

}  // namespace benchdrive
