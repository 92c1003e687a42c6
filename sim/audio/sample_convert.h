// One WAV sample as float, for each sample format the decoder takes: the one
// place these conversions are written, shared by DecodeWav (wav_decoder.cpp)
// and the engine's DecodeSound (sound_data.cpp). Integer PCM is scaled as
// libsndfile's sf_readf_float scales it; every factor is a power of two, so
// each result is exact after the int -> float step. Vector paths beside these
// must give the very same floats.
#pragma once

#include <cstdint>
#include "audio/bit_cast.h"

namespace simaudio::sample {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t Le64(const uint8_t* p) {
    return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

// Each reads the sample at p; kBytes is its width in the file.
struct Pcm8 {
    static constexpr int kBytes = 1;
    float operator()(const uint8_t* p) const {
        return static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    }
};
struct Pcm16 {
    static constexpr int kBytes = 2;
    float operator()(const uint8_t* p) const {
        return static_cast<float>(static_cast<int16_t>(Le16(p))) * (1.0f / 32768.0f);
    }
};
struct Pcm24 {
    static constexpr int kBytes = 3;
    // The three bytes at the top of an int32, scaled by the int32 range.
    float operator()(const uint8_t* p) const {
        const uint32_t raw = (static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                             (static_cast<uint32_t>(p[2]) << 24);
        return static_cast<float>(static_cast<int32_t>(raw)) * (1.0f / 2147483648.0f);
    }
};
struct Pcm32 {
    static constexpr int kBytes = 4;
    float operator()(const uint8_t* p) const {
        return static_cast<float>(static_cast<int32_t>(Le32(p))) * (1.0f / 2147483648.0f);
    }
};
struct Float32 {
    static constexpr int kBytes = 4;
    float operator()(const uint8_t* p) const { return BitCast<float>(Le32(p)); }
};
struct Float64 {
    static constexpr int kBytes = 8;
    float operator()(const uint8_t* p) const { return static_cast<float>(BitCast<double>(Le64(p))); }
};

// Calls f(Read{}) with the reader of a format (bits 8, 16, 24 or 32 for PCM;
// 32 or 64 for float), as the parser has checked it.
template <typename F>
decltype(auto) WithReader(bool isFloat, int bits, F&& f) {
    if (isFloat) return bits == 32 ? f(Float32{}) : f(Float64{});
    switch (bits) {
        case 8: return f(Pcm8{});
        case 16: return f(Pcm16{});
        case 24: return f(Pcm24{});
        default: return f(Pcm32{});
    }
}

}  // namespace simaudio::sample
