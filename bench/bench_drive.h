// The drive the render benchmarks share: one minute of launch, through the
// gears, lift-off, part throttle, brake, idle, a second run and a hard stop,
// then idle, for the demo pack's model 411. The memory benchmark repeats the
// minute to an hour.
#pragma once

#include <filesystem>
#include <string>

#include "drive/demo_pack.h"
#include "drive/render.h"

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

// Writes the demo pack for model 411 into dir/pack and gives the options of a
// render of it to dir/out.wav through the plugin module.
inline simdrive::RenderOptions DemoPackRender(const std::filesystem::path& dir) {
    simdrive::WriteDemoPack(dir / "pack", 411);
    simdrive::RenderOptions options;
    options.packDir = dir / "pack";
    options.outWav = dir / "out.wav";
    options.modulePath = RUSKELT_PLUGIN_MODULE;
    return options;
}

}  // namespace benchdrive
