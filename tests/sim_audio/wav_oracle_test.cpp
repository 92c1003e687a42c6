// The decoder against libsndfile: libsndfile writes a file of every format we
// accept, reads it back with sf_readf_float, and our samples must be the same
// floats, bit for bit.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "audio/sound_data.h"
#include "audio/wav_decoder.h"

namespace {

namespace fs = std::filesystem;
using simaudio::DecodeWav;
using simaudio::WavError;
using simaudio::WavErrorName;

struct Codec {
    const char* name;
    // The libsndfile subtype, combined with a container format when the file is written.
    int subtype;
    int bits;
    bool isFloat;
};

// The 8-bit entry is the unsigned subtype, as WAV stores 8-bit samples unsigned.
constexpr Codec kCodecs[] = {
    {"PCM8", SF_FORMAT_PCM_U8, 8, false},   {"PCM16", SF_FORMAT_PCM_16, 16, false},
    {"PCM24", SF_FORMAT_PCM_24, 24, false}, {"PCM32", SF_FORMAT_PCM_32, 32, false},
    {"Float", SF_FORMAT_FLOAT, 32, true},   {"Double", SF_FORMAT_DOUBLE, 64, true},
};

struct OracleCase {
    bool extensible;
    Codec codec;
};

// Serves as test name and as part of the temp folder's name. GoogleTest accepts only letters,
// digits and underscores in a parameter name and needs it to be unique, so a new codec name must
// keep to that.
std::string CaseName(const OracleCase& c) { return std::string(c.extensible ? "WAVEX_" : "WAV_") + c.codec.name; }
std::string ParamName(const testing::TestParamInfo<OracleCase>& info) { return CaseName(info.param); }
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OracleCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const OracleCase& c, std::ostream* os) { *os << CaseName(c); }

// Two containers times six codecs, 12 cases.
std::vector<OracleCase> AllCases() {
    std::vector<OracleCase> cases;
    for (bool ex : {false, true})
        for (const Codec& c : kCodecs) cases.push_back({ex, c});
    return cases;
}

// A folder of its own under the system temp folder, removed afterwards.
class TempDir {
public:
    // The process id keeps test processes running at the same time out of each other's folders,
    // and the tag does so for cases within one process.
    explicit TempDir(const std::string& tag)
        : path_(fs::temp_directory_path() / ("ruskelt-wav-" + tag + "-" + std::to_string(::getpid()))) {
        // A killed run may have left a folder of the same name, since process ids are reused.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The overload with an error code does not throw on a file system error; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::vector<uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which then fails the caller's check on
    // the decode error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Integer files get the full int32 range (libsndfile drops the low bits for
// narrower formats), extremes included; float files get doubles with full
// mantissas, values past +-1, denormals and values that overflow a float.
void WriteSignal(SNDFILE* f, const Codec& codec, int channels, int frames, uint32_t seed) {
    // A fixed seed makes the signal repeatable, so a failing sample index can be found again in
    // the next run.
    std::mt19937 rng(seed);
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    if (!codec.isFloat) {
        std::vector<int> v(n);
        const int extremes[] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0, -1, 1};
        // The extremes take the first five places and random values the rest. A one-frame mono
        // file therefore holds just the smallest int.
        for (size_t i = 0; i < n; ++i)
            v[i] = i < std::size(extremes) ? extremes[i] : static_cast<int>(static_cast<uint32_t>(rng()));
        // A failed ASSERT leaves this function alone, not the calling test, which carries on but
        // is marked as failed.
        ASSERT_EQ(sf_writef_int(f, v.data(), frames), frames);
    } else {
        std::vector<double> v(n);
        // 1e-310 is a denormal double that becomes 0 as a float, and 1e300 becomes infinite. The
        // latter is the seventh value, so files with fewer samples have no non-finite one.
        const double specials[] = {0.0, -0.0, 1.0, -1.0, 1e-310, -3.5, 1e300, 0.1};
        std::uniform_real_distribution<double> dist(-1.25, 1.25);
        for (size_t i = 0; i < n; ++i) v[i] = i < std::size(specials) ? specials[i] : dist(rng);
        ASSERT_EQ(sf_writef_double(f, v.data(), frames), frames);
    }
}

class WavOracle : public testing::TestWithParam<OracleCase> {};

// One case writes 21 files, three channel counts times seven rates. Each is checked twice:
// DecodeWav against libsndfile's floats, then DecodeSound against the layout PrepareSoundData
// makes from those same decoded samples.
TEST_P(WavOracle, DecodesExactlyAsLibsndfile) {
    const OracleCase& c = GetParam();
    TempDir dir(CaseName(c));
    const int channelCounts[] = {1, 2, 6};
    const int rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};
    const int frameCounts[] = {1, 3, 257, 4099};
    uint32_t seed = 1;
    for (int channels : channelCounts) {
        for (int rate : rates) {
            // seed goes up by one per file, so the lengths rotate: seed 1 picks 3 frames, 2 picks
            // 257, 3 picks 4099 and 4 picks 1. Seven rates in a row are enough for each channel
            // count to meet all four lengths. 4099 is 64 * 64 + 3, which leaves a tail after
            // blocks of 64.
            const int frames = frameCounts[seed % std::size(frameCounts)];
            const std::string name =
                std::to_string(channels) + "ch_" + std::to_string(rate) + "Hz_" + std::to_string(frames) + "frames";
            SCOPED_TRACE(name);
            const fs::path file = dir.path() / (name + ".wav");

            SF_INFO info{};
            info.channels = channels;
            info.samplerate = rate;
            info.format = (c.extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | c.codec.subtype;
            SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
            ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
            WriteSignal(out, c.codec, channels, frames, seed++);
            // The file must be closed before it is opened again, as closing writes out what is
            // buffered and completes the header.
            ASSERT_EQ(sf_close(out), 0);

            // Zeroed because libsndfile wants the format field to be 0 when it opens a file for
            // reading and has to detect the format itself.
            SF_INFO readInfo{};
            SNDFILE* in = sf_open(file.c_str(), SFM_READ, &readInfo);
            ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
            ASSERT_EQ(readInfo.frames, frames);
            std::vector<float> expected(static_cast<size_t>(frames) * static_cast<size_t>(channels));
            ASSERT_EQ(sf_readf_float(in, expected.data(), frames), frames);
            sf_close(in);

            const std::vector<uint8_t> bytes = ReadFile(file);
            const auto result = DecodeWav(bytes.data(), bytes.size());
            ASSERT_EQ(result.error, WavError::None) << WavErrorName(result.error);
            const auto& audio = result.audio;
            EXPECT_EQ(audio.channels, channels);
            EXPECT_EQ(audio.sampleRate, rate);
            EXPECT_EQ(audio.frames, static_cast<uint64_t>(frames));
            EXPECT_EQ(audio.sourceBits, c.codec.bits);
            EXPECT_EQ(audio.sourceFloat, c.codec.isFloat);
            // Asserted because the loop below indexes both vectors by the expected size.
            ASSERT_EQ(audio.samples.size(), expected.size());
            size_t mismatches = 0;
            for (size_t i = 0; i < expected.size(); ++i) {
                // Comparing bits tells -0.0 from 0.0 and lets equal NaNs match, neither of which
                // == does. The count goes up only when the bits differ; it covers all mismatches,
                // while just the first five are printed.
                if (std::bit_cast<uint32_t>(audio.samples[i]) != std::bit_cast<uint32_t>(expected[i]) &&
                    mismatches++ < 5) {
                    ADD_FAILURE() << "sample " << i << ": ours " << audio.samples[i] << ", libsndfile " << expected[i];
                }
            }
            EXPECT_EQ(mismatches, 0u);
            uint64_t nonFinite = 0;
            // Counted from libsndfile's floats, not ours, so the decoder's own count is checked
            // independently. Integer formats give 0 here.
            for (const float v : expected) nonFinite += std::isfinite(v) ? 0 : 1;
            EXPECT_EQ(audio.nonFiniteSamples, nonFinite);

            // The engine's one-pass decode into the mixer's layout gives the same
            // floats as folding these samples, non-finite ones dropped to 0.
            const simaudio::SoundData reference = simaudio::PrepareSoundData(audio);
            EXPECT_EQ(reference.nonFiniteSamples, nonFinite);
            EXPECT_EQ(reference.mono.empty(), channels == 2);
            // Both vector widths: AVX2 (where the processor has it) and SSE2.
            for (const bool wide : {true, false}) {
                SCOPED_TRACE(wide ? "AVX2 where available" : "SSE2");
                simaudio::AllowWideVectors(wide);
                const simaudio::SoundDecodeResult sound = simaudio::DecodeSound(bytes.data(), bytes.size());
                // The switch outlives this loop, so it is set back right after the decode, before
                // a failing ASSERT can leave the test with wide vectors turned off.
                simaudio::AllowWideVectors(true);
                ASSERT_EQ(sound.error, WavError::None) << WavErrorName(sound.error);
                EXPECT_EQ(sound.data.frames, reference.frames);
                EXPECT_EQ(sound.data.channels, channels);
                EXPECT_EQ(sound.data.sampleRate, rate);
                EXPECT_EQ(sound.data.nonFiniteSamples, nonFinite);
                // An ASSERT in here returns from the lambda alone, so a size mismatch in the mono
                // layout does not keep the stereo layout from being compared.
                const auto sameBits = [](const auto& ours, const auto& theirs, const char* layout) {
                    ASSERT_EQ(ours.size(), theirs.size()) << layout;
                    size_t bad = 0;
                    for (size_t i = 0; i < ours.size(); ++i) {
                        if (std::bit_cast<uint32_t>(ours[i]) != std::bit_cast<uint32_t>(theirs[i]) && bad++ < 5) {
                            ADD_FAILURE()
                                << layout << " value " << i << ": one pass " << ours[i] << ", fold " << theirs[i];
                        }
                    }
                };
                // A pair's fold is made when first asked for, from the pair; before
                // that a two-channel sound has none.
                EXPECT_EQ(sound.data.mono.empty(), channels == 2);
                // Must come after the check that mono is empty for a pair, since asking for the
                // fold is what creates it.
                sameBits(sound.data.MonoFold(), reference.MonoFold(), "mono");
                sameBits(sound.data.stereo, reference.stereo, "stereo");
            }
        }
    }
}

// ParamName puts the case in the test's name, such as
// Formats/WavOracle.DecodesExactlyAsLibsndfile/WAVEX_PCM24, so a single format can be picked with
// a filter.
INSTANTIATE_TEST_SUITE_P(Formats, WavOracle, testing::ValuesIn(AllCases()), ParamName);

}  // namespace
