// The simulator's WAV writers in the browser, where there is no libsndfile:
// the same files, their headers from drive/wav_bytes.h, written into
// emscripten's file system.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "drive/wav_bytes.h"
#include "drive/wav_file.h"

// The writer's handle: an open file and its rate, for the header.
struct sf_private_tag {
    std::FILE* file = nullptr;
    int sampleRate = 0;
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
    sf_ = new sf_private_tag{OpenOrThrow(file), sampleRate};
    // The header is written again with the lengths at Close; this one keeps its room.
    const bool ok = pcm16 ? WriteAll(sf_->file, Pcm16WavHeader(sampleRate, 2, 0).data(), kPcm16HeaderBytes)
                          : WriteAll(sf_->file, FloatStereoWavHeader(sampleRate, 0).data(), kFloatStereoHeaderBytes);
    if (!ok) {
        std::fclose(sf_->file);
        delete sf_;
        sf_ = nullptr;
        throw WavError("cannot write " + file.string());
    }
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
    bool ok = false;
    if (pcm16_) {
        buffer_.resize(interleaved.size());
        ToPcm16Block(interleaved.data(), buffer_.data(), interleaved.size());
        ok = WriteAll(sf_->file, buffer_.data(), buffer_.size() * sizeof(int16_t));
    } else {
        // Little-endian floats, as the file wants them: WebAssembly is little-endian.
        ok = WriteAll(sf_->file, interleaved.data(), interleaved.size() * sizeof(float));
    }
    if (!ok) throw WavError("cannot write " + file_.string());
    frames_ += interleaved.size() / 2;
}

void StereoWavWriter::Close() {
    if (sf_ == nullptr) {
        return;
    }
    sf_private_tag* sf = sf_;
    sf_ = nullptr;
    bool ok = std::fseek(sf->file, 0, SEEK_SET) == 0;
    if (pcm16_) {
        ok = ok && WriteAll(sf->file, Pcm16WavHeader(sf->sampleRate, 2, frames_).data(), kPcm16HeaderBytes);
    } else {
        ok = ok && WriteAll(sf->file, FloatStereoWavHeader(sf->sampleRate, frames_).data(), kFloatStereoHeaderBytes);
    }
    ok = std::fclose(sf->file) == 0 && ok;
    delete sf;
    if (!ok) throw WavError("cannot finish " + file_.string());
}

}  // namespace simdrive
