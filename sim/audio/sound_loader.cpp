#include "audio/sound_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "host/input_file.h"

namespace simaudio {

std::string DiskPath(const std::string& path) {
    std::string disk = path;
    for (char& c : disk) {
        if (c == '\\') c = '/';
    }
    return disk;
}

FMOD_RESULT ResultForWavError(WavError error) {
    switch (error) {
        case WavError::None: return FMOD_OK;
        case WavError::Empty:
        case WavError::NotRiff:
        case WavError::NotWave:
        case WavError::UnsupportedCodec:
        case WavError::BadChannels:
        case WavError::BadRate:
        case WavError::BadBits: return FMOD_ERR_FORMAT;
        case WavError::Truncated:
        case WavError::NoFormat:
        case WavError::NoData:
        case WavError::BadChunkSize:
        case WavError::BadBlockAlign: return FMOD_ERR_FILE_BAD;
        case WavError::TooLarge: return FMOD_ERR_MEMORY;
    }
    return FMOD_ERR_FILE_BAD;
}

namespace {

// Enough for the chunks before the samples of common WAV files; others are
// read whole and then decoded.
constexpr std::size_t kHeadBytes = 16 * 1024;
// Bytes of float samples read at a time: few, large reads (4 MiB).
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;

// Reads exactly n bytes (false at an error or an early end).
bool ReadExactly(simhost::InputFile& file, void* to, std::size_t n) {
    auto* at = static_cast<uint8_t*>(to);
    while (n > 0) {
        const long long got = file.Read(at, n);
        if (got <= 0) return false;
        at += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// A float file's samples, read from the file straight into the sound (as
// libsndfile reads them into its caller's buffer) instead of into a copy of
// the file first: those already in the head, then the rest, each piece
// checked for NaN and infinities as it comes.
LoadedSound ReadInPlace(simhost::InputFile& file, const uint8_t* head, std::size_t headSize, const WavLayout& layout,
                        uint64_t dataOffset) {
    LoadedSound loaded;
    SoundData data = SoundForInPlace(layout);
    auto* bytes = reinterpret_cast<uint8_t*>(InPlaceSamples(data));
    const std::size_t total = static_cast<std::size_t>(layout.frames) * static_cast<std::size_t>(layout.blockAlign);
    // The data chunk's payload starts inside the head (its header is there).
    const std::size_t inHead = std::min(total, headSize - static_cast<std::size_t>(dataOffset));
    std::memcpy(bytes, head + dataOffset, inHead);
    uint64_t dropped = 0;
    std::size_t checked = 0;  // samples
    for (std::size_t have = inHead;;) {
        const std::size_t whole = have / sizeof(float);
        dropped += DropNonFinite(InPlaceSamples(data) + checked, whole - checked);
        checked = whole;
        if (have == total) break;
        const std::size_t n = std::min(total - have, kPieceBytes);
        if (!ReadExactly(file, bytes + have, n)) {
            loaded.result = FMOD_ERR_FILE_BAD;
            return loaded;
        }
        have += n;
    }
    FinishInPlace(data, dropped);
    loaded.data = std::make_shared<const SoundData>(std::move(data));
    return loaded;
}

}  // namespace

LoadedSound LoadSoundFile(const std::string& path) {
    LoadedSound loaded;
    const std::string disk = DiskPath(path);
    // Only a regular file, judged on the opened descriptor: a FIFO would
    // block the game's thread, /dev/zero would be read until memory ran out.
    simhost::InputFile file(disk.c_str());
    if (!file.ok()) {
        std::error_code error;
        const bool special = file.notRegular() && !std::filesystem::is_directory(disk, error);
        loaded.result = special ? FMOD_ERR_FILE_BAD : FMOD_ERR_FILE_NOTFOUND;
        return loaded;
    }
    if (file.size() > kMaxSoundFileBytes) {
        loaded.result = FMOD_ERR_MEMORY;
        return loaded;
    }
    try {
        // The head first: it tells where the samples are, and may be all of the file.
        const std::size_t headSize = static_cast<std::size_t>(std::min<uint64_t>(file.size(), kHeadBytes));
        std::string bytes(headSize, '\0');
        if (!ReadExactly(file, bytes.data(), headSize)) {
            loaded.result = FMOD_ERR_FILE_BAD;
            return loaded;
        }
        const auto* head = reinterpret_cast<const uint8_t*>(bytes.data());
        WavLayout layout;
        uint64_t dataOffset = 0;
        WavError error = WavError::None;
        if (headSize < file.size() &&
            ParseWavHead(head, headSize, file.size(), kMaxDecodedSamples, layout, dataOffset, error)) {
            if (error != WavError::None) {
                loaded.result = ResultForWavError(error);
                return loaded;
            }
            if (ReadableInPlace(layout)) return ReadInPlace(file, head, headSize, layout, dataOffset);
        }
        // Any other file: the rest of it as it was opened (a file cut short
        // meanwhile is bad), in a buffer that is not zero-filled first, then
        // the decode.
        const auto size = static_cast<std::size_t>(file.size());
        std::unique_ptr<uint8_t[]> whole;
        const uint8_t* all = head;
        if (headSize < size) {
            whole.reset(new uint8_t[size]);
            std::memcpy(whole.get(), head, headSize);
            if (!ReadExactly(file, whole.get() + headSize, size - headSize)) {
                loaded.result = FMOD_ERR_FILE_BAD;
                return loaded;
            }
            all = whole.get();
        }
        file.Close();
        SoundDecodeResult decoded = DecodeSound(all, size);
        loaded.result = ResultForWavError(decoded.error);
        if (loaded.result == FMOD_OK) {
            loaded.data = std::make_shared<const SoundData>(std::move(decoded.data));
        }
    } catch (const std::bad_alloc&) {
        loaded.result = FMOD_ERR_MEMORY;
        loaded.data.reset();
    }
    return loaded;
}

}  // namespace simaudio
