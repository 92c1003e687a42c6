#include "audio/sound_loader.h"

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
    std::error_code error;
    if (std::filesystem::is_directory(disk, error)) {
        loaded.result = FMOD_ERR_FILE_NOTFOUND;
        return loaded;
    }
    std::FILE* file = std::fopen(disk.c_str(), "rb");
    if (file == nullptr) {
        loaded.result = FMOD_ERR_FILE_NOTFOUND;
        return loaded;
    }
    try {
        // The whole file, read into a buffer that is not zero-filled first.
        const long long size = std::fseek(file, 0, SEEK_END) == 0 ? static_cast<long long>(std::ftell(file)) : -1;
        if (size < 0 || static_cast<unsigned long long>(size) > SIZE_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
            std::fclose(file);
            loaded.result = size < 0 ? FMOD_ERR_FILE_BAD : FMOD_ERR_MEMORY;
            return loaded;
        }
        const std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(size) + 1]);
        const size_t got = std::fread(bytes.get(), 1, static_cast<size_t>(size), file);
        std::fclose(file);
        file = nullptr;
        if (got != static_cast<size_t>(size)) {
            loaded.result = FMOD_ERR_FILE_BAD;
            return loaded;
        }
        SoundDecodeResult decoded = DecodeSound(bytes.get(), got);
        loaded.result = ResultForWavError(decoded.error);
        if (loaded.result == FMOD_OK) {
            loaded.data = std::make_shared<const SoundData>(std::move(decoded.data));
        }
    } catch (const std::bad_alloc&) {
        if (file != nullptr) std::fclose(file);
        loaded.result = FMOD_ERR_MEMORY;
        loaded.data.reset();
    }
    return loaded;
}

}  // namespace simaudio
