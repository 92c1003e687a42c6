// The demo pack: its loops wrap without a click, its one-shots start and end
// in silence, and the files are 16-bit mono 48 kHz WAVs in the layout the
// plugin reads, the same bytes on every run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <sndfile.h>

#include "drive/demo_pack.h"
#include "drive/wav_file.h"
#include "support/file_io.h"

namespace simdrive {
namespace {

using rtest::ReadFile;

// How the step from the last sample back to the first compares with the
// steps inside the loop: the share of inside steps that are smaller.
double WrapStepRank(const std::vector<float>& v) {
    std::vector<double> steps;
    for (std::size_t i = 1; i < v.size(); ++i) {
        steps.push_back(std::fabs(static_cast<double>(v[i]) - v[i - 1]));
    }
    double wrap = std::fabs(static_cast<double>(v.front()) - v.back());
    auto smaller = std::count_if(steps.begin(), steps.end(), [wrap](double s) { return s < wrap; });
    return static_cast<double>(smaller) / static_cast<double>(steps.size());
}

// A seamless loop's wrap step is an ordinary step: not among the largest.
bool Seamless(const std::vector<float>& v) { return WrapStepRank(v) < 0.99; }

TEST(DemoPack, LoopsWrapWithoutAClick) {
    // The check itself: a cosine cut after two and a half periods jumps from
    // -1 to 1 at the wrap; the same cut after three periods does not.
    std::vector<float> miscut(1000), whole(1200);
    for (std::size_t i = 0; i < miscut.size(); ++i) {
        miscut[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * 2.5 * i / 1000.0));
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
        whole[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * 3.0 * i / 1200.0));
    }
    EXPECT_FALSE(Seamless(miscut));
    EXPECT_TRUE(Seamless(whole));

    for (const DemoSound& s : {SynthIdleLoop(), SynthEngineLoop(), SynthWindLoop()}) {
        SCOPED_TRACE(s.fileName);
        EXPECT_TRUE(s.loop);
        ASSERT_GT(s.samples.size(), 24000u);
        EXPECT_TRUE(Seamless(s.samples)) << "wrap step rank " << WrapStepRank(s.samples);
        // Whole seconds long, and not a flat line.
        EXPECT_EQ(s.samples.size() % kDemoSampleRate, 0u);
        float peak = 0.0f;
        for (float x : s.samples) {
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_GT(peak, 0.1f);  // the wind peaks at 0.18, under the engine as heard at speed
        EXPECT_LE(peak, 1.0f);
    }
}

TEST(DemoPack, OneShotsStartAndEndInSilence) {
    for (const DemoSound& s : {SynthShift(true), SynthShift(false), SynthBackfire(), SynthTestChime()}) {
        SCOPED_TRACE(s.fileName);
        EXPECT_FALSE(s.loop);
        ASSERT_GT(s.samples.size(), 1000u);
        EXPECT_LT(std::fabs(s.samples.front()), 1e-3f);
        EXPECT_LT(std::fabs(s.samples.back()), 1e-3f);
        EXPECT_LT(s.samples.size(), static_cast<std::size_t>(kDemoSampleRate)) << "short";
        float peak = 0.0f;
        for (float x : s.samples) {
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_GT(peak, 0.2f);
        EXPECT_LE(peak, 1.0f);
    }
}

TEST(DemoPack, WritesTheSevenFilesTheSameEveryTime) {
    const std::filesystem::path base =
        std::filesystem::path(::testing::TempDir()) / ("ruskelt-demo-pack-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    std::vector<std::filesystem::path> a = WriteDemoPack(base / "a", 411);
    std::vector<std::filesystem::path> b = WriteDemoPack(base / "b", 411);
    const char* const names[] = {"idle.wav", "engine.wav", "wind.wav", "shiftup.wav", "shiftdn.wav", "backfire.wav"};
    ASSERT_EQ(a.size(), 7u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(a[i], base / "a" / "rskt" / "411" / names[i]);
    }
    EXPECT_EQ(a[6], base / "a" / "rskt" / "test.wav");
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i].string());
        SF_INFO info{};
        SNDFILE* sf = sf_open(a[i].c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr);
        sf_close(sf);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.samplerate, 48000);
        EXPECT_EQ(ReadFile(a[i]), ReadFile(b[i])) << "same bytes on a second run";
    }
    // The loops survive the trip through 16 bits seamlessly.
    EXPECT_TRUE(Seamless(ReadWav(a[1]).samples));
    EXPECT_THROW(WriteDemoPack(base / "c", 70000), std::runtime_error);
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace simdrive
