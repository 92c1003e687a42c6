#include "audio/sound_loader.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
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
    std::error_code error;
    if (std::filesystem::is_directory(disk, error)) {
        loaded.result = FMOD_ERR_FILE_NOTFOUND;
        return loaded;
    }
    std::ifstream file(disk, std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        loaded.result = FMOD_ERR_FILE_NOTFOUND;
        return loaded;
    }
    try {
        const std::streamoff size = file.tellg();
        if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX) {
            loaded.result = size < 0 ? FMOD_ERR_FILE_BAD : FMOD_ERR_MEMORY;
            return loaded;
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        file.seekg(0);
        file.read(reinterpret_cast<char*>(bytes.data()), size);
        if (!file || file.gcount() != size) {
            loaded.result = FMOD_ERR_FILE_BAD;
            return loaded;
        }
        const DecodeResult decoded = DecodeWav(bytes.data(), bytes.size());
        bytes = {};
        loaded.result = ResultForWavError(decoded.error);
        if (loaded.result == FMOD_OK) loaded.data = std::make_shared<const SoundData>(PrepareSoundData(decoded.audio));
    } catch (const std::bad_alloc&) {
        loaded.result = FMOD_ERR_MEMORY;
        loaded.data.reset();
    }
    return loaded;
}

}  // namespace simaudio
