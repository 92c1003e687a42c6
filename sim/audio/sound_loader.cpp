#include "audio/sound_loader.h"

#include "host/input_file.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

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
        std::string bytes;
        if (!file.ReadAll(kMaxSoundFileBytes, bytes)) {
            loaded.result = file.exceeded() ? FMOD_ERR_MEMORY : FMOD_ERR_FILE_BAD;
            return loaded;
        }
        file.Close();
        SoundDecodeResult decoded = DecodeSound(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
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
