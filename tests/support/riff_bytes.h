// Little-endian byte writers for hand-built RIFF files, shared by the WAV
// decoder's tests and its fuzz seed writer. Small enough to live inline.
#pragma once

#include <cstdint>
#include <vector>

namespace rtest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

inline void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

// The tail of the sub-format GUID of WAVE_FORMAT_EXTENSIBLE (after its tag).
inline constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A chunk with its size taken from the body (or forced), and its pad byte.
inline Bytes Chunk(const char* id, const Bytes& body, int64_t forcedSize = -1, bool pad = true) {
    Bytes b;
    PutId(b, id);
    Put32(b, forcedSize >= 0 ? static_cast<uint32_t>(forcedSize) : static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && (body.size() & 1)) b.push_back(0);
    return b;
}

// "RIFF", a size (the real one unless forced) and the form, then the chunks.
inline Bytes Riff(const Bytes& chunks, int64_t forcedSize = -1, const char* form = "WAVE") {
    Bytes b;
    PutId(b, "RIFF");
    Put32(b, forcedSize >= 0 ? static_cast<uint32_t>(forcedSize) : static_cast<uint32_t>(chunks.size() + 4));
    PutId(b, form);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

}  // namespace rtest
