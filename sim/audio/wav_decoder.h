// Decodes a RIFF WAVE file held in memory into interleaved float samples.
//
// Accepts integer PCM (8-bit unsigned, 16, 24 and 32-bit signed), IEEE float
// (32 and 64-bit), and WAVE_FORMAT_EXTENSIBLE with the PCM or IEEE float
// sub-format; 1 to 8 channels; 1 Hz to 384 kHz. Samples are converted to float
// the way libsndfile's sf_readf_float does, so both give identical values.
// Anything else is refused with an error and an empty result; the decoder
// never reads outside the given buffer and never allocates more than the file
// can justify. docs/wav-decoder.md lists the rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simaudio {

struct DecodedAudio {
    int channels = 0;
    int sampleRate = 0;
    uint64_t frames = 0;
    std::vector<float> samples;  // interleaved, frames * channels; integer formats lie in [-1, 1]
    int sourceBits = 0;          // bits per sample in the file's container (8, 16, 24, 32 or 64)
    int validBits = 0;           // meaningful bits per sample (extensible files may declare fewer)
    bool sourceFloat = false;    // the file holds IEEE float samples
    // NaN or infinite samples (as floats: a double beyond float's range counts).
    // DecodeWav keeps them as they stand, as libsndfile does; the engine's
    // DecodeSound (sound_data.h) drops them to 0.
    uint64_t nonFiniteSamples = 0;
};

enum class WavError {
    None,              // decoded
    Empty,             // zero-length input
    NotRiff,           // does not start with "RIFF"
    NotWave,           // a RIFF file whose form type is not "WAVE"
    Truncated,         // the file ends inside the RIFF header, a chunk header or the fmt chunk
    NoFormat,          // no "fmt " chunk
    NoData,            // no "data" chunk
    BadChunkSize,      // a chunk size that cannot be right (fmt too small, a chunk past the end)
    UnsupportedCodec,  // a format tag or extensible sub-format other than PCM or IEEE float
    BadChannels,       // 0 or more than 8 channels
    BadRate,           // 0 or more than 384000 Hz
    BadBlockAlign,     // block align is not channels * bytes per sample
    BadBits,           // a sample width the codec does not have, or valid bits above it
    TooLarge,          // more samples than the decoder will hold in memory
};

struct DecodeResult {
    WavError error = WavError::None;
    DecodedAudio audio;  // empty unless error == WavError::None
};

// The largest number of samples (frames * channels) DecodeWav returns: 1 GiB
// of floats, far beyond any engine sound and safe for a 32-bit address space.
inline constexpr uint64_t kMaxDecodedSamples = uint64_t{1} << 28;

// Reads only [data, data + size). Never throws.
DecodeResult DecodeWav(const uint8_t* data, size_t size);
// The same with a smaller sample limit (used by tests of the limit).
DecodeResult DecodeWav(const uint8_t* data, size_t size, uint64_t maxSamples);

// Where the samples of a checked file lie, for decoders into other layouts.
struct WavLayout {
    bool isFloat = false;
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;  // container bits per sample
    int validBits = 0;
    int blockAlign = 0;
    uint64_t frames = 0;               // whole frames only
    const uint8_t* samples = nullptr;  // frames * blockAlign bytes, inside the given buffer
};

// All of DecodeWav's checks and refusals, without converting a sample.
WavError ParseWav(const uint8_t* data, size_t size, uint64_t maxSamples, WavLayout& layout);

// The same from the first headSize bytes of a file of fileSize bytes, for a
// reader that fetches the samples itself: on success layout.samples is null
// and the samples start dataOffset bytes into the file. False (error and
// layout unset) when the chunks it must read lie past the head; then
// ParseWav over the whole file decides.
bool ParseWavHead(const uint8_t* head, size_t headSize, uint64_t fileSize, uint64_t maxSamples, WavLayout& layout,
                  uint64_t& dataOffset, WavError& error);

// A stable name for each error ("None", "Truncated", ...), for logs and tests.
const char* WavErrorName(WavError error);

}  // namespace simaudio
