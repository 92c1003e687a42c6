#include "check/sound_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include "audio/sample_convert.h"
#include "host/input_file.h"

namespace simcheck {
namespace {

// Enough for the headers of any file a sound editor writes; a file whose
// format or data chunk lies further in is read whole instead.
constexpr std::size_t kHeadBytes = std::size_t{1} << 20;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// Reads until `n` bytes or the end: how many, -1 on an error.
long long ReadFull(simhost::InputFile& in, uint8_t* to, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const long long r = in.Read(to + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(got);
}

void Decode(SoundFile& out, const uint8_t* bytes, std::size_t size) {
    simaudio::DecodeResult decoded = simaudio::DecodeWav(bytes, size);
    out.error = decoded.error;
    out.status = decoded.error == simaudio::WavError::None ? SoundFile::Status::Decoded : SoundFile::Status::Refused;
    out.audio = std::move(decoded.audio);
}

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The samples of a file larger than its head, converted block by block as
// they are read (the parser has checked the head).
void Stream(SoundFile& out, simhost::InputFile& in, const simaudio::WavLayout& layout, uint64_t fileSize) {
    const std::size_t dataStart = static_cast<std::size_t>(layout.samples - out.head.data());
    const uint32_t declared = simaudio::sample::Le32(layout.samples - 4);
    const uint64_t dataBytes = std::min<uint64_t>(declared, fileSize - dataStart);
    const uint64_t frames = dataBytes / static_cast<uint64_t>(layout.blockAlign);
    const uint64_t count = frames * static_cast<uint64_t>(layout.channels);
    if (count > simaudio::kMaxDecodedSamples) {
        out.status = SoundFile::Status::Refused;
        out.error = simaudio::WavError::TooLarge;
        out.declaredSamples = count;
        return;
    }
    simaudio::DecodedAudio& a = out.audio;
    try {
        a.samples.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        out.status = SoundFile::Status::Refused;
        out.error = simaudio::WavError::TooLarge;
        out.declaredSamples = count;
        return;
    }
    const std::size_t width = static_cast<std::size_t>(layout.bits / 8);
    uint64_t done = 0;
    const auto convert = [&](const uint8_t* p, std::size_t samples) {
        simaudio::sample::WithReader(layout.isFloat, layout.bits, [&](auto read) {
            constexpr std::size_t kBytes = decltype(read)::kBytes;
            float* dst = a.samples.data() + done;
            for (std::size_t i = 0; i < samples; ++i) dst[i] = read(p + kBytes * i);
        });
        done += samples;
    };
    // What the head holds of the samples, then the rest as it comes, a
    // sample cut by a block's end carried over to the next.
    const std::size_t inHead = std::min<uint64_t>(out.head.size() - dataStart, count * width) / width;
    convert(out.head.data() + dataStart, inHead);
    std::vector<uint8_t> block(kBlockBytes + width);
    std::size_t carry = out.head.size() - dataStart - inHead * width;
    if (done < count) std::memcpy(block.data(), out.head.data() + dataStart + inHead * width, carry);
    while (done < count) {
        const uint64_t wanted = std::min<uint64_t>(kBlockBytes, (count - done) * width - carry);
        const long long got = ReadFull(in, block.data() + carry, static_cast<std::size_t>(wanted));
        if (got <= 0) {  // a read error, or the file shrank after it was opened
            out.status = SoundFile::Status::Unreadable;
            out.partial = true;
            out.reason = got < 0 ? in.reason() : "ends before its samples do (it changed while being read)";
            a.samples = {};
            return;
        }
        const std::size_t have = carry + static_cast<std::size_t>(got);
        const std::size_t whole = std::min<uint64_t>(have / width, count - done);
        convert(block.data(), whole);
        carry = have - whole * width;
        std::memmove(block.data(), block.data() + whole * width, carry);
    }
    if (layout.isFloat) {
        for (const float v : a.samples) a.nonFiniteSamples += std::isfinite(v) ? 0 : 1;
    }
    a.channels = layout.channels;
    a.sampleRate = layout.sampleRate;
    a.frames = frames;
    a.sourceBits = layout.bits;
    a.validBits = layout.validBits;
    a.sourceFloat = layout.isFloat;
    out.status = SoundFile::Status::Decoded;
    out.error = simaudio::WavError::None;
}

}  // namespace

SoundFile ReadSoundFile(const std::filesystem::path& path) {
    SoundFile out;
    simhost::InputFile in(path);
    if (!in.ok()) {
        out.status =
            EndsWith(in.reason(), "not a regular file") ? SoundFile::Status::NotRegular : SoundFile::Status::Unreadable;
        out.reason = in.reason();
        return out;
    }
    const uint64_t size = in.size();
    if (size > kMaxSoundFileBytes) {
        out.status = SoundFile::Status::TooBig;
        out.reason = "is " + simhost::FormatBytes(size) + ", larger than any sound the loader keeps (" +
                     simhost::FormatBytes(kMaxSoundFileBytes) + ")";
        return out;
    }
    out.head.resize(static_cast<std::size_t>(std::min<uint64_t>(size, kHeadBytes)));
    const long long got = ReadFull(in, out.head.data(), out.head.size());
    if (got < 0) {
        out.status = SoundFile::Status::Unreadable;
        out.partial = true;
        out.reason = in.reason();
        return out;
    }
    out.head.resize(static_cast<std::size_t>(got));
    if (out.head.size() < kHeadBytes || size <= out.head.size()) {
        // All of it (a file that shrank since it was opened: what is there).
        Decode(out, out.head.data(), out.head.size());
        return out;
    }
    simaudio::WavLayout layout;
    if (simaudio::ParseWav(out.head.data(), out.head.size(), simaudio::kMaxDecodedSamples, layout) ==
        simaudio::WavError::None) {
        Stream(out, in, layout, size);
    } else {
        // Headers beyond the head, or a file the head alone cannot judge:
        // the whole file, as the loader reads it.
        std::vector<uint8_t> all(out.head);
        try {
            all.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            out.status = SoundFile::Status::Refused;
            out.error = simaudio::WavError::TooLarge;
            return out;
        }
        const long long rest = ReadFull(in, all.data() + out.head.size(), all.size() - out.head.size());
        if (rest < 0) {
            out.status = SoundFile::Status::Unreadable;
            out.partial = true;
            out.reason = in.reason();
            return out;
        }
        all.resize(out.head.size() + static_cast<std::size_t>(rest));
        Decode(out, all.data(), all.size());
    }
    // Only the start is kept for a refusal's message.
    out.head.resize(std::min<std::size_t>(out.head.size(), 4096));
    out.head.shrink_to_fit();
    return out;
}

}  // namespace simcheck
