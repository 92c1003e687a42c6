// Writes the WAV decoder's seed corpus into the folder given on the command
// line: a few tiny files of each accepted format and layout, and a few broken
// ones near the accepted forms. Each is decoded first, and the program fails if
// the decoder does not accept or refuse it as intended, so the fuzzer never
// starts from seeds that no longer mean what they say.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
using simaudio::WavError;

void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

struct Shape {
    uint16_t tag = 1;  // 1 PCM, 3 float
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint32_t frames = 3;
    bool extensible = false;
    bool dataFirst = false;
    bool oddChunk = false;  // an odd-sized unknown chunk (with its pad) before the data
};

Bytes Fmt(const Shape& s) {
    const uint16_t align = static_cast<uint16_t>(s.channels * (s.bits / 8));
    Bytes b;
    Put16(b, s.extensible ? 0xFFFE : s.tag);
    Put16(b, s.channels);
    Put32(b, s.rate);
    Put32(b, s.rate * align);
    Put16(b, align);
    Put16(b, s.bits);
    if (s.extensible) {
        Put16(b, 22);
        Put16(b, s.bits);
        Put32(b, 0);
        Put16(b, s.tag);
        b.insert(b.end(), std::begin(kGuidTail), std::end(kGuidTail));
    }
    return b;
}

// A short ramp in whatever sample width the shape asks for.
Bytes Samples(const Shape& s) {
    Bytes b;
    const uint32_t count = s.frames * s.channels;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t v = 0x9E3779B9u * (i + 1);  // spread over the whole range
        if (s.tag == 3 && s.bits == 32) {
            const float f = static_cast<float>(static_cast<int32_t>(v)) / 4294967296.0f;
            uint32_t u;
            std::memcpy(&u, &f, 4);
            Put32(b, u);
        } else if (s.tag == 3) {
            const double d = static_cast<double>(static_cast<int32_t>(v)) / 4294967296.0;
            uint64_t u;
            std::memcpy(&u, &d, 8);
            Put32(b, static_cast<uint32_t>(u));
            Put32(b, static_cast<uint32_t>(u >> 32));
        } else {
            for (int byte = 4 - s.bits / 8; byte < 4; ++byte) b.push_back(static_cast<uint8_t>(v >> (8 * byte)));
        }
    }
    return b;
}

Bytes Wav(const Shape& s) {
    Bytes chunks;
    const Bytes fmt = Chunk("fmt ", Fmt(s));
    const Bytes data = Chunk("data", Samples(s));
    if (s.oddChunk) Append(chunks, Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'}));
    Append(chunks, s.dataFirst ? data : fmt);
    Append(chunks, s.dataFirst ? fmt : data);
    return Riff(chunks);
}

struct Seed {
    const char* name;
    Bytes bytes;
    WavError expected;
};

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds = {
        {"pcm8_mono", Wav({.bits = 8, .frames = 5}), WavError::None},
        {"pcm16_stereo", Wav({.channels = 2, .rate = 44100}), WavError::None},
        {"pcm24_mono", Wav({.rate = 48000, .bits = 24}), WavError::None},
        {"pcm32_stereo", Wav({.channels = 2, .rate = 96000, .bits = 32}), WavError::None},
        {"float32_mono", Wav({.tag = 3, .bits = 32}), WavError::None},
        {"float64_stereo", Wav({.tag = 3, .channels = 2, .rate = 192000, .bits = 64}), WavError::None},
        {"ext_pcm24_6ch", Wav({.channels = 6, .rate = 48000, .bits = 24, .extensible = true}), WavError::None},
        {"ext_float32_8ch", Wav({.tag = 3, .channels = 8, .bits = 32, .frames = 1, .extensible = true}),
         WavError::None},
        {"data_before_fmt", Wav({.dataFirst = true}), WavError::None},
        {"odd_chunk_pad", Wav({.bits = 8, .oddChunk = true}), WavError::None},
    };
    Bytes truncated = Wav({});
    truncated.resize(30);
    seeds.push_back({"truncated_fmt", truncated, WavError::Truncated});
    seeds.push_back({"adpcm", Wav({.tag = 2, .bits = 16}), WavError::UnsupportedCodec});
    Bytes badAlign = Wav({.channels = 2});
    badAlign[32] = 3;  // block align
    seeds.push_back({"bad_block_align", badAlign, WavError::BadBlockAlign});
    Bytes longData = Wav({.channels = 2, .frames = 4});
    longData[40] = 0xFF;  // data size far beyond the file: cut to what is there
    seeds.push_back({"overlong_data", longData, WavError::None});
    Bytes noWave = Wav({});
    noWave[8] = 'A';
    seeds.push_back({"not_wave", noWave, WavError::NotWave});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wav_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int failures = 0;
    for (const Seed& s : Seeds()) {
        const auto r = simaudio::DecodeWav(s.bytes.data(), s.bytes.size());
        if (r.error != s.expected) {
            std::fprintf(stderr, "wav_seeds: %s decodes as %s, meant %s\n", s.name, simaudio::WavErrorName(r.error),
                         simaudio::WavErrorName(s.expected));
            ++failures;
            continue;
        }
        std::ofstream out(dir / (std::string(s.name) + ".wav"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "wav_seeds: cannot write %s\n", s.name);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
