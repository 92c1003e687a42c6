// The pitch range the plugin plays the two engine loops at, as a multiple of
// their recorded pitch, worked from the sound model (docs/sound-model.md,
// "The pitch range"): the engine loop from the idle floor to the top of
// gears 3 and 4 at their shift-up speed, dipping for a moment after a gear
// change; the idle loop at a standing vehicle's idle pitch. The check quotes
// it; tests/logic/pitch_range_test.cpp works it out from the plugin's own
// functions, so that the two cannot drift apart.
#pragma once

namespace simcheck {

inline constexpr double kEngineLoopLowest =
    0.70;  // the pitch floor: pulling away, or rolling with the throttle released
inline constexpr double kEngineLoopHighest = 1.06;  // gears 3 and 4 at their shift-up speed under throttle
inline constexpr double kGearDipLowest = 0.49;  // the floor less gear 2's drop (-0.207), for under 0.7 s after a change
inline constexpr double kIdleLoopLowest = 0.70;   // standing in first gear or neutral
inline constexpr double kIdleLoopHighest = 0.92;  // standing in fifth

}  // namespace simcheck
