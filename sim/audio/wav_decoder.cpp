#include "audio/wav_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/sample_convert.h"

namespace simaudio {
namespace {

constexpr int kMaxChannels = 8;
constexpr uint32_t kMaxRate = 384000;

constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagExtensible = 0xFFFE;

// An extensible sub-format GUID is the old format tag in its first two bytes
// followed by this fixed tail (KSDATAFORMAT_SUBTYPE_*).
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

using sample::Le16;
using sample::Le32;

bool IdIs(const uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

struct Format {
    bool isFloat = false;
    int channels = 0;
    int rate = 0;
    int blockAlign = 0;
    int bits = 0;
    int validBits = 0;
};

// Checks the fmt chunk body (size bytes, all inside the file).
WavError ParseFormat(const uint8_t* p, uint32_t size, Format& out) {
    if (size < 16) return WavError::BadChunkSize;
    uint16_t tag = Le16(p);
    const uint16_t channels = Le16(p + 2);
    const uint32_t rate = Le32(p + 4);
    // p + 8 holds the byte rate, which many writers get wrong; nothing needs it.
    const uint16_t blockAlign = Le16(p + 12);
    const uint16_t bits = Le16(p + 14);
    uint16_t validBits = 0;

    if (tag == kTagExtensible) {
        // cbSize, valid bits, channel mask and the 16-byte sub-format GUID.
        if (size < 40 || Le16(p + 16) < 22) return WavError::BadChunkSize;
        validBits = Le16(p + 18);
        if (std::memcmp(p + 26, kGuidTail, sizeof kGuidTail) != 0) return WavError::UnsupportedCodec;
        tag = Le16(p + 24);
    }
    if (tag != kTagPcm && tag != kTagFloat) return WavError::UnsupportedCodec;
    if (channels == 0 || channels > kMaxChannels) return WavError::BadChannels;
    if (rate == 0 || rate > kMaxRate) return WavError::BadRate;

    const bool isFloat = tag == kTagFloat;
    const bool bitsOk = isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!bitsOk) return WavError::BadBits;
    // Fewer valid bits sit left-justified in the container, so scaling by the
    // container's range is right either way; 0 means "all of them".
    if (validBits == 0 || isFloat) validBits = bits;
    if (validBits > bits) return WavError::BadBits;
    if (blockAlign != channels * (bits / 8)) return WavError::BadBlockAlign;

    out.isFloat = isFloat;
    out.channels = channels;
    out.rate = static_cast<int>(rate);
    out.blockAlign = blockAlign;
    out.bits = bits;
    out.validBits = validBits;
    return WavError::None;
}

// Every sample through its format's one conversion (sample_convert.h).
void Convert(bool isFloat, int bits, const uint8_t* src, size_t count, float* dst) {
    sample::WithReader(isFloat, bits, [&](auto read) {
        constexpr size_t kBytes = decltype(read)::kBytes;
        for (size_t i = 0; i < count; ++i) dst[i] = read(src + kBytes * i);
    });
}

DecodeResult Fail(WavError error) {
    DecodeResult r;
    r.error = error;
    return r;
}

}  // namespace

DecodeResult DecodeWav(const uint8_t* data, size_t size) { return DecodeWav(data, size, kMaxDecodedSamples); }

namespace {

// ParseWav's checks over the first `inMemory` bytes of a file of `size`
// bytes. Sets needMore (and returns None) when a byte it must read lies past
// them; the data chunk's payload is never read.
WavError Walk(const uint8_t* data, uint64_t inMemory, uint64_t size, uint64_t maxSamples, WavLayout& layout,
              uint64_t& dataStart, bool& needMore) {
    needMore = false;
    const auto missing = [&](uint64_t end) { return end > inMemory && (needMore = true); };
    if (size == 0) return WavError::Empty;
    if (missing(std::min<uint64_t>(size, 12))) return WavError::None;
    if (data == nullptr) return WavError::Empty;
    if (size < 4) return std::memcmp(data, "RIFF", size) == 0 ? WavError::Truncated : WavError::NotRiff;
    if (!IdIs(data, "RIFF")) return WavError::NotRiff;
    if (size < 12) return WavError::Truncated;
    if (!IdIs(data + 8, "WAVE")) return WavError::NotWave;

    // The RIFF size field (data + 4) is not trusted: writers often leave it 0,
    // 0xFFFFFFFF or stale. Chunks are walked to the end of the buffer instead,
    // and the walk stops as soon as both fmt and data are known, so whatever
    // follows them (tags, padding, junk) does not matter.
    Format format;
    bool haveFormat = false;
    bool haveData = false;
    uint64_t dataBytes = 0;
    uint64_t pos = 12;
    while (!(haveFormat && haveData) && pos < size) {
        if (size - pos < 8) return WavError::Truncated;
        if (missing(pos + 8)) return WavError::None;
        const uint8_t* header = data + pos;
        const uint32_t chunkSize = Le32(header + 4);
        const uint64_t payload = pos + 8;
        const uint64_t available = size - payload;
        if (IdIs(header, "fmt ")) {
            if (!haveFormat) {
                if (chunkSize > available) return WavError::Truncated;
                if (missing(payload + chunkSize)) return WavError::None;
                const WavError e = ParseFormat(data + payload, chunkSize, format);
                if (e != WavError::None) return e;
                haveFormat = true;
            }
        } else if (IdIs(header, "data")) {
            if (!haveData) {
                // A data chunk longer than the file is cut to what is there.
                dataStart = payload;
                dataBytes = std::min<uint64_t>(chunkSize, available);
                haveData = true;
            }
        } else if (chunkSize > available) {
            return WavError::BadChunkSize;
        }
        // Odd-sized chunks are followed by a pad byte; one missing at the very end is fine.
        pos = payload + chunkSize + (chunkSize & 1u);
    }
    if (!haveFormat) return WavError::NoFormat;
    if (!haveData) return WavError::NoData;

    // Whole frames only: a trailing partial frame is dropped.
    const uint64_t frames = dataBytes / static_cast<uint64_t>(format.blockAlign);
    const uint64_t count = frames * static_cast<uint64_t>(format.channels);
    if (count > maxSamples || count > kMaxDecodedSamples) return WavError::TooLarge;

    layout.isFloat = format.isFloat;
    layout.channels = format.channels;
    layout.sampleRate = format.rate;
    layout.bits = format.bits;
    layout.validBits = format.validBits;
    layout.blockAlign = format.blockAlign;
    layout.frames = frames;
    layout.samples = nullptr;
    return WavError::None;
}

}  // namespace

WavError ParseWav(const uint8_t* data, size_t size, uint64_t maxSamples, WavLayout& layout) {
    uint64_t dataStart = 0;
    bool needMore = false;
    const WavError error = Walk(data, size, size, maxSamples, layout, dataStart, needMore);
    if (error == WavError::None) layout.samples = data + dataStart;
    return error;
}

bool ParseWavHead(const uint8_t* head, size_t headSize, uint64_t fileSize, uint64_t maxSamples, WavLayout& layout,
                  uint64_t& dataOffset, WavError& error) {
    bool needMore = false;
    dataOffset = 0;
    error = Walk(head, headSize, fileSize, maxSamples, layout, dataOffset, needMore);
    return !needMore;
}

DecodeResult DecodeWav(const uint8_t* data, size_t size, uint64_t maxSamples) {
    WavLayout layout;
    const WavError error = ParseWav(data, size, maxSamples, layout);
    if (error != WavError::None) return Fail(error);
    const uint64_t count = layout.frames * static_cast<uint64_t>(layout.channels);

    DecodeResult result;
    DecodedAudio& audio = result.audio;
    try {
        audio.samples.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return Fail(WavError::TooLarge);
    }
    Convert(layout.isFloat, layout.bits, layout.samples, static_cast<size_t>(count), audio.samples.data());
    if (layout.isFloat) {
        for (const float v : audio.samples) audio.nonFiniteSamples += std::isfinite(v) ? 0 : 1;
    }
    audio.channels = layout.channels;
    audio.sampleRate = layout.sampleRate;
    audio.frames = layout.frames;
    audio.sourceBits = layout.bits;
    audio.validBits = layout.validBits;
    audio.sourceFloat = layout.isFloat;
    result.error = WavError::None;
    return result;
}

const char* WavErrorName(WavError error) {
    switch (error) {
        case WavError::None: return "None";
        case WavError::Empty: return "Empty";
        case WavError::NotRiff: return "NotRiff";
        case WavError::NotWave: return "NotWave";
        case WavError::Truncated: return "Truncated";
        case WavError::NoFormat: return "NoFormat";
        case WavError::NoData: return "NoData";
        case WavError::BadChunkSize: return "BadChunkSize";
        case WavError::UnsupportedCodec: return "UnsupportedCodec";
        case WavError::BadChannels: return "BadChannels";
        case WavError::BadRate: return "BadRate";
        case WavError::BadBlockAlign: return "BadBlockAlign";
        case WavError::BadBits: return "BadBits";
        case WavError::TooLarge: return "TooLarge";
    }
    return "Unknown";
}

}  // namespace simaudio
