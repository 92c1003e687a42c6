/*
 * Works out from the leading bytes of a refused file what it holds, and words the refusal.
 * SniffContent fills a Sniffed: a RIFF WAVE file gets its format tag, other content gets a
 * description and a note on whether FMOD may open it. RefusalReason joins that result with the
 * decoder's error, so the sniffing has to come first. It reads the description for NotRiff and
 * NotWave and the tag for UnsupportedCodec; the other errors need neither.
 */
#include "check/wav_sniff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace simcheck {
namespace {

bool StartsWith(const std::vector<uint8_t>& b, const char* magic) {
    const std::size_t n = std::strlen(magic);
    return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

uint32_t Le32(const uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would
    // reach the sign bit. The bytes 10 00 00 00 (hex) give 16.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The format tag of the first fmt chunk of a RIFF WAVE file.
int FormatTag(const std::vector<uint8_t>& b) {
    // Chunks start after the 12 bytes of "RIFF", the RIFF size and "WAVE", which the caller has
    // made sure are there.
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = Le32(&b[at + 4]);
        if (std::memcmp(&b[at], "fmt ", 4) == 0) {
            // The two tag bytes are enough: a fmt chunk cut off after them still names its codec.
            if (at + 10 > b.size()) return -1;
            return b[at + 8] | b[at + 9] << 8;
        }
        // Chunk data is padded to an even length: a chunk of 5 bytes at 12 puts the next at 12 + 8
        // + 5 + 1 = 26. The 64-bit sum cannot wrap on a size near 4 GiB, and it moves on by at
        // least 8, so the loop ends.
        const uint64_t next = at + 8 + static_cast<uint64_t>(size) + (size & 1u);
        if (next > b.size()) return -1;
        at = static_cast<std::size_t>(next);
    }
    return -1;
}

std::string TagName(int tag) {
    switch (tag) {
        case 0x0002: return "Microsoft ADPCM";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG audio";
        case 0x0055: return "MP3";
        case 0x0161: return "WMA";
        default: break;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "format tag 0x%04X", static_cast<unsigned>(tag));
    return buf;
}

}  // namespace

Sniffed SniffContent(const std::vector<uint8_t>& b) {
    Sniffed s;
    if (StartsWith(b, "RIFF") && b.size() >= 12 && std::memcmp(&b[8], "WAVE", 4) == 0) {
        s.formatTag = FormatTag(b);
        if (s.formatTag == 0x0002 || s.formatTag == 0x0011 || s.formatTag == 0x0055 || s.formatTag == 0x0050 ||
            s.formatTag == 0x0006 || s.formatTag == 0x0007) {
            s.fmodMayOpen = true;
        }
        return s;
    }
    // Holds unless a branch below clears it; an empty file, RIFX, RF64 and a cut-off RIFF do.
    s.foreign = true;
    if (b.empty()) {
        s.foreign = false;
        return s;
    }
    // Without an ID3 tag, an MPEG frame starts with eleven set bits: 0xFF, then a byte such as
    // 0xFB, whose top three bits are set.
    if (StartsWith(b, "ID3") || (b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0)) {
        s.what = "an MP3 file with a .wav name";
        s.fmodMayOpen = true;
    } else if (StartsWith(b, "OggS")) {
        s.what = "an Ogg file with a .wav name";
        s.fmodMayOpen = true;
    } else if (StartsWith(b, "fLaC")) {
        s.what = "a FLAC file with a .wav name";
        s.fmodMayOpen = true;
    } else if (StartsWith(b, "FORM") && b.size() >= 12 &&
               (std::memcmp(&b[8], "AIFF", 4) == 0 || std::memcmp(&b[8], "AIFC", 4) == 0)) {
        s.what = "an AIFF file with a .wav name";
        s.fmodMayOpen = true;
    } else if (StartsWith(b, "RIFX")) {
        s.what = "a big-endian RIFX file";
        s.foreign = false;
    } else if (StartsWith(b, "RF64")) {
        s.what = "an RF64 file (a WAV for files over 4 GiB)";
        s.foreign = false;
    } else if (StartsWith(b, "RIFF")) {
        // WAVE has returned above, so 12 bytes or more mean another type, such as "AVI ".
        s.what = b.size() >= 12 ? "a RIFF file of type \"" + std::string(b.begin() + 8, b.begin() + 12) + "\", not WAVE"
                                : "a cut-off RIFF file";
        s.foreign = b.size() >= 12;
    } else {
        // The first 512 bytes decide. Bytes from 0x80 up count as text, so UTF-8 passes, while a
        // zero byte does not.
        const std::size_t n = std::min<std::size_t>(b.size(), 512);
        const bool text = std::all_of(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), [](uint8_t c) {
            return c == '\n' || c == '\r' || c == '\t' || (c >= 0x20 && c < 0x7F) || c >= 0x80;
        });
        s.what = text ? "a text file with a .wav name" : "data of an unknown kind with a .wav name";
    }
    return s;
}

std::string RefusalReason(simaudio::WavError error, const Sniffed& s, uint64_t declaredSamples) {
    using simaudio::WavError;
    std::string why;
    switch (error) {
        case WavError::None: return "it decodes";
        case WavError::Empty: why = "the file is empty (0 bytes)"; break;
        case WavError::NotRiff:
        case WavError::NotWave: why = s.what.empty() ? "it does not start like a WAV file" : "it is " + s.what; break;
        case WavError::Truncated: why = "the file ends inside its headers (a copy or download cut short)"; break;
        case WavError::NoFormat: why = "it has no fmt chunk (the format description)"; break;
        case WavError::NoData: why = "it has no data chunk (no samples)"; break;
        case WavError::BadChunkSize: why = "a chunk's size cannot be right (a broken header)"; break;
        case WavError::UnsupportedCodec:
            // Tag 0x0055 reads "its samples are MP3, not PCM or IEEE float"; with no tag found, -1
            // gives "in a codec".
            why = "its samples are " + (s.formatTag >= 0 ? TagName(s.formatTag) : std::string("in a codec")) +
                  ", not PCM or IEEE float";
            break;
        case WavError::BadChannels: why = "its channel count is 0 or above 8"; break;
        case WavError::BadRate: why = "its sample rate is 0 or above 384000 Hz"; break;
        case WavError::BadBlockAlign: why = "its block align does not match its channels and sample width"; break;
        case WavError::BadBits: why = "its sample width is not one the codec has (PCM 8/16/24/32, float 32/64)"; break;
        case WavError::TooLarge:
            why = declaredSamples > 0
                      ? "its header declares " + std::to_string(declaredSamples) +
                            " samples, more than the loader will keep in memory (" +
                            std::to_string(simaudio::kMaxDecodedSamples) + "), so its samples were not read"
                      : "it holds more samples than the loader will keep in memory";
            break;
    }
    return why;
}

}  // namespace simcheck
