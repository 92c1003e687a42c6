#include "report/page_audio.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drive/render.h"
#include "drive/wav_file.h"
#include "report/huge_pages.h"

namespace simreport {
namespace {

// Base64, a pair of digits for each 12 bits.
class Base64Digits {
public:
    Base64Digits() {
        static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int v = 0; v < 4096; ++v) {
            pairs_[v][0] = kDigits[v >> 6];
            pairs_[v][1] = kDigits[v & 63];
        }
    }
    // Four digits for each three bytes of `in`; returns the end of the digits.
    char* Triples(const uint8_t* in, std::size_t triples, char* out) const {
        for (std::size_t t = 0; t < triples; ++t, in += 3, out += 4) {
            const uint32_t v = static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2];
            std::memcpy(out, pairs_[v >> 12], 2);
            std::memcpy(out + 2, pairs_[v & 0xFFF], 2);
        }
        return out;
    }
    // The digits of the last one or two bytes, padded.
    void Tail(const uint8_t* in, std::size_t n, std::string& out) const {
        if (n == 0) return;
        const uint8_t last[3] = {in[0], n > 1 ? in[1] : uint8_t{0}, 0};
        char digits[4];
        Triples(last, 1, digits);
        if (n == 1) digits[2] = '=';
        digits[3] = '=';
        out.append(digits, 4);
    }

private:
    char pairs_[4096][2];
};

const Base64Digits& Digits() {
    static const Base64Digits digits;
    return digits;
}

}  // namespace

std::string Base64(std::string_view bytes) {
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t triples = bytes.size() / 3;
    std::string out(triples * 4, '\0');
    Digits().Triples(in, triples, out.data());
    Digits().Tail(in + triples * 3, bytes.size() - triples * 3, out);
    return out;
}

namespace {

// The page's audio: a 16-bit PCM WAV of the mix through libsndfile's virtual
// I/O, turned into base64 as it is written, so that no copy of the whole WAV
// is made. libsndfile writes the header first and again, with its sizes, when
// it closes; so the first bytes are held back until then, and all after them
// is encoded as it comes (libsndfile only appends there).
class Base64WavSink {
public:
    explicit Base64WavSink(std::size_t dataBytes) {
        out_.reserve((dataBytes + kHead) / 3 * 4 + 8);
        AdviseHugePages(out_.data(), out_.capacity());
    }

    sf_count_t Write(const void* ptr, sf_count_t count) {
        auto* in = static_cast<const uint8_t*>(ptr);
        auto n = static_cast<std::size_t>(count);
        while (n > 0 && pos_ < kHead) {
            head_[pos_++] = *in++;
            --n;
            end_ = std::max(end_, pos_);
        }
        if (n == 0) return count;
        if (pos_ != end_) {
            failed_ = true;  // not thrown through libsndfile: it sees a short write
            return 0;
        }
        pos_ += n;
        end_ = pos_;
        while (n > 0 && carried_ > 0 && carried_ < 3) {
            carry_[carried_++] = *in++;
            --n;
        }
        if (carried_ == 3) {
            Append(carry_, 1);
            carried_ = 0;
        }
        const std::size_t triples = n / 3;
        Append(in, triples);
        in += triples * 3;
        for (n -= triples * 3; n > 0; --n) carry_[carried_++] = *in++;
        return count;
    }
    sf_count_t Seek(sf_count_t offset, int whence) {
        const sf_count_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? static_cast<sf_count_t>(pos_)
                                                     : static_cast<sf_count_t>(end_);
        pos_ = static_cast<std::size_t>(std::max<sf_count_t>(0, base + offset));
        return static_cast<sf_count_t>(pos_);
    }
    sf_count_t Read(void* ptr, sf_count_t count) {
        const std::size_t held = std::min(end_, kHead);
        const std::size_t n = std::min(static_cast<std::size_t>(count), pos_ < held ? held - pos_ : 0);
        std::memcpy(ptr, head_ + pos_, n);
        pos_ += n;
        return static_cast<sf_count_t>(n);
    }
    sf_count_t Length() const { return static_cast<sf_count_t>(end_); }
    sf_count_t Tell() const { return static_cast<sf_count_t>(pos_); }

    // The digits of the whole file.
    std::string Finish() {
        if (failed_) throw simdrive::RenderFailure("cannot encode the report's audio: a write before its end");
        if (end_ <= kHead) {
            out_.clear();
            return Base64(std::string_view(reinterpret_cast<const char*>(head_), end_));
        }
        Append(nullptr, 0);
        Digits().Triples(head_, kHead / 3, out_.data());
        Digits().Tail(carry_, carried_, out_);
        return std::move(out_);
    }

private:
    void Append(const uint8_t* in, std::size_t triples) {
        if (out_.empty()) out_.assign(kHead / 3 * 4, '\0');  // the head's place
        const std::size_t at = out_.size();
        out_.resize(at + triples * 4);
        Digits().Triples(in, triples, out_.data() + at);
    }

    static constexpr std::size_t kHead = 96;  // a multiple of 3, beyond any header of ours
    uint8_t head_[kHead] = {};
    uint8_t carry_[3] = {};
    std::size_t carried_ = 0;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool failed_ = false;
    std::string out_;
};

}  // namespace

std::string PageAudioBase64(const std::vector<float>& stereo, int sampleRate) {
    Base64WavSink sink(stereo.size() * 2);
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* u) { return static_cast<Base64WavSink*>(u)->Length(); };
    io.seek = [](sf_count_t offset, int whence, void* u) {
        return static_cast<Base64WavSink*>(u)->Seek(offset, whence);
    };
    io.read = [](void* ptr, sf_count_t count, void* u) { return static_cast<Base64WavSink*>(u)->Read(ptr, count); };
    io.write = [](const void* ptr, sf_count_t count, void* u) {
        return static_cast<Base64WavSink*>(u)->Write(ptr, count);
    };
    io.tell = [](void* u) { return static_cast<Base64WavSink*>(u)->Tell(); };
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (sf == nullptr)
        throw simdrive::RenderFailure(std::string("cannot encode the report's audio: ") + sf_strerror(nullptr));
    struct Closer {
        SNDFILE* sf;
        ~Closer() {
            if (sf != nullptr) sf_close(sf);
        }
    } closer{sf};
    constexpr std::size_t kChunk = 3 * 4096;  // samples
    int16_t pcm[kChunk];
    for (std::size_t at = 0; at < stereo.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, stereo.size() - at);
        simdrive::ToPcm16Block(stereo.data() + at, pcm, n);
        if (sf_write_short(sf, pcm, static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n)) {
            throw simdrive::RenderFailure(std::string("cannot encode the report's audio: ") + sf_strerror(sf));
        }
    }
    closer.sf = nullptr;
    sf_close(sf);
    return sink.Finish();
}

}  // namespace simreport
