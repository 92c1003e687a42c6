// The test programs of the plugin's logic do not link libsndfile; a canonical
// 44-byte-header PCM file is all a fixture needs.
#include "support/wav_file.h"

#include <cmath>
#include <numbers>

#include "support/temp_folder.h"

namespace rtest {

namespace {

// Low byte first, as RIFF requires, whatever the host's byte order: 0x5622 goes out as 22 56.
void Put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace

std::string MakeWavBytes(const WavSpec& desc) {
    const auto channels = static_cast<uint16_t>(desc.channels);
    // Two bytes per sample in each channel: the default 2205 mono frames give 4410.
    const uint32_t dataBytes = desc.frames * channels * 2u;
    std::string out;
    out += "RIFF";
    // The RIFF size leaves out its own tag and size field, so 44 - 8 = 36 header bytes count: 4446
    // for the default spec.
    Put32(out, 36u + dataBytes);
    out += "WAVE";
    out += "fmt ";
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, channels);
    Put32(out, static_cast<uint32_t>(desc.sampleRate));
    Put32(out, static_cast<uint32_t>(desc.sampleRate) * channels * 2u);
    Put16(out, static_cast<uint16_t>(channels * 2u));
    Put16(out, 16);
    out += "data";
    Put32(out, dataBytes);
    for (uint32_t i = 0; i < desc.frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * desc.frequency * i / desc.sampleRate;
        // An amplitude of 1 peaks at 32767; a larger one would leave the int16_t range.
        const auto sample = static_cast<int16_t>(std::lround(std::sin(phase) * desc.amplitude * 32767.0));
        // Channels are interleaved, and each gets the same sample.
        for (uint16_t c = 0; c < channels; ++c) Put16(out, static_cast<uint16_t>(sample));
    }
    return out;
}

void WriteWav(const std::filesystem::path& path, const WavSpec& desc) { WriteFile(path, MakeWavBytes(desc)); }

}  // namespace rtest
