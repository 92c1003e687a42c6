// Feeds arbitrary bytes to the WAV decoder. The sanitizers catch bad reads and
// undefined behaviour; the checks below catch results that are wrong without
// crashing.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/sound_data.h"
#include "audio/wav_decoder.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "wav_decoder_fuzz: invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const simaudio::DecodeResult r = simaudio::DecodeWav(data, size);
    Check(std::strcmp(simaudio::WavErrorName(r.error), "Unknown") != 0, "error has a name");
    const simaudio::DecodedAudio& a = r.audio;

    // A reader that has only a head of the file (in a buffer of its own, so
    // that a read past it is caught): wherever the head decides, the same
    // refusal, or the same layout with the samples where the whole file has them.
    simaudio::WavLayout whole;
    const simaudio::WavError wholeError = simaudio::ParseWav(data, size, simaudio::kMaxDecodedSamples, whole);
    Check(wholeError == r.error, "ParseWav refuses what DecodeWav refuses");
    for (const size_t limit : {size_t{16}, size_t{64}, size_t{4096}}) {
        if (size == 0) break;
        const std::vector<uint8_t> head(data, data + std::min(size, limit));
        simaudio::WavLayout part;
        uint64_t offset = 0;
        simaudio::WavError partError = simaudio::WavError::None;
        if (!simaudio::ParseWavHead(head.data(), head.size(), size, simaudio::kMaxDecodedSamples, part, offset,
                                    partError)) {
            Check(head.size() < size, "a head that is the whole file decides");
            continue;
        }
        Check(partError == wholeError, "the head's verdict is the whole file's");
        if (wholeError == simaudio::WavError::None) {
            Check(part.frames == whole.frames && part.channels == whole.channels && part.bits == whole.bits &&
                      part.isFloat == whole.isFloat && part.sampleRate == whole.sampleRate &&
                      part.blockAlign == whole.blockAlign && offset == static_cast<uint64_t>(whole.samples - data),
                  "the head finds the samples where the whole file has them");
        }
    }

    // The engine's one-pass decode refuses the same files and gives the same
    // floats as folding DecodeWav's samples, non-finite ones dropped to 0.
    const simaudio::SoundDecodeResult sound = simaudio::DecodeSound(data, size);
    Check(sound.error == r.error, "DecodeSound refuses what DecodeWav refuses");

    if (r.error != simaudio::WavError::None) {
        Check(a.samples.empty() && a.frames == 0, "a refused file yields no audio");
        Check(sound.data.mono.empty() && sound.data.frames == 0, "a refused file yields no sound");
        return 0;
    }
    const simaudio::SoundData fold = simaudio::PrepareSoundData(a);
    Check(sound.data.frames == a.frames && sound.data.nonFiniteSamples == a.nonFiniteSamples &&
              fold.nonFiniteSamples == a.nonFiniteSamples,
          "DecodeSound counts the non-finite samples DecodeWav meets");
    // A pair's fold is made on first need, from the pair: compare once made.
    Check(sound.data.mono.empty() == (a.channels == 2 || a.frames == 0), "only a pair's fold waits to be made");
    sound.data.MonoFold();
    fold.MonoFold();
    Check(sound.data.mono.size() == fold.mono.size() && sound.data.stereo.size() == fold.stereo.size() &&
              (fold.mono.empty() ||
               std::memcmp(sound.data.mono.data(), fold.mono.data(), fold.mono.size() * sizeof(float)) == 0) &&
              (fold.stereo.empty() ||
               std::memcmp(sound.data.stereo.data(), fold.stereo.data(), fold.stereo.size() * sizeof(float)) == 0),
          "DecodeSound's layout equals the fold of DecodeWav's samples");
    simaudio::AllowWideVectors(false);
    const simaudio::SoundDecodeResult narrow = simaudio::DecodeSound(data, size);
    simaudio::AllowWideVectors(true);
    narrow.data.MonoFold();
    Check(narrow.data.mono.size() == sound.data.mono.size() && narrow.data.stereo.size() == sound.data.stereo.size() &&
              (narrow.data.mono.empty() || std::memcmp(narrow.data.mono.data(), sound.data.mono.data(),
                                                       narrow.data.mono.size() * sizeof(float)) == 0) &&
              (narrow.data.stereo.empty() || std::memcmp(narrow.data.stereo.data(), sound.data.stereo.data(),
                                                         narrow.data.stereo.size() * sizeof(float)) == 0) &&
              narrow.data.nonFiniteSamples == sound.data.nonFiniteSamples,
          "the SSE2 and AVX2 code give the same layout");
    for (float v : sound.data.mono) Check(std::isfinite(v), "the mono fold is finite");
    for (float v : sound.data.stereo) Check(std::isfinite(v), "the stereo pair is finite");

    Check(a.channels >= 1 && a.channels <= 8, "channels in 1..8");
    Check(a.sampleRate >= 1 && a.sampleRate <= 384000, "rate in 1..384000");
    Check(a.samples.size() == a.frames * static_cast<uint64_t>(a.channels), "samples == frames * channels");
    const bool bitsOk = a.sourceFloat
                            ? (a.sourceBits == 32 || a.sourceBits == 64)
                            : (a.sourceBits == 8 || a.sourceBits == 16 || a.sourceBits == 24 || a.sourceBits == 32);
    Check(bitsOk, "a source width the decoder supports");
    Check(a.validBits >= 1 && a.validBits <= a.sourceBits, "valid bits within the container");
    // Every decoded sample came from whole bytes of the input.
    Check(a.frames * static_cast<uint64_t>(a.channels) * static_cast<uint64_t>(a.sourceBits / 8) <= size,
          "no more sample bytes than the file holds");
    if (!a.sourceFloat) {
        // [-1, 1], not [-1, 1): a 32-bit maximum rounds up to 1.0f on its way to float.
        for (float s : a.samples) Check(std::isfinite(s) && s >= -1.0f && s <= 1.0f, "integer samples in [-1, 1]");
    }

    // The same bytes decode the same way again.
    const simaudio::DecodeResult again = simaudio::DecodeWav(data, size);
    const bool same =
        again.error == r.error && again.audio.frames == a.frames && again.audio.samples.size() == a.samples.size() &&
        (a.samples.empty() ||
         std::memcmp(again.audio.samples.data(), a.samples.data(), a.samples.size() * sizeof(float)) == 0);
    Check(same, "decoding is repeatable");
    return 0;
}
