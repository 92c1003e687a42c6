// WAV decoding throughput: the engine's one-pass decode into the mixer's
// layout (DecodeSound), the earlier two passes (DecodeWav, then
// PrepareSoundData), and the anchor, libsndfile reading the same file from
// memory with sf_readf_float. Ten seconds of 48 kHz stereo and mono, 16-bit,
// 24-bit and 32-bit float. bytes_per_second counts the file's sample bytes.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <malloc.h>

#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/sound_data.h"
#include "audio/sound_loader.h"
#include "audio/wav_decoder.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 10 * kRate;

// A memory file for libsndfile's virtual I/O.
struct Memory {
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size()); }
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<Memory*>(user);
    const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->pos + offset : size + offset;
    if (to < 0) to = 0;
    m->pos = to;
    return to;
}
sf_count_t Read(void* out, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->pos));
    std::memcpy(out, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
sf_count_t Write(const void* in, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    const auto end = static_cast<size_t>(m->pos + count);
    if (m->bytes.size() < end) m->bytes.resize(end);
    std::memcpy(m->bytes.data() + m->pos, in, static_cast<size_t>(count));
    m->pos += count;
    return count;
}
sf_count_t Tell(void* user) { return static_cast<Memory*>(user)->pos; }
SF_VIRTUAL_IO kIo{Length, Seek, Read, Write, Tell};

// A WAV file of a chord, written by libsndfile.
std::vector<uint8_t> MakeFile(int subtype, int channels) {
    Memory m;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* f = sf_open_virtual(&kIo, SFM_WRITE, &info, &m);
    if (f == nullptr) throw std::runtime_error(sf_strerror(nullptr));
    std::vector<float> samples(static_cast<size_t>(kFrames) * static_cast<size_t>(channels));
    for (int i = 0; i < kFrames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[static_cast<size_t>(i * channels + c)] =
                0.4f * std::sin(0.01f * static_cast<float>(i) * static_cast<float>(c + 1)) +
                0.3f * std::sin(0.0337f * static_cast<float>(i));
        }
    }
    sf_writef_float(f, samples.data(), kFrames);
    sf_close(f);
    return m.bytes;
}

int Subtype(int64_t kind) { return kind == 16 ? SF_FORMAT_PCM_16 : kind == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT; }
int64_t SampleBytes(int64_t kind, int64_t channels) {
    return static_cast<int64_t>(kFrames) * channels * (kind == 16 ? 2 : kind == 24 ? 3 : 4);
}

void BM_OnePass(benchmark::State& state) {
    const std::vector<uint8_t> file = MakeFile(Subtype(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        simaudio::SoundDecodeResult r = simaudio::DecodeSound(file.data(), file.size());
        benchmark::DoNotOptimize(r.data.mono.data());
        benchmark::DoNotOptimize(r.data.stereo.data());
    }
    state.SetBytesProcessed(state.iterations() * SampleBytes(state.range(0), state.range(1)));
}

// The one-pass decode and then the mono fold, as a stereo sound that plays 3D
// needs it (the fold is made on first need, not at decode).
void BM_OnePassAndFold(benchmark::State& state) {
    const std::vector<uint8_t> file = MakeFile(Subtype(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        simaudio::SoundDecodeResult r = simaudio::DecodeSound(file.data(), file.size());
        benchmark::DoNotOptimize(r.data.MonoFold().data());
        benchmark::DoNotOptimize(r.data.stereo.data());
    }
    state.SetBytesProcessed(state.iterations() * SampleBytes(state.range(0), state.range(1)));
}

void BM_TwoPass(benchmark::State& state) {
    const std::vector<uint8_t> file = MakeFile(Subtype(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        const simaudio::DecodeResult r = simaudio::DecodeWav(file.data(), file.size());
        simaudio::SoundData d = simaudio::PrepareSoundData(r.audio);
        // The former decode made a pair's fold at once: so does this.
        benchmark::DoNotOptimize(d.MonoFold().data());
        benchmark::DoNotOptimize(d.stereo.data());
    }
    state.SetBytesProcessed(state.iterations() * SampleBytes(state.range(0), state.range(1)));
}

void BM_Libsndfile(benchmark::State& state) {
    Memory m;
    m.bytes = MakeFile(Subtype(state.range(0)), static_cast<int>(state.range(1)));
    const auto channels = static_cast<size_t>(state.range(1));
    for (auto _ : state) {
        m.pos = 0;
        SF_INFO info{};
        SNDFILE* f = sf_open_virtual(&kIo, SFM_READ, &info, &m);
        // Its output buffer, not zero-filled, as ours is not.
        std::unique_ptr<float[]> out(new float[static_cast<size_t>(info.frames) * channels]);
        benchmark::DoNotOptimize(sf_readf_float(f, out.get(), info.frames));
        sf_close(f);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * SampleBytes(state.range(0), state.range(1)));
}

// The same from a file on disk (in the page cache), as createSound meets it:
// ours reads the file and decodes it (LoadSoundFile), libsndfile opens and
// reads it.
struct DiskFile {
    explicit DiskFile(const std::vector<uint8_t>& bytes)
        : path(
              (std::filesystem::temp_directory_path() / ("ruskelt-decode-bench-" + std::to_string(::getpid()) + ".wav"))
                  .string()) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) throw std::runtime_error("cannot write " + path);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~DiskFile() { std::remove(path.c_str()); }
    std::string path;
};

void BM_FileOurs(benchmark::State& state) {
    const DiskFile file(MakeFile(Subtype(state.range(0)), static_cast<int>(state.range(1))));
    for (auto _ : state) {
        simaudio::LoadedSound loaded = simaudio::LoadSoundFile(file.path);
        benchmark::DoNotOptimize(loaded.data.get());
    }
    state.SetBytesProcessed(state.iterations() * SampleBytes(state.range(0), state.range(1)));
}

void BM_FileLibsndfile(benchmark::State& state) {
    const DiskFile file(MakeFile(Subtype(state.range(0)), static_cast<int>(state.range(1))));
    const auto channels = static_cast<size_t>(state.range(1));
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* f = sf_open(file.path.c_str(), SFM_READ, &info);
        std::unique_ptr<float[]> out(new float[static_cast<size_t>(info.frames) * channels]);
        benchmark::DoNotOptimize(sf_readf_float(f, out.get(), info.frames));
        sf_close(f);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * SampleBytes(state.range(0), state.range(1)));
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bits", "channels"});
    for (int bits : {16, 24, 32})
        for (int channels : {1, 2}) b->Args({bits, channels});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_OnePass)->Apply(Args);
BENCHMARK(BM_OnePassAndFold)->ArgNames({"bits", "channels"})->Args({16, 2})->Args({24, 2})->Args({32, 2});
BENCHMARK(BM_TwoPass)->Apply(Args);
BENCHMARK(BM_Libsndfile)->Apply(Args);
BENCHMARK(BM_FileOurs)->Apply(Args);
BENCHMARK(BM_FileLibsndfile)->Apply(Args);

}  // namespace

int main(int argc, char** argv) {
    // Both sides at the allocator's steady state: without this, glibc hands
    // buffers of megabytes back to the system at every free, and the page
    // faults of the fresh memory (more buffers on our side: the file, mono and
    // stereo) would be measured instead of the decoding.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
