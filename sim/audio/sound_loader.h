// Reads a sound file named as the plugin names it and decodes it into memory.
#pragma once

#include <memory>
#include <string>

#include "audio/sound_data.h"
#include "audio/wav_decoder.h"
#include "platform/fmod_core.h"

namespace simaudio {

// The plugin writes paths with "\" separators; the disk is reached with "/",
// which both Linux and Windows accept.
std::string DiskPath(const std::string& path);

// The result code for a file that was read but not decoded: a file that is
// not a WAVE file at all, or a codec, channel count, rate or width we do not
// decode, is FMOD_ERR_FORMAT; a WAVE file that is broken (truncated, missing
// or inconsistent chunks) is FMOD_ERR_FILE_BAD; one too large to hold is
// FMOD_ERR_MEMORY.
FMOD_RESULT ResultForWavError(WavError error);

struct LoadedSound {
    FMOD_RESULT result = FMOD_OK;
    std::shared_ptr<const SoundData> data;  // set on FMOD_OK
};

// A file that cannot be opened: FMOD_ERR_FILE_NOTFOUND; one that cannot be
// read to its end: FMOD_ERR_FILE_BAD.
// NaN and infinite samples are dropped to 0 and counted in the data.
LoadedSound LoadSoundFile(const std::string& path);

}  // namespace simaudio
