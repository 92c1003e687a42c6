#include "audio/sound_data.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include "audio/bit_cast.h"

#include "audio/sample_convert.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define RUSKELT_SOUND_SSE2 1
#else
#define RUSKELT_SOUND_SSE2 0
#endif

namespace simaudio {
namespace {

constexpr uint32_t kExponentMask = 0x7F800000u;
// The file's float bytes are the machine's floats (x86, WebAssembly).
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

bool Finite(float v) { return (BitCast<uint32_t>(v) & kExponentMask) != kExponentMask; }

// One sample as float, exactly as DecodeWav converts it.
using sample::Float32;
using sample::Float64;
using sample::Pcm16;
using sample::Pcm24;
using sample::Pcm32;
using sample::Pcm8;

// The mean of a frame's channels when their float sum overflowed (two huge
// finite samples): taken in double, where it cannot, so the fold stays finite.
template <typename Value>
float WideMean(int channels, Value value) {
    double sum = 0.0;
    for (int c = 0; c < channels; ++c) sum += static_cast<double>(value(c));
    return static_cast<float>(sum / channels);
}

// The mixer's layout from any source, frames [from, to), one at a time: the
// samples of a mono source, the front pair of a 2+ channel one, and for three
// or more channels the fold (a pair's fold is left to MonoFold). `read`
// converts one sample; float sources also drop non-finite samples to 0 and
// count them.
template <bool CheckFinite, typename Read>
void Fill(const WavLayout& l, SoundData& d, std::size_t from, std::size_t frames, Read read) {
    const std::size_t bytes = static_cast<std::size_t>(l.bits / 8);
    const std::size_t align = static_cast<std::size_t>(l.blockAlign);
    const int channels = l.channels;
    float* mono = d.mono.data();  // null for a pair
    uint64_t dropped = 0;
    const auto sample = [&](const uint8_t* p) {
        float v = read(p);
        if (CheckFinite && !Finite(v)) {
            v = 0.0f;
            ++dropped;
        }
        return v;
    };
    if (channels == 1) {
        for (std::size_t i = from; i < frames; ++i) mono[i] = sample(l.samples + i * align);
    } else if (channels == 2) {
        float* stereo = d.stereo.data();
        for (std::size_t i = from; i < frames; ++i) {
            const uint8_t* frame = l.samples + i * align;
            stereo[2 * i] = sample(frame);
            stereo[2 * i + 1] = sample(frame + bytes);
        }
    } else {
        float* stereo = d.stereo.data();
        const float scale = 1.0f / static_cast<float>(channels);
        for (std::size_t i = from; i < frames; ++i) {
            const uint8_t* frame = l.samples + i * align;
            const float left = sample(frame);
            const float right = sample(frame + bytes);
            float sum = 0.0f;
            sum += left;
            sum += right;
            for (int c = 2; c < channels; ++c) sum += sample(frame + static_cast<std::size_t>(c) * bytes);
            stereo[2 * i] = left;
            stereo[2 * i + 1] = right;
            mono[i] = sum * scale;
            if (CheckFinite && !Finite(mono[i])) {
                mono[i] = WideMean(channels, [&](int c) {
                    const float v = read(frame + static_cast<std::size_t>(c) * bytes);
                    return Finite(v) ? v : 0.0f;
                });
            }
        }
    }
    d.nonFiniteSamples += dropped;
}

#if RUSKELT_SOUND_SSE2
// 16-bit: eight samples to a register, widened, converted and scaled. Returns
// the frames done; the caller finishes the rest one by one.
std::size_t Fill16(const WavLayout& l, SoundData& d) {
    const std::size_t frames = static_cast<std::size_t>(l.frames);
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    const uint8_t* src = l.samples;
    float* mono = d.mono.data();
    std::size_t i = 0;
    if (l.channels == 1) {
        for (; i + 8 <= frames; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
            const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
            _mm_storeu_ps(mono + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
            _mm_storeu_ps(mono + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
        }
    } else if (l.channels == 2) {
        float* stereo = d.stereo.data();
        for (; i + 4 <= frames; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
            const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
            _mm_storeu_ps(stereo + 2 * i, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
            _mm_storeu_ps(stereo + 2 * i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
        }
    }
    return i;
}

// Four-sample vectors into the layout, mono or a pair, as they come.
// `load(k)` gives samples k .. k+3.
template <typename Load>
std::size_t FillVectors(const WavLayout& l, SoundData& d, Load load) {
    const std::size_t frames = static_cast<std::size_t>(l.frames);
    if (l.channels > 2) return 0;
    const std::size_t channels = static_cast<std::size_t>(l.channels);
    float* out = channels == 1 ? d.mono.data() : d.stereo.data();
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        for (std::size_t k = channels * i; k < channels * (i + 4); k += 4) _mm_storeu_ps(out + k, load(k));
    }
    return i;
}

// 24-bit: four samples from three little-endian words, each sample's three
// bytes moved to the top of an int32 as the scalar conversion does.
std::size_t Fill24(const WavLayout& l, SoundData& d) {
    const uint8_t* src = l.samples;
    const __m128 scale = _mm_set1_ps(1.0f / 2147483648.0f);
    return FillVectors(l, d, [src, scale](std::size_t k) {
        uint32_t w[3];
        std::memcpy(w, src + 3 * k, sizeof w);
        const uint32_t s0 = w[0] << 8;
        const uint32_t s1 = ((w[0] >> 16) & 0xFF00u) | (w[1] << 16);
        const uint32_t s2 = ((w[1] >> 8) & 0xFFFF00u) | (w[2] << 24);
        const uint32_t s3 = w[2] & 0xFFFFFF00u;
        const __m128i v =
            _mm_set_epi32(static_cast<int>(s3), static_cast<int>(s2), static_cast<int>(s1), static_cast<int>(s0));
        return _mm_mul_ps(_mm_cvtepi32_ps(v), scale);
    });
}

// 32-bit float: a copy, mono or a pair, checked a block at a time; only a
// block holding a non-finite sample is gone over again to drop it. Non-finite
// samples are rare, so the check costs an OR per vector.
__m128i NonFiniteLanes(__m128 v) {
    const __m128i mask = _mm_set1_epi32(static_cast<int>(kExponentMask));
    return _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), mask), mask);
}

std::size_t FillFloat(const WavLayout& l, SoundData& d) {
    constexpr std::size_t kBlock = 64;  // frames
    const std::size_t frames = static_cast<std::size_t>(l.frames);
    if (l.channels > 2) return 0;
    const std::size_t channels = static_cast<std::size_t>(l.channels);
    const uint8_t* src = l.samples;
    const auto load = [src](std::size_t k) {
        return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * k)));
    };
    float* out = channels == 1 ? d.mono.data() : d.stereo.data();
    std::size_t i = 0;
    for (; i + kBlock <= frames; i += kBlock) {
        __m128i bad = _mm_setzero_si128();
        for (std::size_t k = channels * i; k < channels * (i + kBlock); k += 4) {
            const __m128 v = load(k);
            bad = _mm_or_si128(bad, NonFiniteLanes(v));
            _mm_storeu_ps(out + k, v);
        }
        if (_mm_movemask_epi8(bad) == 0) continue;
        // The rare block with NaN or infinities: once more, a frame at a time.
        Fill<true>(l, d, i, i + kBlock, Float32{});
    }
    return i;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define RUSKELT_SOUND_AVX2 1
#include <immintrin.h>

// The same with eight floats to a register, for processors that have AVX2
// (chosen at run time: the build itself assumes only SSE2).
__attribute__((target("avx2"))) std::size_t FillFloatAvx2(const WavLayout& l, SoundData& d) {
    constexpr std::size_t kBlock = 64;  // frames
    const std::size_t frames = static_cast<std::size_t>(l.frames);
    if (l.channels > 2) return 0;
    const std::size_t channels = static_cast<std::size_t>(l.channels);
    const uint8_t* src = l.samples;
    const auto load = [src](std::size_t k) __attribute__((target("avx2"))) {
        return _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * k)));
    };
    const __m256i exponent = _mm256_set1_epi32(static_cast<int>(kExponentMask));
    const auto nonFinite = [exponent](__m256 v) __attribute__((target("avx2"))) {
        return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_castps_si256(v), exponent), exponent);
    };
    float* out = channels == 1 ? d.mono.data() : d.stereo.data();
    // The stores start on a 32-byte boundary (the allocator gives 16): an
    // unaligned 32-byte store that splits a cache line costs more than the
    // check. The few frames before it are done one by one.
    std::size_t i = 0;
    while (i < 8 && i < frames && reinterpret_cast<std::uintptr_t>(out + channels * i) % 32 != 0) ++i;
    if (i == 8 || i == frames) i = 0;
    Fill<true>(l, d, 0, i, Float32{});
    for (; i + kBlock <= frames; i += kBlock) {
        __m256i bad = _mm256_setzero_si256();
        for (std::size_t k = channels * i; k < channels * (i + kBlock); k += 8) {
            const __m256 v = load(k);
            bad = _mm256_or_si256(bad, nonFinite(v));
            _mm256_storeu_ps(out + k, v);
        }
        if (_mm256_testz_si256(bad, bad)) continue;
        Fill<true>(l, d, i, i + kBlock, Float32{});
    }
    return i;
}

std::atomic<bool> g_allowAvx2{true};

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have && g_allowAvx2.load(std::memory_order_relaxed);
}
#else
#define RUSKELT_SOUND_AVX2 0
#endif
#endif

void Guard(SoundData& d) {
    const std::size_t frames = static_cast<std::size_t>(d.frames);
    if (!d.mono.empty()) d.mono[frames] = d.mono[0];
    if (!d.stereo.empty()) {
        d.stereo[2 * frames] = d.stereo[0];
        d.stereo[2 * frames + 1] = d.stereo[1];
    }
}

}  // namespace

void AllowWideVectors(bool allowed) {
#if defined(RUSKELT_SOUND_AVX2) && RUSKELT_SOUND_AVX2
    g_allowAvx2.store(allowed, std::memory_order_relaxed);
#else
    (void)allowed;
#endif
}

const SampleBuffer& SoundData::MonoFold() const {
    if (!mono.empty() || frames == 0 || channels != 2 || stereo.empty()) return mono;
    const auto n = static_cast<std::size_t>(frames);
    try {
        mono.resize(n + 1);
    } catch (const std::bad_alloc&) {
        return mono;  // empty: the caller plays the pair instead
    }
    // (0 + left + right) * 0.5, as the fold of more channels sums, so that
    // -0 + -0 folds to +0; a frame whose float sum overflows (two huge finite
    // samples) is taken in double. The pair is already free of NaN and inf.
    const float* in = stereo.data();
    float* out = mono.data();
    std::size_t i = 0;
#if RUSKELT_SOUND_SSE2
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 zero = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(in + 2 * i);
        const __m128 b = _mm_loadu_ps(in + 2 * i + 4);
        const __m128 left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 fold = _mm_mul_ps(_mm_add_ps(_mm_add_ps(zero, left), right), half);
        _mm_storeu_ps(out + i, fold);
        if (_mm_movemask_epi8(NonFiniteLanes(fold)) != 0) {
            for (std::size_t k = i; k < i + 4; ++k) {
                if (!Finite(out[k]))
                    out[k] = WideMean(2, [&](int c) { return in[2 * k + static_cast<std::size_t>(c)]; });
            }
        }
    }
#endif
    for (; i < n; ++i) {
        float sum = 0.0f;
        sum += in[2 * i];
        sum += in[2 * i + 1];
        out[i] = sum * 0.5f;
        if (!Finite(out[i])) out[i] = WideMean(2, [&](int c) { return in[2 * i + static_cast<std::size_t>(c)]; });
    }
    out[n] = out[0];
    return mono;
}

SoundData PrepareSoundData(const DecodedAudio& audio) {
    SoundData data;
    data.channels = audio.channels;
    data.sampleRate = audio.sampleRate;
    data.frames = audio.frames;
    if (audio.frames == 0 || audio.channels <= 0) return data;

    const auto frames = static_cast<std::size_t>(audio.frames);
    const auto channels = static_cast<std::size_t>(audio.channels);
    const float* in = audio.samples.data();
    const auto clean = [&data](float v) {
        if (Finite(v)) return v;
        ++data.nonFiniteSamples;
        return 0.0f;
    };
    if (channels == 1) {
        data.mono.resize(frames + 1);
        for (std::size_t i = 0; i < frames; ++i) data.mono[i] = clean(in[i]);
    } else if (channels == 2) {
        data.stereo.resize((frames + 1) * 2);
        for (std::size_t i = 0; i < 2 * frames; ++i) data.stereo[i] = clean(in[i]);
    } else {
        data.mono.resize(frames + 1);
        const float scale = 1.0f / static_cast<float>(channels);
        data.stereo.resize((frames + 1) * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            const float* frame = in + i * channels;
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c) {
                const float v = clean(frame[c]);
                sum += v;
                if (c < 2) data.stereo[2 * i + c] = v;
            }
            data.mono[i] = sum * scale;
            if (!Finite(data.mono[i])) {
                data.mono[i] =
                    WideMean(static_cast<int>(channels), [frame](int c) { return Finite(frame[c]) ? frame[c] : 0.0f; });
            }
        }
    }
    Guard(data);
    return data;
}

bool ReadableInPlace(const WavLayout& l) {
    return kLittleEndian && l.isFloat && l.bits == 32 && l.channels >= 1 && l.channels <= 2 && l.frames > 0;
}

SoundData SoundForInPlace(const WavLayout& l) {
    SoundData d;
    d.channels = l.channels;
    d.sampleRate = l.sampleRate;
    d.frames = l.frames;
    const auto frames = static_cast<std::size_t>(l.frames);
    if (l.channels == 1) {
        d.mono.resize(frames + 1);
    } else {
        d.stereo.resize((frames + 1) * 2);
    }
    return d;
}

float* InPlaceSamples(SoundData& d) { return d.channels == 1 ? d.mono.data() : d.stereo.data(); }

namespace {

#if RUSKELT_SOUND_SSE2
// Whether [p, p + kCheckBlock) holds a NaN or an infinity: v - v is 0 for a
// finite v and NaN otherwise, and a NaN stays in a sum: two operations per
// vector, over four sums at once.
constexpr std::size_t kCheckBlock = 256;

bool BlockNonFinite(const float* p) {
    __m128 a = _mm_setzero_ps(), b = a, c = a, d = a;
    for (std::size_t k = 0; k < kCheckBlock; k += 16) {
        const __m128 v0 = _mm_loadu_ps(p + k), v1 = _mm_loadu_ps(p + k + 4);
        const __m128 v2 = _mm_loadu_ps(p + k + 8), v3 = _mm_loadu_ps(p + k + 12);
        a = _mm_add_ps(a, _mm_sub_ps(v0, v0));
        b = _mm_add_ps(b, _mm_sub_ps(v1, v1));
        c = _mm_add_ps(c, _mm_sub_ps(v2, v2));
        d = _mm_add_ps(d, _mm_sub_ps(v3, v3));
    }
    const __m128 sum = _mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d));
    return _mm_movemask_ps(_mm_cmpunord_ps(sum, sum)) != 0;
}

#if RUSKELT_SOUND_AVX2
__attribute__((target("avx2"))) bool BlockNonFiniteAvx2(const float* p) {
    __m256 a = _mm256_setzero_ps(), b = a, c = a, d = a;
    for (std::size_t k = 0; k < kCheckBlock; k += 32) {
        const __m256 v0 = _mm256_loadu_ps(p + k), v1 = _mm256_loadu_ps(p + k + 8);
        const __m256 v2 = _mm256_loadu_ps(p + k + 16), v3 = _mm256_loadu_ps(p + k + 24);
        a = _mm256_add_ps(a, _mm256_sub_ps(v0, v0));
        b = _mm256_add_ps(b, _mm256_sub_ps(v1, v1));
        c = _mm256_add_ps(c, _mm256_sub_ps(v2, v2));
        d = _mm256_add_ps(d, _mm256_sub_ps(v3, v3));
    }
    const __m256 sum = _mm256_add_ps(_mm256_add_ps(a, b), _mm256_add_ps(c, d));
    return _mm256_movemask_ps(_mm256_cmp_ps(sum, sum, _CMP_UNORD_Q)) != 0;
}
#endif
#endif

}  // namespace

uint64_t DropNonFinite(float* samples, std::size_t n) {
    uint64_t dropped = 0;
    const auto clean = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (!Finite(samples[i])) {
                samples[i] = 0.0f;
                ++dropped;
            }
        }
    };
    std::size_t i = 0;
#if RUSKELT_SOUND_SSE2
    // Checked a block at a time; only a block holding a non-finite sample is
    // gone over again.
#if RUSKELT_SOUND_AVX2
    const bool wide = HaveAvx2();
#else
    const bool wide = false;
#endif
    for (; i + kCheckBlock <= n; i += kCheckBlock) {
#if RUSKELT_SOUND_AVX2
        const bool bad = wide ? BlockNonFiniteAvx2(samples + i) : BlockNonFinite(samples + i);
#else
        const bool bad = BlockNonFinite(samples + i);
#endif
        if (bad) clean(i, i + kCheckBlock);
    }
    (void)wide;
#endif
    clean(i, n);
    return dropped;
}

void FinishInPlace(SoundData& d, uint64_t dropped) {
    d.nonFiniteSamples += dropped;
    Guard(d);
}

SoundDecodeResult DecodeSound(const uint8_t* bytes, std::size_t size, uint64_t maxSamples) {
    SoundDecodeResult result;
    WavLayout l;
    result.error = ParseWav(bytes, size, maxSamples, l);
    if (result.error != WavError::None) return result;
    SoundData& d = result.data;
    d.channels = l.channels;
    d.sampleRate = l.sampleRate;
    d.frames = l.frames;
    if (l.frames == 0) return result;

    const auto frames = static_cast<std::size_t>(l.frames);
    try {
        if (l.channels != 2) d.mono.resize(frames + 1);
        if (l.channels > 1) d.stereo.resize((frames + 1) * 2);
    } catch (const std::bad_alloc&) {
        result.error = WavError::TooLarge;
        result.data = SoundData{};
        return result;
    }

    std::size_t done = 0;
    if (l.isFloat) {
        if (l.bits == 32) {
#if RUSKELT_SOUND_SSE2
#if RUSKELT_SOUND_AVX2
            done = HaveAvx2() ? FillFloatAvx2(l, d) : FillFloat(l, d);
#else
            done = FillFloat(l, d);
#endif
#endif
            Fill<true>(l, d, done, frames, Float32{});
        } else {
            Fill<true>(l, d, 0, frames, Float64{});
        }
    } else {
        switch (l.bits) {
            case 8: Fill<false>(l, d, 0, frames, Pcm8{}); break;
            case 16:
#if RUSKELT_SOUND_SSE2
                done = Fill16(l, d);
#endif
                Fill<false>(l, d, done, frames, Pcm16{});
                break;
            case 24:
#if RUSKELT_SOUND_SSE2
                done = Fill24(l, d);
#endif
                Fill<false>(l, d, done, frames, Pcm24{});
                break;
            default: Fill<false>(l, d, 0, frames, Pcm32{}); break;
        }
    }
    Guard(d);
    return result;
}

}  // namespace simaudio
