// Float samples as 16-bit PCM, for every WAV writer of the simulator (the
// libsndfile one and the browser's).
#include "drive/wav_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace simdrive {

void ToPcm16Block(const float* in, int16_t* out, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // As ToPcm16: NaN as 0, clipped, scaled in float, then rounded half away
    // from zero in double (x + 0.5 with x's sign, truncated), which is exact.
    const __m128 lowest = _mm_set1_ps(-1.0f), highest = _mm_set1_ps(1.0f), scale = _mm_set1_ps(32767.0f);
    const __m128d half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0);
    const auto four = [&](const float* at) {
        __m128 v = _mm_loadu_ps(at);
        v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
        v = _mm_mul_ps(_mm_min_ps(_mm_max_ps(v, lowest), highest), scale);
        const __m128d lo = _mm_cvtps_pd(v);
        const __m128d hi = _mm_cvtps_pd(_mm_movehl_ps(v, v));
        const __m128i a = _mm_cvttpd_epi32(_mm_add_pd(lo, _mm_or_pd(half, _mm_and_pd(lo, sign))));
        const __m128i b = _mm_cvttpd_epi32(_mm_add_pd(hi, _mm_or_pd(half, _mm_and_pd(hi, sign))));
        return _mm_unpacklo_epi64(a, b);
    };
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(four(in + i), four(in + i + 4)));
    }
#endif
    for (; i < n; ++i) out[i] = ToPcm16(in[i]);
}

}  // namespace simdrive
