#include "audio/sound_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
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

namespace {
// Enough for the chunks before the samples of common WAV files; others are
// read whole and then decoded.
constexpr std::size_t kHeadBytes = 16 * 1024;
// Float samples read at a time (4 MiB): fewer, larger reads are cheaper than
// checking each piece while it is still in the cache.
constexpr std::size_t kPieceSamples = 1024 * 1024;
}  // namespace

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
        const long long size = std::fseek(file, 0, SEEK_END) == 0 ? static_cast<long long>(std::ftell(file)) : -1;
        if (size < 0 || static_cast<unsigned long long>(size) > SIZE_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
            std::fclose(file);
            loaded.result = size < 0 ? FMOD_ERR_FILE_BAD : FMOD_ERR_MEMORY;
            return loaded;
        }
        // Large reads go straight into our buffers, not through the stream's.
        std::setvbuf(file, nullptr, _IONBF, 0);
        const auto read = [file](void* to, std::size_t n) { return std::fread(to, 1, n, file) == n; };
        const auto fileSize = static_cast<std::size_t>(size);

        // The head first: it tells where the samples are, and may be all of the file.
        const std::size_t headSize = std::min(fileSize, kHeadBytes);
        const std::unique_ptr<uint8_t[]> head(new uint8_t[headSize + 1]);
        if (!read(head.get(), headSize)) {
            std::fclose(file);
            loaded.result = FMOD_ERR_FILE_BAD;
            return loaded;
        }
        std::unique_ptr<uint8_t[]> whole;
        const uint8_t* bytes = head.get();
        WavLayout layout;
        uint64_t dataOffset = 0;
        WavError error = WavError::None;
        if (headSize < fileSize && ParseWavHead(head.get(), headSize, fileSize, kMaxDecodedSamples, layout,
                                                dataOffset, error)) {
            if (error != WavError::None) {
                std::fclose(file);
                loaded.result = ResultForWavError(error);
                return loaded;
            }
            if (ReadableInPlace(layout)) {
                // Float samples as the mixer keeps them: read straight into
                // the sound, as libsndfile reads them into its caller's
                // buffer, instead of into a copy of the file first.
                SoundData data = SoundForInPlace(layout);
                float* samples = InPlaceSamples(data);
                const std::size_t count = static_cast<std::size_t>(layout.frames) *
                                          static_cast<std::size_t>(layout.channels);
                // The samples already in the head, then the rest from the file.
                const std::size_t headSamples =
                    dataOffset < headSize ? (headSize - static_cast<std::size_t>(dataOffset)) / sizeof(float) : 0;
                const std::size_t inHead = std::min(count, headSamples);
                if (inHead > 0) std::memcpy(samples, head.get() + dataOffset, inHead * sizeof(float));
                bool ok = std::fseek(file, static_cast<long>(dataOffset + inHead * sizeof(float)), SEEK_SET) == 0;
                uint64_t dropped = DropNonFinite(samples, inHead);
                for (std::size_t done = inHead; ok && done < count;) {
                    const std::size_t n = std::min(count - done, kPieceSamples);
                    ok = read(samples + done, n * sizeof(float));
                    dropped += DropNonFinite(samples + done, n);
                    done += n;
                }
                std::fclose(file);
                file = nullptr;
                if (!ok) {
                    loaded.result = FMOD_ERR_FILE_BAD;
                    return loaded;
                }
                FinishInPlace(data, dropped);
                loaded.result = FMOD_OK;
                loaded.data = std::make_shared<const SoundData>(std::move(data));
                return loaded;
            }
        }
        if (headSize < fileSize) {
            // The whole file, read into a buffer that is not zero-filled first.
            whole.reset(new uint8_t[fileSize + 1]);
            std::memcpy(whole.get(), head.get(), headSize);
            if (!read(whole.get() + headSize, fileSize - headSize)) {
                std::fclose(file);
                loaded.result = FMOD_ERR_FILE_BAD;
                return loaded;
            }
            bytes = whole.get();
        }
        std::fclose(file);
        file = nullptr;
        SoundDecodeResult decoded = DecodeSound(bytes, fileSize);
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
