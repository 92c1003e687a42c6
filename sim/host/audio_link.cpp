#include "host/audio_link.h"

namespace simhost {

// Not yet bound to the audio engine: frames are not reported and the journal
// reads as empty.
void TellAudioFrameLength(uint64_t) {}
std::size_t AudioJournalSize() { return 0; }

}  // namespace simhost
