/*
 * Passes both calls straight to the audio engine and keeps no state.
 */
#include "host/audio_link.h"

#include "audio/engine.h"

namespace simhost {

void AdvanceAudioClock(uint64_t outputFrames) { simaudio::AdvanceClock(outputFrames); }

uint64_t LastAudioCall() { return simaudio::LastCallSeq(); }

}  // namespace simhost
