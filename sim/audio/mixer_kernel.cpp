#include "audio/mixer_kernel.h"

#include <emmintrin.h>

#include <cstddef>

namespace simaudio {

namespace {

inline uint32_t Low(uint64_t pos) { return static_cast<uint32_t>(pos); }

inline const float* At(const float* src, uint64_t pos, size_t width) {
    return src + static_cast<size_t>(pos >> 32) * width;
}

// The fraction as a float: its top 31 bits, as a signed integer, convert in
// one instruction. Fractions() does the same four at a time, with the same
// result, so a frame sounds the same in the four-frame loop or after it.
inline float Fraction(uint64_t pos) { return static_cast<float>(static_cast<int32_t>(Low(pos) >> 1)) * 0x1p-31f; }

inline __m128 Fractions(__m128i frac) {
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(frac, 1)), _mm_set1_ps(0x1p-31f));
}

// Two neighbouring mono samples, p[0] and p[1], in the low lanes; PairHigh
// puts the next two in the high lanes.
inline __m128 Pair(const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
inline __m128 PairHigh(__m128 low, const float* p) { return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(p)); }

// Lanes 2h and 2h + 1 of v, each twice: a frame's value for its left and
// right sides (pshufd leaves v as it is, so no copy is needed).
template <int h>
inline __m128 Spread(__m128 v) {
    constexpr int lo = 2 * h;
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(lo + 1, lo + 1, lo, lo)));
}

// The gains of four frames, left and right interleaved. Each lane moves by
// four deltas per turn, so the ramp costs one add per two frames and no add
// chains from one frame to the next.
struct Ramp4 {
    __m128 g01;  // frames 0 and 1 of the turn
    __m128 g23;  // frames 2 and 3
    __m128 d4;

    explicit Ramp4(const RunGains& g)
        : g01(_mm_setr_ps(g.left + g.deltaLeft, g.right + g.deltaRight, g.left + g.deltaLeft * 2.0f,
                          g.right + g.deltaRight * 2.0f)),
          g23(_mm_setr_ps(g.left + g.deltaLeft * 3.0f, g.right + g.deltaRight * 3.0f, g.left + g.deltaLeft * 4.0f,
                          g.right + g.deltaRight * 4.0f)),
          d4(_mm_setr_ps(g.deltaLeft * 4.0f, g.deltaRight * 4.0f, g.deltaLeft * 4.0f, g.deltaRight * 4.0f)) {}

    // Adds four interleaved frames, s01 (frames 0, 1) and s23 (frames 2, 3),
    // into out, and moves on to the next four.
    void Add(float* out, __m128 s01, __m128 s23) {
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(s01, g01)));
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(s23, g23)));
        g01 = _mm_add_ps(g01, d4);
        g23 = _mm_add_ps(g23, d4);
    }

    // The gains of the last frame added.
    void Store(RunGains& g) const {
        const __m128 last = _mm_sub_ps(g23, d4);
        g.left = _mm_cvtss_f32(_mm_shuffle_ps(last, last, _MM_SHUFFLE(2, 2, 2, 2)));
        g.right = _mm_cvtss_f32(_mm_shuffle_ps(last, last, _MM_SHUFFLE(3, 3, 3, 3)));
    }
};

// The fixed-point positions of a turn: the whole parts are stepped in 64
// bits, the four fractions in 32-bit lanes (the low halves of the same sums).
struct Positions4 {
    uint64_t pos;
    uint64_t step;
    uint64_t step2;
    uint64_t step3;
    uint64_t step4;
    __m128i frac;
    __m128i fracStep;

    Positions4(uint64_t start, uint64_t s)
        : pos(start),
          step(s),
          step2(2 * s),
          step3(3 * s),
          step4(4 * s),
          frac(_mm_setr_epi32(static_cast<int>(Low(start)), static_cast<int>(Low(start + s)),
                              static_cast<int>(Low(start + 2 * s)), static_cast<int>(Low(start + 3 * s)))),
          fracStep(_mm_set1_epi32(static_cast<int>(Low(4 * s)))) {}

    void Next() {
        pos += step4;
        frac = _mm_add_epi32(frac, fracStep);
    }
};

}  // namespace

void MixMonoRun(const float* src, uint64_t pos, uint64_t step, uint32_t count, float* out, RunGains& gains) {
    if (count >= 4) {
        Ramp4 ramp(gains);
        Positions4 p(pos, step);
        for (uint32_t turns = count / 4; turns > 0; --turns) {
            const __m128 x01 = PairHigh(Pair(At(src, p.pos, 1)), At(src, p.pos + p.step, 1));  // a0 b0 a1 b1
            const __m128 x23 = PairHigh(Pair(At(src, p.pos + p.step2, 1)), At(src, p.pos + p.step3, 1));
            const __m128 a = _mm_shuffle_ps(x01, x23, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 b = _mm_shuffle_ps(x01, x23, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 s = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), Fractions(p.frac)));
            ramp.Add(out, Spread<0>(s), Spread<1>(s));
            p.Next();
            out += 8;
        }
        ramp.Store(gains);
        pos = p.pos;
    }
    float gl = gains.left;
    float gr = gains.right;
    for (uint32_t n = count % 4; n > 0; --n) {
        const float* q = At(src, pos, 1);
        const float s = q[0] + (q[1] - q[0]) * Fraction(pos);
        gl += gains.deltaLeft;
        gr += gains.deltaRight;
        out[0] += s * gl;
        out[1] += s * gr;
        pos += step;
        out += 2;
    }
    gains.left = gl;
    gains.right = gr;
}

void MixStereoRun(const float* src, uint64_t pos, uint64_t step, uint32_t count, float* out, RunGains& gains) {
    if (count >= 4) {
        Ramp4 ramp(gains);
        Positions4 p(pos, step);
        for (uint32_t turns = count / 4; turns > 0; --turns) {
            // Each load: left and right of frame i, then of frame i + 1.
            const __m128 x0 = _mm_loadu_ps(At(src, p.pos, 2));
            const __m128 x1 = _mm_loadu_ps(At(src, p.pos + p.step, 2));
            const __m128 x2 = _mm_loadu_ps(At(src, p.pos + p.step2, 2));
            const __m128 x3 = _mm_loadu_ps(At(src, p.pos + p.step3, 2));
            const __m128 f = Fractions(p.frac);
            const __m128 a01 = _mm_movelh_ps(x0, x1);
            const __m128 b01 = _mm_movehl_ps(x1, x0);
            const __m128 a23 = _mm_movelh_ps(x2, x3);
            const __m128 b23 = _mm_movehl_ps(x3, x2);
            const __m128 s01 = _mm_add_ps(a01, _mm_mul_ps(_mm_sub_ps(b01, a01), Spread<0>(f)));
            const __m128 s23 = _mm_add_ps(a23, _mm_mul_ps(_mm_sub_ps(b23, a23), Spread<1>(f)));
            ramp.Add(out, s01, s23);
            p.Next();
            out += 8;
        }
        ramp.Store(gains);
        pos = p.pos;
    }
    float gl = gains.left;
    float gr = gains.right;
    for (uint32_t n = count % 4; n > 0; --n) {
        const float* q = At(src, pos, 2);
        const float f = Fraction(pos);
        gl += gains.deltaLeft;
        gr += gains.deltaRight;
        out[0] += (q[0] + (q[2] - q[0]) * f) * gl;
        out[1] += (q[1] + (q[3] - q[1]) * f) * gr;
        pos += step;
        out += 2;
    }
    gains.left = gl;
    gains.right = gr;
}

}  // namespace simaudio
