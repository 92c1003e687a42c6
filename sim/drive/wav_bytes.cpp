/*
 * Builds complete WAV headers in memory for a frame count known beforehand. Each builder lays its
 * chunks down in file order through a cursor that advances past every field. The cursor checks no
 * bounds, so the fields must add up to exactly the array's size.
 */
#include "drive/wav_bytes.h"

#include <cstring>

namespace simdrive {
namespace {

class HeaderOut {
public:
    explicit HeaderOut(uint8_t* at) : at_(at) {}
    void Tag(const char (&four)[5]) { Bytes(four, 4); }
    void U16(uint32_t v) { Le(v, 2); }
    // Keeps the low 32 bits only, so a size must stay below 4 GiB to be stored whole.
    void U32(uint64_t v) { Le(v, 4); }
    void Bytes(const void* p, std::size_t n) {
        std::memcpy(at_, p, n);
        at_ += n;
    }
    void Zeros(std::size_t n) {
        std::memset(at_, 0, n);
        at_ += n;
    }

private:
    void Le(uint64_t v, int bytes) {
        // Low byte first whatever the host's byte order: 48000 (0xBB80) becomes 80 BB 00 00.
        for (int i = 0; i < bytes; ++i) *at_++ = static_cast<uint8_t>(v >> (8 * i));
    }
    uint8_t* at_;
};

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT.
constexpr uint8_t kFloatSubformat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

std::array<uint8_t, kPcm16HeaderBytes> Pcm16WavHeader(int sampleRate, int channels, uint64_t frames) {
    std::array<uint8_t, kPcm16HeaderBytes> h{};
    const uint64_t data = frames * static_cast<uint64_t>(channels) * 2;
    HeaderOut out(h.data());
    out.Tag("RIFF");
    // The RIFF size leaves out its own tag and size field: 100 mono frames give 200 data bytes and
    // 236 here.
    out.U32(data + kPcm16HeaderBytes - 8);
    out.Tag("WAVE");
    out.Tag("fmt ");
    out.U32(16);
    out.U16(1);  // PCM
    out.U16(static_cast<uint32_t>(channels));
    out.U32(static_cast<uint64_t>(sampleRate));
    out.U32(static_cast<uint64_t>(sampleRate) * static_cast<uint64_t>(channels) * 2);
    out.U16(static_cast<uint32_t>(channels) * 2);
    out.U16(16);
    out.Tag("data");
    out.U32(data);
    return h;
}

// The 112 bytes are 12 for RIFF and WAVE, 48 for fmt, 12 for fact, 32 for padding and 8 for the
// data chunk's head.
std::array<uint8_t, kFloatStereoHeaderBytes> FloatStereoWavHeader(int sampleRate, uint64_t frames) {
    std::array<uint8_t, kFloatStereoHeaderBytes> h{};
    const uint64_t data = frames * 8;
    HeaderOut out(h.data());
    out.Tag("RIFF");
    out.U32(data + kFloatStereoHeaderBytes - 8);
    out.Tag("WAVE");
    out.Tag("fmt ");
    // 16 basic bytes, 2 for the extension size and 22 of extension.
    out.U32(40);
    out.U16(0xFFFE);  // extensible
    out.U16(2);
    out.U32(static_cast<uint64_t>(sampleRate));
    out.U32(static_cast<uint64_t>(sampleRate) * 8);
    out.U16(8);
    out.U16(32);
    out.U16(22);  // extension size
    out.U16(32);  // valid bits
    out.U32(3);   // front left, front right
    out.Bytes(kFloatSubformat, sizeof kFloatSubformat);
    out.Tag("fact");
    out.U32(4);
    // Counts stereo frames, not single samples.
    out.U32(frames);
    // libsndfile keeps room for a peak chunk (left out: it carries a time
    // stamp) and fills it with padding.
    out.Tag("PAD ");
    out.U32(24);
    out.Zeros(24);
    out.Tag("data");
    out.U32(data);
    return h;
}

}  // namespace simdrive
