// The decoder on hand-built files: chunk layouts that must be accepted, and
// malformed inputs that must be refused with the right error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/wav_decoder.h"
#include "support/riff_bytes.h"

namespace {

using rtest::Bytes;
using rtest::Chunk;
using rtest::kGuidTail;
using rtest::Put16;
using rtest::Put32;
using rtest::Riff;
using simaudio::DecodeWav;
using simaudio::WavError;
using simaudio::WavErrorName;

// Adds no header of its own: callers wrap the result in Riff, or use it to put bytes after a
// finished RIFF file.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The cases fill this by position, so field order matters: {3, 2, 48000, 64} is tag 3, two
// channels, 48000 Hz, 64 bits. Fields left out keep the defaults, a valid 16-bit mono PCM format.
struct Fmt {
    uint32_t tag = 1;
    uint32_t channels = 1;
    uint32_t rate = 8000;
    uint32_t bits = 16;
    // Signed and wider than the field it fills, so that -1 can mean "derive it" while 0 and 0xFFFF
    // stay usable as deliberately wrong values.
    int64_t blockAlign = -1;  // -1: channels * bits / 8
};

// Gives the 16-byte body without a chunk header, so that callers can extend it, shorten it or
// declare a false size for it.
Bytes FmtBody(const Fmt& f) {
    Bytes b;
    // bits / 8 is a whole-number division: 12 bits would give 1 byte and 4 bits would give 0.
    // Cases with such widths pass their own block align.
    const uint32_t align = f.blockAlign >= 0 ? static_cast<uint32_t>(f.blockAlign) : f.channels * (f.bits / 8);
    Put16(b, f.tag);
    Put16(b, f.channels);
    Put32(b, f.rate);
    // Unsigned arithmetic, so the product wraps for the largest rate: 0xFFFFFFFF * 2 is stored as
    // 0xFFFFFFFE.
    Put32(b, f.rate * align);
    Put16(b, align);
    Put16(b, f.bits);
    return b;
}

// WAVE_FORMAT_EXTENSIBLE: f.tag goes into the sub-format GUID.
Bytes FmtExBody(Fmt f, uint32_t validBits, uint32_t cbSize = 22, bool goodTail = true) {
    // Saved before the tag is overwritten, because FmtBody must write 0xFFFE in the main tag
    // field. f is a copy, so the caller's Fmt is not changed.
    const uint32_t subTag = f.tag;
    f.tag = 0xFFFE;
    Bytes b = FmtBody(f);
    // The default 22 is the size of what follows: 2 bytes of valid bits, 4 of channel mask and a
    // 16-byte GUID. A case that passes 0 still gets those bytes, so just the declared size is
    // wrong.
    Put16(b, cbSize);
    Put16(b, validBits);
    Put32(b, 0);  // channel mask
    Put16(b, subTag);
    b.insert(b.end(), std::begin(kGuidTail), std::end(kGuidTail));
    // Spoils the last byte of the GUID and leaves the sub-format tag good, so a decoder that
    // looked at the tag alone would wrongly accept the file.
    if (!goodTail) b.back() ^= 0xFF;
    return b;
}

Bytes Pcm16(std::initializer_list<int> samples) {
    Bytes b;
    // The mask keeps the two's complement low half: -32768 becomes 0xFFFF8000 as a uint32_t and
    // 0x8000 in the file.
    for (int s : samples) Put16(b, static_cast<uint32_t>(s) & 0xFFFF);
    return b;
}

// Decodes from an exactly sized heap copy, so that a read past the end shows
// up under AddressSanitizer.
simaudio::DecodeResult Decode(const Bytes& file) {
    std::vector<uint8_t> exact(file.begin(), file.end());
    exact.shrink_to_fit();
    // An empty vector may give a null pointer here. With size 0 that must be reported as Empty,
    // like the null buffer in RefusesNullBuffer.
    return DecodeWav(exact.data(), exact.size());
}

// --- accepted layouts -------------------------------------------------------

struct AcceptedCase {
    std::string name;
    Bytes file;
    int channels;
    int rate;
    // Interleaved, whole frames only. The values are compared for equality without a tolerance, so
    // they must be exact results of the decoder's scaling.
    std::vector<float> samples;
};

// Used by two tests: AcceptsLayouts decodes the whole files, and EveryTruncationIsSafe decodes
// their prefixes. The files are kept tiny because the second decodes once per byte of length.
std::vector<AcceptedCase> AcceptedCases() {
    const Fmt mono16{};
    const Bytes fmt = Chunk("fmt ", FmtBody(mono16));
    const Bytes data3 = Chunk("data", Pcm16({16384, -32768, 32767}));
    // 16-bit samples are divided by 32768: 16384 gives 0.5 and -32768 gives -1. The largest
    // sample, 32767, stays just below 1, and its quotient is exact in a float.
    const std::vector<float> three = {0.5f, -1.0f, 32767.0f / 32768.0f};
    // 8-bit WAV samples are unsigned around 0x80: 0xC0 is (192 - 128) / 128 = 0.5, and 0x00 is -1.
    Bytes u8body = {0x80, 0xC0, 0x00};  // three 8-bit frames: odd data size, padded
    const Fmt stereo16{1, 2, 44100, 16};
    Bytes exBody24in32;  // 24 valid bits left-justified in a 32-bit container
    // The scale is that of the 32-bit container, not of the 24 valid bits: 0x40000000 / 2^31 =
    // 0.5, and 0xC0000000 read as signed gives -0.5.
    for (uint32_t v : {0x40000000u, 0xC0000000u}) Put32(exBody24in32, v);

    // The RIFF size may be zero, too small or huge without changing the result. A data size may
    // exceed the file: DataSizeBeyondFileCutToWholeFrames declares 1000 bytes and has 10, which at
    // 4 bytes a frame gives two frames and drops the fifth sample. A broken chunk is tolerated
    // after fmt and data; RefusedCases has one before the data, which is an error.
    return {
        {"Plain", Riff(Concat({fmt, data3})), 1, 8000, three},
        {"DataBeforeFmt", Riff(Concat({data3, fmt})), 1, 8000, three},
        {"UnknownChunksSkipped", Riff(Concat({Chunk("LIST", Bytes(10, 'x')), fmt, Chunk("fact", Bytes(4, 0)), data3})),
         1, 8000, three},
        {"OddUnknownChunkWithPad", Riff(Concat({Chunk("junk", Bytes(5, 0xFF)), fmt, data3})), 1, 8000, three},
        {"OddDataChunkWithPadThenMore",
         Riff(Concat({Chunk("fmt ", FmtBody({1, 1, 8000, 8})), Chunk("data", u8body), Chunk("LIST", Bytes(4, 0))})),
         1,
         8000,
         {0.0f, 0.5f, -1.0f}},
        {"OddDataChunkPadMissingAtEnd",
         Riff(Concat({Chunk("fmt ", FmtBody({1, 1, 8000, 8})), Chunk("data", u8body, -1, false)})),
         1,
         8000,
         {0.0f, 0.5f, -1.0f}},
        {"FmtWithCbSize", Riff(Concat({Chunk("fmt ", Concat({FmtBody(mono16), Bytes{0, 0}})), data3})), 1, 8000, three},
        {"RiffSizeZero", Riff(Concat({fmt, data3}), 0), 1, 8000, three},
        {"RiffSizeTooSmall", Riff(Concat({fmt, data3}), 20), 1, 8000, three},
        {"RiffSizeMax", Riff(Concat({fmt, data3}), 0xFFFFFFFF), 1, 8000, three},
        {"TrailingJunkAfterData", Concat({Riff(Concat({fmt, data3})), Bytes{'I', 'D', '3'}}), 1, 8000, three},
        {"BrokenChunkAfterData", Riff(Concat({fmt, data3, Chunk("LIST", {}, 0x7FFFFFFF)})), 1, 8000, three},
        {"SecondDataChunkIgnored", Riff(Concat({fmt, data3, Chunk("data", Pcm16({1, 2}))})), 1, 8000, three},
        {"DataSizeBeyondFileCutToWholeFrames",
         Riff(Concat({Chunk("fmt ", FmtBody(stereo16)), Chunk("data", Pcm16({16384, -16384, 8192, -8192, 1}), 1000)})),
         2,
         44100,
         {0.5f, -0.5f, 0.25f, -0.25f}},
        {"DataSizeMaxWhileStreaming",
         Riff(Concat({fmt, Chunk("data", Pcm16({16384}), 0xFFFFFFFF)}), 0xFFFFFFFF),
         1,
         8000,
         {0.5f}},
        {"PartialFrameInsideChunkDropped",
         Riff(Concat({Chunk("fmt ", FmtBody(stereo16)), Chunk("data", Pcm16({16384, -16384, 8192}))})),
         2,
         44100,
         {0.5f, -0.5f}},
        {"EmptyDataChunk", Riff(Concat({fmt, Chunk("data", {})})), 1, 8000, {}},
        {"OneHertz", Riff(Concat({Chunk("fmt ", FmtBody({1, 1, 1, 16})), data3})), 1, 1, three},
        {"MaxRateEightChannels",
         Riff(
             Concat({Chunk("fmt ", FmtBody({1, 8, 384000, 16})), Chunk("data", Pcm16({0, 1, 2, 3, 4, 5, 6, -32768}))})),
         8,
         384000,
         {0.0f, 1 / 32768.0f, 2 / 32768.0f, 3 / 32768.0f, 4 / 32768.0f, 5 / 32768.0f, 6 / 32768.0f, -1.0f}},
        {"ExtensibleValidBitsBelowContainer",
         Riff(Concat({Chunk("fmt ", FmtExBody({1, 1, 48000, 32}, 24)), Chunk("data", exBody24in32)})),
         1,
         48000,
         {0.5f, -0.5f}},
        {"ExtensibleValidBitsZero", Riff(Concat({Chunk("fmt ", FmtExBody(mono16, 0)), data3})), 1, 8000, three},
    };
}

TEST(WavDecoder, AcceptsLayouts) {
    for (const AcceptedCase& c : AcceptedCases()) {
        SCOPED_TRACE(c.name);
        const auto r = Decode(c.file);
        ASSERT_EQ(r.error, WavError::None) << WavErrorName(r.error);
        EXPECT_EQ(r.audio.channels, c.channels);
        EXPECT_EQ(r.audio.sampleRate, c.rate);
        // Frames count one sample per channel, so the eight samples of MaxRateEightChannels make
        // one frame.
        EXPECT_EQ(r.audio.frames, c.samples.size() / static_cast<size_t>(c.channels));
        EXPECT_EQ(r.audio.samples, c.samples);
    }
}

TEST(WavDecoder, ReportsSourceFormat) {
    // sourceBits is the container width and validBits the figure from the extension. They are
    // given different values, 32 and 24, so that mixing them up fails the test.
    const auto ex = Decode(Riff(Concat({Chunk("fmt ", FmtExBody({1, 1, 48000, 32}, 24)), Chunk("data", Bytes(8, 0))})));
    ASSERT_EQ(ex.error, WavError::None);
    EXPECT_EQ(ex.audio.sourceBits, 32);
    EXPECT_EQ(ex.audio.validBits, 24);
    EXPECT_FALSE(ex.audio.sourceFloat);

    // A plain fmt chunk has no valid-bits field, so validBits must equal the container width. The
    // 16 data bytes are one stereo frame of doubles.
    const auto fl = Decode(Riff(Concat({Chunk("fmt ", FmtBody({3, 2, 48000, 64})), Chunk("data", Bytes(16, 0))})));
    ASSERT_EQ(fl.error, WavError::None);
    EXPECT_EQ(fl.audio.sourceBits, 64);
    EXPECT_EQ(fl.audio.validBits, 64);
    EXPECT_TRUE(fl.audio.sourceFloat);
}

// Every prefix of a file either fails cleanly or decodes to a prefix of the
// whole file's frames: cutting a file never invents or corrupts samples.
TEST(WavDecoder, EveryTruncationIsSafe) {
    for (const AcceptedCase& c : AcceptedCases()) {
        SCOPED_TRACE(c.name);
        // Stops one short of the full length, which AcceptsLayouts covers. "Plain" is 50 bytes
        // long with samples from byte 44: cut to 47 it keeps 3 data bytes, which is one whole
        // frame, 0.5.
        for (size_t len = 0; len < c.file.size(); ++len) {
            SCOPED_TRACE("length " + std::to_string(len));
            const auto r = Decode(Bytes(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(len)));
            if (r.error != WavError::None) {
                EXPECT_TRUE(r.audio.samples.empty());
                continue;
            }
            // Must hold before the std::equal below, which reads as many expected samples as were
            // decoded.
            ASSERT_LE(r.audio.samples.size(), c.samples.size());
            EXPECT_EQ(r.audio.samples.size(), r.audio.frames * static_cast<uint64_t>(c.channels));
            EXPECT_TRUE(std::equal(r.audio.samples.begin(), r.audio.samples.end(), c.samples.begin()));
        }
    }
}

// --- refused inputs ---------------------------------------------------------

struct RefusedCase {
    std::string name;
    Bytes file;
    WavError error;
};

std::vector<RefusedCase> RefusedCases() {
    const Fmt mono16{};
    const Bytes fmt = Chunk("fmt ", FmtBody(mono16));
    const Bytes data = Chunk("data", Pcm16({1, 2, 3}));
    // Puts a fmt body in front of a good data chunk, so the error can come from the format alone.
    auto withFmt = [&](const Bytes& fmtBody) { return Riff(Concat({Chunk("fmt ", fmtBody), data})); };
    Bytes riffx = Riff(Concat({fmt, data}));
    // Turns the "RIFF" tag into "RIFX", the big-endian variant.
    riffx[3] = 'X';
    Bytes rf64 = Riff(Concat({fmt, data}));
    rf64[0] = 'R', rf64[1] = 'F', rf64[2] = '6', rf64[3] = '4';
    Bytes shortFmt = FmtBody(mono16);
    // Drops the last two bytes, the bits field, leaving less than the 16 bytes a fmt body needs.
    shortFmt.resize(14);
    const Bytes riffOnly = Riff({});

    // Limits are tested one step past what AcceptedCases allows: nine channels against eight,
    // 384001 Hz against 384000. ZeroChannels and ZeroBits pass a block align of 2, as the derived
    // one would be zero as well. In DataCutBeforeFmt the data chunk claims 100 bytes and so
    // swallows the fmt chunk behind it, which is why the error is NoFormat.
    return {
        {"Empty", {}, WavError::Empty},
        {"RiffPrefixOnly", {'R', 'I', 'F'}, WavError::Truncated},
        {"ShortNonRiff", {'M', 'Z'}, WavError::NotRiff},
        {"Text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'}, WavError::NotRiff},
        {"BigEndianRifx", riffx, WavError::NotRiff},
        {"Rf64", rf64, WavError::NotRiff},
        {"RiffHeaderCut", Bytes(riffOnly.begin(), riffOnly.begin() + 8), WavError::Truncated},
        {"RiffNotWave", Riff(Concat({fmt, data}), -1, "AVI "), WavError::NotWave},
        {"NoChunks", riffOnly, WavError::NoFormat},
        {"ChunkHeaderCut", Concat({riffOnly, Bytes{'f', 'm', 't', ' ', 16}}), WavError::Truncated},
        {"DataOnly", Riff(data), WavError::NoFormat},
        {"FmtOnly", Riff(fmt), WavError::NoData},
        {"FmtThenUnknownChunks", Riff(Concat({fmt, Chunk("LIST", Bytes(6, 0))})), WavError::NoData},
        {"DataCutBeforeFmt", Riff(Concat({Chunk("data", Pcm16({1}), 100), fmt})), WavError::NoFormat},
        {"FmtTooSmall", Riff(Concat({Chunk("fmt ", shortFmt), data})), WavError::BadChunkSize},
        {"FmtBeyondFile", Riff(Chunk("fmt ", FmtBody(mono16), 40)), WavError::Truncated},
        {"FmtBodyCut", Concat({riffOnly, Bytes(fmt.begin(), fmt.end() - 4)}), WavError::Truncated},
        {"UnknownChunkBeyondFile", Riff(Concat({fmt, Chunk("LIST", Bytes(4, 0), 5000), data})), WavError::BadChunkSize},
        {"UnknownChunkSizeMax", Riff(Concat({Chunk("junk", {}, 0xFFFFFFFF), fmt, data})), WavError::BadChunkSize},
        {"FormatAdpcm", withFmt(FmtBody({2, 1, 8000, 4, 256})), WavError::UnsupportedCodec},
        {"FormatMp3", withFmt(FmtBody({0x55, 1, 8000, 0, 1})), WavError::UnsupportedCodec},
        {"FormatALaw", withFmt(FmtBody({6, 1, 8000, 8})), WavError::UnsupportedCodec},
        {"FormatZero", withFmt(FmtBody({0, 1, 8000, 16})), WavError::UnsupportedCodec},
        {"ExtensibleAdpcm", withFmt(FmtExBody({2, 1, 8000, 16}, 16)), WavError::UnsupportedCodec},
        {"ExtensibleForeignGuid", withFmt(FmtExBody(mono16, 16, 22, false)), WavError::UnsupportedCodec},
        {"ExtensibleFmtTooSmall", withFmt(Concat({FmtBody({0xFFFE, 1, 8000, 16}), Bytes{0, 0}})),
         WavError::BadChunkSize},
        {"ExtensibleCbSizeZero", withFmt(FmtExBody(mono16, 16, 0)), WavError::BadChunkSize},
        {"ExtensibleValidBitsAboveContainer", withFmt(FmtExBody(mono16, 17)), WavError::BadBits},
        {"ZeroChannels", withFmt(FmtBody({1, 0, 8000, 16, 2})), WavError::BadChannels},
        {"NineChannels", withFmt(FmtBody({1, 9, 8000, 16})), WavError::BadChannels},
        {"MaxChannels", withFmt(FmtBody({1, 0xFFFF, 8000, 16, 2})), WavError::BadChannels},
        {"ZeroRate", withFmt(FmtBody({1, 1, 0, 16})), WavError::BadRate},
        {"RateAboveMax", withFmt(FmtBody({1, 1, 384001, 16})), WavError::BadRate},
        {"RateMax32", withFmt(FmtBody({1, 1, 0xFFFFFFFF, 16})), WavError::BadRate},
        {"ZeroBits", withFmt(FmtBody({1, 1, 8000, 0, 2})), WavError::BadBits},
        {"TwelveBits", withFmt(FmtBody({1, 1, 8000, 12, 2})), WavError::BadBits},
        {"Pcm64Bits", withFmt(FmtBody({1, 1, 8000, 64})), WavError::BadBits},
        {"Float16Bits", withFmt(FmtBody({3, 1, 8000, 16})), WavError::BadBits},
        {"Float24Bits", withFmt(FmtBody({3, 1, 8000, 24})), WavError::BadBits},
        {"BlockAlignZero", withFmt(FmtBody({1, 1, 8000, 16, 0})), WavError::BadBlockAlign},
        {"BlockAlignTooSmall", withFmt(FmtBody({1, 2, 8000, 16, 3})), WavError::BadBlockAlign},
        {"BlockAlignPadded", withFmt(FmtBody({1, 1, 8000, 24, 4})), WavError::BadBlockAlign},
        {"BlockAlignMax", withFmt(FmtBody({1, 2, 8000, 16, 0xFFFF})), WavError::BadBlockAlign},
    };
}

TEST(WavDecoder, RefusesMalformed) {
    for (const RefusedCase& c : RefusedCases()) {
        SCOPED_TRACE(c.name);
        const auto r = Decode(c.file);
        EXPECT_EQ(r.error, c.error) << "got " << WavErrorName(r.error) << ", want " << WavErrorName(c.error);
        // A refusal must leave no partial result, so neither samples nor a frame count may remain
        // beside the error.
        EXPECT_TRUE(r.audio.samples.empty());
        EXPECT_EQ(r.audio.frames, 0u);
    }
}

TEST(WavDecoder, RefusesMoreSamplesThanTheLimit) {
    // 40 bytes of 16-bit stereo are 20 samples in 10 frames. The limit counts samples and is
    // inclusive: 20 passes and 19 is refused, though 19 would be ample if it counted frames.
    const Bytes file = Riff(Concat({Chunk("fmt ", FmtBody({1, 2, 8000, 16})), Chunk("data", Bytes(4 * 10, 0))}));
    EXPECT_EQ(DecodeWav(file.data(), file.size(), 20).error, WavError::None);
    const auto r = DecodeWav(file.data(), file.size(), 19);
    EXPECT_EQ(r.error, WavError::TooLarge);
    EXPECT_TRUE(r.audio.samples.empty());
}

// The size is not zero on purpose: the pointer has to be checked as well, before a byte is read.
TEST(WavDecoder, RefusesNullBuffer) { EXPECT_EQ(DecodeWav(nullptr, 100).error, WavError::Empty); }

}  // namespace
