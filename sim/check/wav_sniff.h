// What a file that the WAV decoder refused holds, for the pack check's
// message: another audio format behind a .wav name (MP3, Ogg, FLAC, AIFF),
// text, or a WAVE file with a codec we do not decode (the format tag).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/wav_decoder.h"

namespace simcheck {

struct Sniffed {
    bool foreign = false;      // not a RIFF WAVE file at all
    bool fmodMayOpen = false;  // a format FMOD reads by content (MP3, Ogg, FLAC, AIFF, ADPCM in WAV)
    std::string what;          // "an MP3 file", ... (empty when nothing is recognised)
    int formatTag = -1;        // the fmt chunk's format tag of a WAVE file, -1 when not found
};

Sniffed SniffContent(const std::vector<uint8_t>& bytes);

// Why the decoder refused it, in words; `declaredSamples` (when known) is
// what the header of a file too large to hold declares.
std::string RefusalReason(simaudio::WavError error, const Sniffed& sniffed, uint64_t declaredSamples = 0);

}  // namespace simcheck
