// WAV files written through libsndfile: the demo pack's mono 16-bit sounds
// and the render's stereo output (32-bit float, or 16-bit PCM with clipping
// counted). Written byte-for-byte the same on every run: no peak chunk (it
// carries a time stamp).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace simdrive {

class WavError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A float sample (full scale +-1.0) as 16-bit PCM: rounded (half away from
// zero), clipped to full scale. Inline, so that a loop over a whole render
// costs no call per sample: the sum below is exact in double for a float
// of at most 32767, so truncating it rounds as std::lround does (checked
// over every float).
inline int16_t ToPcm16(float sample, bool* clipped = nullptr) {
    const bool over = !(sample >= -1.0f && sample <= 1.0f);
    if (clipped != nullptr) {
        *clipped = over;
    }
    const float s = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
    const double x = static_cast<double>(s * 32767.0f);
    return static_cast<int16_t>(x >= 0.0 ? static_cast<int>(x + 0.5) : -static_cast<int>(0.5 - x));
}

// ToPcm16 of each of n samples, four at a time where the processor has SSE2.
void ToPcm16Block(const float* in, int16_t* out, std::size_t n);

// Writes a mono 16-bit PCM WAV. Throws WavError.
void WriteMonoPcm16(const std::filesystem::path& file, int sampleRate, std::span<const float> samples);

// Reads any WAV libsndfile opens into interleaved float (for tests and checks).
struct WavData {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
};
WavData ReadWav(const std::filesystem::path& file);

// The render's output, written as frames come: interleaved stereo at 48 kHz.
class StereoWavWriter {
public:
    // Starts the file under a temporary name beside it; Close() puts it in
    // place, whole (until then an older file of the name stays as it was).
    // Throws WavError.
    StereoWavWriter(const std::filesystem::path& file, int sampleRate, bool pcm16);
    ~StereoWavWriter();
    StereoWavWriter(const StereoWavWriter&) = delete;
    StereoWavWriter& operator=(const StereoWavWriter&) = delete;

    // Appends interleaved stereo samples. Throws WavError.
    void Write(std::span<const float> interleaved);
    // Finishes the header and puts the file in place. Throws WavError (the
    // reason of a write error, such as a full disk). A writer destroyed
    // unclosed leaves no file.
    void Close();

    uint64_t FramesWritten() const { return frames_; }
    // Samples beyond full scale (|x| > 1): clipped in 16-bit PCM; kept as
    // they are in float files, but counted all the same.
    uint64_t OverFullScale() const { return over_; }
    float Peak() const { return peak_; }

private:
    std::filesystem::path file_;
    SNDFILE* sf_ = nullptr;  // opaque: each implementation defines its handle
    // The native writer's temporary file (a simhost::OutputFile), renamed
    // into place by Close(); unused where another implementation writes.
    std::shared_ptr<void> out_;
    bool pcm16_ = false;
    uint64_t frames_ = 0;
    uint64_t over_ = 0;
    float peak_ = 0.0f;
    std::vector<int16_t> buffer_;
};

}  // namespace simdrive
