// The WAV headers the browser build writes without libsndfile must be the
// very bytes libsndfile writes, for each layout and length the simulator
// uses (the demo pack's mono sounds, the render's float and 16-bit output).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "drive/wav_bytes.h"
#include "drive/wav_file.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

// Each row writes a real file through the simdrive writers, builds the header separately with
// Pcm16WavHeader or FloatStereoWavHeader, and compares the file's leading bytes with it.
TEST(WavBytesTest, HeadersAreLibsndfiles) {
    struct Row {
        const char* name;
        enum { Mono16, Stereo16, StereoFloat } layout;
        std::size_t frames;
    };
    // An odd frame count still gives an even data size, 1001 * 2 = 2002 bytes for mono 16-bit, so
    // no RIFF pad byte is due after the data.
    const Row rows[] = {
        {"mono 16-bit, empty", Row::Mono16, 0},          {"mono 16-bit, odd length", Row::Mono16, 1001},
        {"mono 16-bit, one second", Row::Mono16, 48000}, {"stereo 16-bit, empty", Row::Stereo16, 0},
        {"stereo 16-bit, one frame", Row::Stereo16, 1},  {"stereo 16-bit, long", Row::Stereo16, 100003},
        {"float, empty", Row::StereoFloat, 0},           {"float, one frame", Row::StereoFloat, 1},
        {"float, long", Row::StereoFloat, 100003},
    };
    // The process id keeps test processes that run at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("ruskelt-wav-bytes-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = dir / "out.wav";
        const int rate = row.layout == Row::Mono16 ? 44100 : 48000;
        // Samples are interleaved, so stereo needs two floats per frame, while the header builders
        // take the frame count: one stereo frame is 2 samples here but 1 there.
        std::vector<float> samples(row.frames * (row.layout == Row::Mono16 ? 1 : 2), 0.25f);
        std::vector<uint8_t> expected;
        if (row.layout == Row::Mono16) {
            simdrive::WriteMonoPcm16(file, rate, samples);
            const auto h = simdrive::Pcm16WavHeader(rate, 1, row.frames);
            expected.assign(h.begin(), h.end());
        } else {
            simdrive::StereoWavWriter writer(file, rate, row.layout == Row::Stereo16);
            writer.Write(samples);
            // The header holds data sizes that are settled only after the last write, so the file
            // is closed before it is read back.
            writer.Close();
            if (row.layout == Row::Stereo16) {
                const auto h = simdrive::Pcm16WavHeader(rate, 2, row.frames);
                expected.assign(h.begin(), h.end());
            } else {
                const auto h = simdrive::FloatStereoWavHeader(rate, row.frames);
                expected.assign(h.begin(), h.end());
            }
        }
        const std::string bytes = rtest::ReadFile(file);
        const std::size_t sampleBytes = row.layout == Row::StereoFloat ? 4 : 2;
        // The exact total shows that nothing follows the sample data: one float frame adds 2 * 4 =
        // 8 bytes to the header, one stereo 16-bit frame 2 * 2 = 4.
        ASSERT_EQ(bytes.size(), expected.size() + samples.size() * sampleBytes);
        EXPECT_EQ(bytes.substr(0, expected.size()), std::string(expected.begin(), expected.end()));
    }
    fs::remove_all(dir);
}

}  // namespace
