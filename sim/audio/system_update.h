// The engine's clock and System::update(): the clock mixes every live channel
// for the frames it advances; update() latches where each channel is heard
// from (3D positions, distances and the listener).
#pragma once

#include <cstdint>

#include "audio/engine_state.h"

namespace simaudio {

// Mixes every unpaused live channel and the fading voices for `frames` output
// frames into one block, appends it to the captured output when capture is
// on, and ends the channels that reached their end. Settings made since the
// last block (volume, pitch, pause, mode, loop count) are heard in this one;
// a channel's placement is the one latched by update(), or, for a channel no
// update has seen yet, the one of its settings now.
void MixBlock(uint32_t frames);

// update(): takes the system's listener and each of its channels' 3D
// settings as they are now, for the blocks to come.
void LatchPlacements(SystemRecord& system);

}  // namespace simaudio
