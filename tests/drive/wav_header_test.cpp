// The header of the render's WAV: float data in WAVE_FORMAT_EXTENSIBLE (with
// the front left/right mask and the IEEE float sub-format), as common tools
// expect it; 16-bit PCM in the plain header. Read byte by byte, not through
// libsndfile, which accepts both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "drive/wav_file.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

// Assembles a little-endian number of up to 4 bytes, last byte first: 80 BB 00 00 gives 0xBB80 =
// 48000. The cast keeps a byte such as 0xBB from being sign-extended over the higher bits. The
// caller must make sure the range lies inside b.
uint32_t U(const std::string& b, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

TEST(WavHeaderTest, RenderOutputHeaders) {
    struct Row {
        const char* name;
        bool pcm16;
        // The float fmtSize is the 16 plain bytes, 2 for cbSize and the 22 that cbSize announces,
        // 40 in all.
        uint32_t tag, bits, fmtSize;
    } rows[] = {
        {"32-bit float", false, 0xFFFE, 32, 40},
        {"16-bit PCM", true, 1, 16, 16},
    };
    const fs::path dir = fs::path(::testing::TempDir()) / ("ruskelt_wav_header_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const Row& row : rows) {
        const fs::path file = dir / "out.wav";
        {
            simdrive::StereoWavWriter w(file, 48000, row.pcm16);
            std::vector<float> s(960, 0.25f);
            w.Write(s);
            w.Close();
        }
        const std::string b = rtest::ReadFile(file);
        // The furthest read below ends at 44 + 16 = 60, so this bounds every fixed offset.
        ASSERT_GE(b.size(), 60u) << row.name;
        ASSERT_EQ(b.substr(0, 4), "RIFF") << row.name;
        // Matching both ids at once proves the format chunk comes first, which the fixed offsets
        // rely on.
        ASSERT_EQ(b.substr(8, 8), "WAVEfmt ") << row.name;
        EXPECT_EQ(U(b, 16, 4), row.fmtSize) << row.name;
        EXPECT_EQ(U(b, 20, 2), row.tag) << row.name;
        EXPECT_EQ(U(b, 22, 2), 2u) << row.name;
        EXPECT_EQ(U(b, 24, 4), 48000u) << row.name;
        EXPECT_EQ(U(b, 34, 2), row.bits) << row.name;
        // A 16-byte format chunk ends at offset 36, so in the PCM file these offsets belong to
        // what follows it.
        if (row.tag == 0xFFFE) {
            EXPECT_EQ(U(b, 36, 2), 22u) << row.name << ": cbSize";
            EXPECT_EQ(U(b, 38, 2), 32u) << row.name << ": valid bits";
            EXPECT_EQ(U(b, 40, 4), 0x3u) << row.name << ": channel mask front left | front right";
            // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT: 00000003-0000-0010-8000-00aa00389b71
            EXPECT_EQ(b.substr(44, 16),
                      std::string("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16))
                << row.name << ": sub-format";
        }
        const simdrive::WavData back = simdrive::ReadWav(file);
        EXPECT_EQ(back.channels, 2) << row.name;
        ASSERT_EQ(back.samples.size(), 960u) << row.name;
        // The tolerance covers 16-bit rounding, where one step is about 0.00003.
        EXPECT_NEAR(back.samples[0], 0.25f, 1e-4f) << row.name;
    }
    fs::remove_all(dir);
}

}  // namespace
