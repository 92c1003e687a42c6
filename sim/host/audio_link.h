// The simulated game's two contacts with the software audio engine: how long
// a frame lasted (so that System::update advances the mix by that much), and
// where the engine's journal stands (so that host effects and audio calls can
// be put in one order).
#pragma once

#include <cstdint>

namespace simhost {

// Output frames (at 48 kHz) that the next System::update advances.
void TellAudioFrameLength(uint64_t outputFrames);
// Sequence number of the last call in the engine's journal (0 when the
// journal holds none): a host effect made now comes after that call.
uint64_t LastAudioCall();

}  // namespace simhost
