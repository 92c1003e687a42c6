// The simulated game's two contacts with the software audio engine: the
// engine's clock, which the game's time moves on (the library mixes on its
// own, whether or not the plugin calls System::update), and where the
// engine's journal stands (so that host effects and audio calls can be put
// in one order).
#pragma once

#include <cstdint>

namespace simhost {

// Mixes `outputFrames` frames at 48 kHz now, for every initialised system,
// whatever the plugin called meanwhile.
void AdvanceAudioClock(uint64_t outputFrames);
// Sequence number of the last call into the engine (0 before the first): a
// host effect made now comes after that call. Kept whether or not the
// journal still holds the call.
uint64_t LastAudioCall();

}  // namespace simhost
