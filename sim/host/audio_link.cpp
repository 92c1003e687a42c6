#include "host/audio_link.h"

#include <algorithm>

#include "audio/engine.h"

namespace simhost {

void TellAudioFrameLength(uint64_t outputFrames) {
    simaudio::SetUpdateAdvance(static_cast<uint32_t>(std::min<uint64_t>(outputFrames, UINT32_MAX)));
}

uint64_t LastAudioCall() {
    const auto& journal = simaudio::Journal();
    return journal.empty() ? 0 : journal.back().seq;
}

}  // namespace simhost
