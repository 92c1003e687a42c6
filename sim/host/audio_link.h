// The simulated game's two contacts with the software audio engine: how long
// a frame lasted (so that System::update advances the mix by that much), and
// how many calls the plugin has made into the engine so far (so that host
// effects and audio calls can be put in one order).
#pragma once

#include <cstddef>
#include <cstdint>

namespace simhost {

// Output frames (at 48 kHz) that the next System::update advances.
void TellAudioFrameLength(uint64_t outputFrames);
// Number of entries in the engine's journal.
std::size_t AudioJournalSize();

}  // namespace simhost
