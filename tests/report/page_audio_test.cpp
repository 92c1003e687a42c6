// The page's audio: the base64 of exactly the WAV a --pcm16 render writes for
// the same samples, at every length around the encoder's held-back header and
// its three-byte groups; and base64 itself against RFC 4648's examples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drive/wav_file.h"
#include "report/page_audio.h"
#include "support/base64.h"
#include "support/file_io.h"

namespace {

TEST(PageAudio, Base64MatchesTheStandardsExamples) {
    using namespace std::string_literals;
    const struct {
        std::string bytes;
        const char* digits;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {"\xff\xfe\0"s, "//4A"}};
    for (const auto& c : cases) EXPECT_EQ(simreport::Base64(c.bytes), c.digits) << "bytes \"" << c.bytes << "\"";
}

TEST(PageAudio, IsTheBase64OfTheWavAPcm16RenderWrites) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("ruskelt-page-audio-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Frames 0..40 cross the held-back head and every remainder of a group of
    // three; the longer ones cross the encoder's chunks. Samples beyond full
    // scale are clipped as the render's WAV clips them.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (std::size_t n : {6143u, 6144u, 6145u, 48001u}) lengths.push_back(n);
    for (const std::size_t frames : lengths) {
        SCOPED_TRACE("frames " + std::to_string(frames));
        std::vector<float> stereo(frames * 2);
        for (std::size_t i = 0; i < stereo.size(); ++i)
            stereo[i] = 1.3f * static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
        const std::filesystem::path wav = dir / "expected.wav";
        {
            simdrive::StereoWavWriter writer(wav, 48000, true);
            writer.Write(stereo);
            writer.Close();
        }
        const std::optional<std::string> decoded = rtest::DecodeBase64(simreport::PageAudioBase64(stereo, 48000));
        ASSERT_TRUE(decoded.has_value()) << "not well-formed base64";
        ASSERT_EQ(*decoded, rtest::ReadFile(wav));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
