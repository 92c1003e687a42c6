// Float to 16-bit PCM, one sample at a time and in blocks: both give what a
// plain model gives (NaN as 0, clipped to full scale, scaled in float, rounded
// half away from zero), at the rounding boundaries and over a sweep of every
// kind of float, wherever a sample falls in a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "drive/wav_file.h"

namespace {

int Model(float s) {
    if (std::isnan(s)) return 0;
    return static_cast<int>(std::lround(static_cast<double>(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
}

std::vector<float> Samples() {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            std::nextafter(1.0f, 2.0f),
                            -std::nextafter(1.0f, 2.0f),
                            1e30f,
                            -1e30f,
                            inf,
                            -inf,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min()};
    // Either side of every half step that rounding decides on, near zero and near full scale.
    for (int k : {0, 1, 2, 100, 16383, 32765, 32766}) {
        const float edge = (static_cast<float>(k) + 0.5f) / 32767.0f;
        for (float e : {edge, std::nextafter(edge, 0.0f), std::nextafter(edge, 1.0f)}) {
            v.push_back(e);
            v.push_back(-e);
        }
    }
    // A sweep over the bit patterns of every sign, exponent and many fractions.
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 40961)
        v.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    return v;
}

TEST(Pcm16, OneAtATimeAndInBlocksAsTheModel) {
    const std::vector<float> samples = Samples();
    for (float s : samples) ASSERT_EQ(simdrive::ToPcm16(s), Model(s)) << "sample " << s;
    // Every offset, so that each sample is converted at each place in a block and in the tail.
    for (std::size_t offset = 0; offset < 9; ++offset) {
        std::vector<int16_t> out(samples.size() - offset);
        simdrive::ToPcm16Block(samples.data() + offset, out.data(), out.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], Model(samples[offset + i])) << "sample " << samples[offset + i] << " at " << i;
        }
    }
}

}  // namespace
