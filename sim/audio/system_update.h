// System::update(): advances one system's channels by the engine's update
// advance, mixing them into the output.
#pragma once

#include "audio/engine_state.h"

namespace simaudio {

// Mixes every unpaused channel of the system and its fading voices for
// Engine().updateAdvance output frames, appends the mix to the captured
// output when capture is on, and ends the channels that reached their end.
void RunUpdate(SystemRecord& system);

}  // namespace simaudio
