// A sound file read from disk (LoadSoundFile) must come out exactly as the
// same bytes decoded in memory (DecodeSound), whichever way the loader reads
// it: float samples straight into the sound, or the whole file and then the
// decode (other formats, and files whose chunks lie beyond the head it reads
// first).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "audio/sound_data.h"
#include "audio/sound_loader.h"
#include "engine_fixture.h"
#include "support/file_io.h"
#include "support/riff_bytes.h"

namespace {

using rtest::Bytes;

// Returns the chunk with its header, at a fixed 44100 Hz. Block align and byte rate follow from
// the arguments: stereo 32-bit gives 2 * 32 / 8 = 8 bytes a frame and 352800 bytes a second.
Bytes Fmt(int tag, int channels, int bits) {
    Bytes fmt;
    rtest::Put16(fmt, static_cast<uint32_t>(tag));
    rtest::Put16(fmt, static_cast<uint32_t>(channels));
    rtest::Put32(fmt, 44100);
    rtest::Put32(fmt, static_cast<uint32_t>(44100 * channels * bits / 8));
    rtest::Put16(fmt, static_cast<uint32_t>(channels * bits / 8));
    rtest::Put16(fmt, static_cast<uint32_t>(bits));
    return rtest::Chunk("fmt ", fmt);
}

// n float samples of a ramp with NaN and infinities here and there (in whole
// vector blocks and in the tail).
Bytes FloatSamples(std::size_t n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) {
        // The ramp runs from -0.5 to 0.499 and repeats after 1000 samples, so a block read to the
        // wrong place shows up as different values.
        float v = static_cast<float>(i % 1000) / 1000.0f - 0.5f;
        if (i % 977 == 5) v = std::numeric_limits<float>::quiet_NaN();
        // Comes after the NaN line, so an index that meets both conditions ends up infinite. The
        // last sample is infinite whatever n is, which puts a dropped sample at the very end of
        // the data.
        if (i % 1291 == 7 || i == n - 1) v = -std::numeric_limits<float>::infinity();
        uint32_t u;
        // Copies the bit pattern, so NaN and infinity reach the file unchanged.
        std::memcpy(&u, &v, 4);
        rtest::Put32(b, u);
    }
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

class SoundFile : public enginetest::EngineTest {};

TEST_F(SoundFile, ReadFromDiskAsDecodedFromMemory) {
    const Bytes mono = FloatSamples(100000);  // 400 KB: beyond the loader's head
    // 60001 frames is an odd count, so code that works in blocks is left with a remainder.
    const Bytes stereo = FloatSamples(2 * 60001);
    Bytes pcm16;
    for (int i = 0; i < 70000; ++i) rtest::Put16(pcm16, static_cast<uint32_t>(i * 37));
    struct Case {
        const char* name;
        Bytes file;
    };
    // Files the loader must accept stand beside files it must refuse, since both paths have to
    // agree on the error too. In the partial-frame case, taking 4 bytes off the stereo data leaves
    // 120001 samples: 60000 whole frames and half of another.
    const Case cases[] = {
        {"float mono", rtest::Riff(Join({Fmt(3, 1, 32), rtest::Chunk("data", mono)}))},
        {"float stereo", rtest::Riff(Join({Fmt(3, 2, 32), rtest::Chunk("data", stereo)}))},
        {"float, smaller than the head", rtest::Riff(Join({Fmt(3, 2, 32), rtest::Chunk("data", FloatSamples(1001))}))},
        {"float, an odd-sized chunk before the samples (they start off a 4-byte boundary of the head)",
         rtest::Riff(Join({Fmt(3, 1, 32), rtest::Chunk("LIST", Bytes(101, 7)), rtest::Chunk("data", mono)}))},
        {"float, a partial frame at the end",
         rtest::Riff(Join({Fmt(3, 2, 32), rtest::Chunk("data", Bytes(stereo.begin(), stereo.end() - 4))}))},
        {"float, data chunk longer than the file",
         rtest::Riff(Join({Fmt(3, 1, 32), rtest::Chunk("data", mono, static_cast<int64_t>(mono.size()) + 4000)}))},
        {"float, 100 KB of other chunk before fmt",
         rtest::Riff(Join({rtest::Chunk("LIST", Bytes(100000, 7)), Fmt(3, 1, 32), rtest::Chunk("data", mono)}))},
        {"float, fmt after the samples", rtest::Riff(Join({rtest::Chunk("data", mono), Fmt(3, 1, 32)}))},
        {"float, no fmt at all", rtest::Riff(Join({rtest::Chunk("data", mono)}))},
        {"float, bad block align", [&] {
             Bytes f = rtest::Riff(Join({Fmt(3, 1, 32), rtest::Chunk("data", mono)}));
             // Byte 32 is the low byte of block align: 12 bytes of RIFF header, 8 of chunk header,
             // then 12 into the fmt body. The value 4 becomes 3, which no longer matches one
             // 32-bit channel.
             f[32] = 3;
             return f;
         }()},
        {"16-bit mono", rtest::Riff(Join({Fmt(1, 1, 16), rtest::Chunk("data", pcm16)}))},
        {"16-bit stereo", rtest::Riff(Join({Fmt(1, 2, 16), rtest::Chunk("data", pcm16)}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("sound.wav");
        rtest::WriteFile(path, std::string(c.file.begin(), c.file.end()));
        const simaudio::SoundDecodeResult memory = simaudio::DecodeSound(c.file.data(), c.file.size());
        const simaudio::LoadedSound disk = simaudio::LoadSoundFile(path);
        // The two paths report errors in different types, so the decoder's error is mapped to the
        // loader's result before comparing. A refused file has no sound to compare, hence the skip
        // below.
        ASSERT_EQ(disk.result, simaudio::ResultForWavError(memory.error));
        if (memory.error != simaudio::WavError::None) continue;
        ASSERT_NE(disk.data, nullptr);
        const simaudio::SoundData& a = *disk.data;
        const simaudio::SoundData& b = memory.data;
        EXPECT_EQ(a.channels, b.channels);
        EXPECT_EQ(a.sampleRate, b.sampleRate);
        EXPECT_EQ(a.frames, b.frames);
        EXPECT_EQ(a.nonFiniteSamples, b.nonFiniteSamples);
        // Sizes are asserted, not just expected, because the memcmp calls below read that many
        // floats from both buffers.
        ASSERT_EQ(a.mono.size(), b.mono.size());
        ASSERT_EQ(a.stereo.size(), b.stereo.size());
        EXPECT_EQ(std::memcmp(a.mono.data(), b.mono.data(), a.mono.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(a.stereo.data(), b.stereo.data(), a.stereo.size() * sizeof(float)), 0);
        // For a two-channel sound the mono buffer compared above is empty, so this is where its
        // fold gets checked.
        EXPECT_EQ(std::memcmp(a.MonoFold().data(), b.MonoFold().data(), b.MonoFold().size() * sizeof(float)), 0);
    }
}

}  // namespace
