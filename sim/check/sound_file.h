// Reads one sound of a pack for the check, as the audio library's loader
// would decode it, without trusting the file: only a regular file is opened
// (judged on the opened descriptor), a file whose header declares more
// samples than the loader keeps is refused before its samples are read, and
// the samples are converted as they are read, so that the file is never held
// in memory beside its decoded samples.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/wav_decoder.h"

namespace simcheck {

// The largest file the check reads: every sample the loader keeps, at the
// widest sample format (64-bit float), and room for other chunks.
inline constexpr uint64_t kMaxSoundFileBytes = simaudio::kMaxDecodedSamples * 8 + (uint64_t{16} << 20);

struct SoundFile {
    enum class Status {
        Decoded,     // audio holds the samples
        NotRegular,  // a FIFO, a device, a socket: never opened for reading (reason)
        Unreadable,  // cannot be opened (reason), or a read failed part-way (partial)
        TooBig,      // the file is larger than kMaxSoundFileBytes (reason)
        Refused,     // the decoder refuses it (error)
    };
    Status status = Status::Unreadable;
    std::string reason;
    bool partial = false;  // a read failed after the file was opened
    simaudio::WavError error = simaudio::WavError::None;
    std::vector<uint8_t> head;     // the first bytes of the file, for a refusal's message
    uint64_t declaredSamples = 0;  // with TooLarge: what the header declares, when known
    simaudio::DecodedAudio audio;
};

SoundFile ReadSoundFile(const std::filesystem::path& path);

}  // namespace simcheck
