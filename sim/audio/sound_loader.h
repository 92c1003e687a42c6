// Reads a sound file named as the plugin names it and decodes it into memory.
#pragma once

#include <cstdint>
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

// The largest sound file read: room for the most samples the decoder holds
// in the widest sample format, and its chunks. A larger file is
// FMOD_ERR_MEMORY, refused by its size before anything is read.
inline constexpr uint64_t kMaxSoundFileBytes = kMaxDecodedSamples * 8 + (uint64_t{16} << 20);

// A file that does not exist (or is a folder): FMOD_ERR_FILE_NOTFOUND; one
// that is no regular file (a FIFO, a device) or cannot be read to its end:
// FMOD_ERR_FILE_BAD.
// NaN and infinite samples are dropped to 0 and counted in the data.
LoadedSound LoadSoundFile(const std::string& path);

}  // namespace simaudio
