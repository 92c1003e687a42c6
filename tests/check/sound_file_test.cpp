// Reading a pack's sound for the check: a file larger than its first
// megabyte is converted as it is read and gives the very samples the
// decoder gives from the whole file in memory, in every layout; a header
// that declares more samples than the loader keeps is refused unread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "audio/wav_decoder.h"
#include "check/sound_file.h"
#include "support/file_io.h"
#include "support/riff_bytes.h"

namespace fs = std::filesystem;

namespace {

using rtest::Bytes;

// A WAV of `frames` frames of a deterministic pattern that touches every
// byte value, in the given layout.
Bytes Wav(int formatTag, int channels, int bits, uint32_t frames, bool formatAfterData, uint32_t junkBefore) {
    const int width = bits / 8;
    Bytes fmt;
    rtest::Put16(fmt, static_cast<uint32_t>(formatTag));
    rtest::Put16(fmt, static_cast<uint32_t>(channels));
    rtest::Put32(fmt, 48000);
    rtest::Put32(fmt, static_cast<uint32_t>(48000 * channels * width));
    rtest::Put16(fmt, static_cast<uint32_t>(channels * width));
    rtest::Put16(fmt, static_cast<uint32_t>(bits));
    Bytes data(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels * width));
    uint32_t x = 1;
    for (std::size_t i = 0; i < data.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = static_cast<uint8_t>(x >> 24);
    }
    if (formatTag == 3) {  // finite floats of either width, a few NaNs among them
        for (std::size_t i = 0; i + static_cast<std::size_t>(width) <= data.size();
             i += static_cast<std::size_t>(width)) {
            if (bits == 32) data[i + 3] = (data[i + 3] & 0x80) | 0x3E;
            else data[i + 7] = (data[i + 7] & 0x80) | 0x3F, data[i + 6] &= 0x0F;
        }
        if (bits == 32) std::memset(&data[4000], 0xFF, 4);
    }
    Bytes chunks;
    const auto add = [&](const Bytes& c) { chunks.insert(chunks.end(), c.begin(), c.end()); };
    if (junkBefore > 0) add(rtest::Chunk("LIST", Bytes(junkBefore, 7)));
    if (formatAfterData) {
        add(rtest::Chunk("data", data));
        add(rtest::Chunk("fmt ", fmt));
    } else {
        add(rtest::Chunk("fmt ", fmt));
        add(rtest::Chunk("data", data));
    }
    add(rtest::Chunk("LIST", Bytes(333, 1)));
    return rtest::Riff(chunks);
}

fs::path Temp(const std::string& name) {
    return fs::path(::testing::TempDir()) / ("ruskelt_sound_file_" + std::to_string(::getpid()) + "_" + name);
}

TEST(SoundFile, ReadAsItStreamsGivesTheDecodersSamples) {
    struct Case {
        const char* name;
        int tag, channels, bits;
        uint32_t frames;
        bool formatAfterData;
        uint32_t junk;
    };
    const Case cases[] = {
        {"16-bit mono, small (read whole)", 1, 1, 16, 20000, false, 0},
        {"8-bit mono", 1, 1, 8, 1500000, false, 0},
        {"24-bit stereo, an odd chunk before", 1, 2, 24, 300001, false, 1001},
        {"32-bit PCM, 3 channels", 1, 3, 32, 200003, false, 0},
        {"32-bit float with NaNs", 3, 2, 32, 250000, false, 0},
        {"64-bit float mono", 3, 1, 64, 170001, false, 0},
        {"format after the data (read whole)", 1, 1, 16, 700000, true, 0},
        {"a 2 MiB chunk before the format (read whole)", 1, 2, 16, 300000, false, 2u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Wav(c.tag, c.channels, c.bits, c.frames, c.formatAfterData, c.junk);
        const fs::path path = Temp("stream.wav");
        rtest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
        const simcheck::SoundFile read = simcheck::ReadSoundFile(path);
        fs::remove(path);
        const simaudio::DecodeResult whole = simaudio::DecodeWav(bytes.data(), bytes.size());
        ASSERT_EQ(whole.error, simaudio::WavError::None);
        ASSERT_EQ(read.status, simcheck::SoundFile::Status::Decoded) << "row \"" << c.name << "\": " << read.reason;
        EXPECT_EQ(read.audio.frames, whole.audio.frames);
        EXPECT_EQ(read.audio.channels, whole.audio.channels);
        EXPECT_EQ(read.audio.sourceBits, whole.audio.sourceBits);
        EXPECT_EQ(read.audio.nonFiniteSamples, whole.audio.nonFiniteSamples);
        ASSERT_EQ(read.audio.samples.size(), whole.audio.samples.size());
        EXPECT_EQ(std::memcmp(read.audio.samples.data(), whole.audio.samples.data(), whole.audio.samples.size() * 4), 0)
            << "row \"" << c.name << "\": the samples differ";
    }
}

TEST(SoundFile, AHeaderThatDeclaresTooManySamplesIsRefusedUnread) {
    // A sparse file: 600 MiB of 16-bit samples declared and (as zeros) there,
    // more than the loader's 2^28; only the head is ever read.
    const fs::path path = Temp("huge.wav");
    Bytes head = Wav(1, 1, 16, 10, false, 0);
    const uint32_t declared = 600u << 20;
    for (int i = 0; i < 4; ++i) head[40 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(declared >> (8 * i));
    rtest::WriteFile(path, std::string(head.begin(), head.end()));
    fs::resize_file(path, 44 + uint64_t{declared});
    const simcheck::SoundFile read = simcheck::ReadSoundFile(path);
    EXPECT_EQ(read.status, simcheck::SoundFile::Status::Refused);
    EXPECT_EQ(read.error, simaudio::WavError::TooLarge);
    EXPECT_EQ(read.declaredSamples, uint64_t{declared} / 2);
    EXPECT_TRUE(read.audio.samples.empty());
    // Larger than any sound the loader keeps, whatever it holds: not opened for reading at all.
    fs::resize_file(path, simcheck::kMaxSoundFileBytes + 1);
    EXPECT_EQ(simcheck::ReadSoundFile(path).status, simcheck::SoundFile::Status::TooBig);
    fs::remove(path);
}

}  // namespace
