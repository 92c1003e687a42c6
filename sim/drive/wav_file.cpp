#include "drive/wav_file.h"

#include <algorithm>
#include <cmath>

#include <sndfile.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/excerpt.h"
#include "host/output_file.h"

namespace simdrive {
namespace {

std::string SfError(SNDFILE* sf, const std::filesystem::path& file, const char* what) {
    return std::string(what) + " " + simhost::QuotePath(file) + ": " + sf_strerror(sf);
}

// Into the output's temporary file: the WAV appears under its name only
// once it is whole.
SNDFILE* OpenForWrite(simhost::OutputFile& out, int sampleRate, int channels, int format) {
    if (!out.ok()) throw WavError(out.reason());
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* sf = sf_open_fd(out.fd(), SFM_WRITE, &info, SF_FALSE);
    if (sf == nullptr) {
        throw WavError(SfError(nullptr, out.target(), "cannot write"));
    }
    // The peak chunk holds the time of writing; leave it out so that the
    // same sound always makes the same file.
    sf_command(sf, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return sf;
}

// The largest magnitude (NaN not taken) and the samples outside [-1, 1]
// (NaN counted), lane by lane as one at a time: a maximum and a count do not
// depend on the order.
void CountPeak(const float* in, std::size_t n, float& peak, uint64_t& over) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 peaks = _mm_set1_ps(peak);
    __m128i outside = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_and_ps(_mm_loadu_ps(in + i), magnitude);
        // maxps answers its second operand when either is NaN.
        peaks = _mm_max_ps(a, peaks);
        // |s| <= 1 is false for NaN: each lane outside adds -(-1).
        outside = _mm_sub_epi32(outside, _mm_castps_si128(_mm_cmpnle_ps(a, one)));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, peaks);
    for (const float l : lanes) peak = std::max(peak, l);
    uint32_t counts[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counts), outside);
    for (const uint32_t c : counts) over += c;
#endif
    for (; i < n; ++i) {
        if (!(in[i] >= -1.0f && in[i] <= 1.0f)) ++over;
        peak = std::max(peak, std::fabs(in[i]));
    }
}

}  // namespace

void WriteMonoPcm16(const std::filesystem::path& file, int sampleRate, std::span<const float> samples) {
    simhost::OutputFile out(file);
    SNDFILE* sf = OpenForWrite(out, sampleRate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<int16_t> pcm(samples.size());
    ToPcm16Block(samples.data(), pcm.data(), samples.size());
    sf_count_t written = sf_write_short(sf, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    std::string error = written == static_cast<sf_count_t>(pcm.size()) ? "" : SfError(sf, file, "cannot write");
    if (sf_close(sf) != 0 && error.empty()) {
        error = "cannot finish " + file.string();
    }
    if (error.empty() && !out.Commit()) error = out.reason();
    if (!error.empty()) {
        throw WavError(error);
    }
}

WavData ReadWav(const std::filesystem::path& file) {
    // Zeroed because libsndfile expects the format field to be 0 when opening for reading.
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
    if (sf == nullptr) {
        throw WavError(SfError(nullptr, file, "cannot read"));
    }
    WavData data;
    data.sampleRate = info.samplerate;
    data.channels = info.channels;
    data.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    sf_count_t got = sf_readf_float(sf, data.samples.data(), info.frames);
    sf_close(sf);
    // Trims the buffer to the frames actually read, should the file hold fewer than its header
    // says.
    data.samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
    return data;
}

StereoWavWriter::StereoWavWriter(const std::filesystem::path& file, int sampleRate, bool pcm16)
    : file_(file), out_(std::make_shared<simhost::OutputFile>(file)), pcm16_(pcm16) {
    auto& out = *static_cast<simhost::OutputFile*>(out_.get());
    // Float data in a plain WAVE_FORMAT_IEEE_FLOAT header draws warnings from
    // common tools; the extensible header (with the front left/right mask)
    // is what they expect for it.
    sf_ = pcm16 ? OpenForWrite(out, sampleRate, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16)
                : OpenForWrite(out, sampleRate, 2, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
}

// Never closed: an unfinished WAV is dropped, any older one left as it was.
StereoWavWriter::~StereoWavWriter() {
    // Covers a writer abandoned without Close, as when an exception unwinds; a destructor must not
    // throw, so the result is ignored.
    if (sf_ != nullptr) {
        sf_close(sf_);
    }
}

void StereoWavWriter::Write(std::span<const float> interleaved) {
    if (sf_ == nullptr) {
        throw WavError("cannot write " + simhost::QuotePath(file_) + ": already closed");
    }
    CountPeak(interleaved.data(), interleaved.size(), peak_, over_);
    sf_count_t want = static_cast<sf_count_t>(interleaved.size());
    sf_count_t written = 0;
    if (pcm16_) {
        buffer_.resize(interleaved.size());
        ToPcm16Block(interleaved.data(), buffer_.data(), interleaved.size());
        written = sf_write_short(sf_, buffer_.data(), want);
    } else {
        written = sf_write_float(sf_, interleaved.data(), want);
    }
    if (written != want) {
        throw WavError(SfError(sf_, file_, "cannot write"));
    }
    frames_ += interleaved.size() / 2;
}

void StereoWavWriter::Close() {
    if (sf_ == nullptr) {
        return;
    }
    SNDFILE* sf = sf_;
    sf_ = nullptr;
    if (sf_close(sf) != 0) {
        throw WavError("cannot finish " + file_.string());
    }
    auto& out = *static_cast<simhost::OutputFile*>(out_.get());
    if (!out.Commit()) throw WavError(out.reason());
}

}  // namespace simdrive
