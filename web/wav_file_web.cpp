// The simulator's WAV writers in the browser, where there is no libsndfile:
// the same files, their headers from drive/wav_bytes.h, written into
// emscripten's file system.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "drive/wav_bytes.h"
#include "drive/wav_file.h"

// The writer's handle: an open file, its rate for the header, and the
// samples, written at Close in one go (emscripten's in-memory files grow by
// an eighth at a time past 1 MB, copying all they hold each time).
struct sf_private_tag {
    std::FILE* file = nullptr;
    int sampleRate = 0;
    std::vector<uint8_t> data;
};

namespace simdrive {
namespace {

std::FILE* OpenOrThrow(const std::filesystem::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) throw WavError("cannot write " + file.string());
    return f;
}

bool WriteAll(std::FILE* f, const void* bytes, std::size_t n) { return std::fwrite(bytes, 1, n, f) == n; }

}  // namespace

void WriteMonoPcm16(const std::filesystem::path& file, int sampleRate, std::span<const float> samples) {
    std::vector<int16_t> pcm(samples.size());
    ToPcm16Block(samples.data(), pcm.data(), samples.size());
    std::FILE* f = OpenOrThrow(file);
    const auto header = Pcm16WavHeader(sampleRate, 1, samples.size());
    bool ok = WriteAll(f, header.data(), header.size()) && WriteAll(f, pcm.data(), pcm.size() * sizeof(int16_t));
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw WavError("cannot write " + file.string());
}

StereoWavWriter::StereoWavWriter(const std::filesystem::path& file, int sampleRate, bool pcm16)
    : file_(file), pcm16_(pcm16) {
    sf_ = new sf_private_tag{OpenOrThrow(file), sampleRate, {}};
}

StereoWavWriter::~StereoWavWriter() {
    if (sf_ != nullptr) {
        std::fclose(sf_->file);
        delete sf_;
    }
}

void StereoWavWriter::Write(std::span<const float> interleaved) {
    if (sf_ == nullptr) {
        throw WavError("cannot write " + file_.string() + ": already closed");
    }
    for (float s : interleaved) {
        if (!(s >= -1.0f && s <= 1.0f)) {
            ++over_;
        }
        peak_ = std::max(peak_, std::fabs(s));
    }
    const auto keep = [this](const void* bytes, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        sf_->data.insert(sf_->data.end(), b, b + n);
    };
    if (pcm16_) {
        buffer_.resize(interleaved.size());
        ToPcm16Block(interleaved.data(), buffer_.data(), interleaved.size());
        keep(buffer_.data(), buffer_.size() * sizeof(int16_t));
    } else {
        // Little-endian floats, as the file wants them: WebAssembly is little-endian.
        keep(interleaved.data(), interleaved.size() * sizeof(float));
    }
    frames_ += interleaved.size() / 2;
}

void StereoWavWriter::Close() {
    if (sf_ == nullptr) {
        return;
    }
    sf_private_tag* sf = sf_;
    sf_ = nullptr;
    bool ok = pcm16_
                  ? WriteAll(sf->file, Pcm16WavHeader(sf->sampleRate, 2, frames_).data(), kPcm16HeaderBytes)
                  : WriteAll(sf->file, FloatStereoWavHeader(sf->sampleRate, frames_).data(), kFloatStereoHeaderBytes);
    ok = WriteAll(sf->file, sf->data.data(), sf->data.size()) && ok;
    ok = std::fclose(sf->file) == 0 && ok;
    delete sf;
    if (!ok) throw WavError("cannot finish " + file_.string());
}

}  // namespace simdrive
