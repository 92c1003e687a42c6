// The software mixer, driven through the audio library seam as the plugin
// drives it: N voices of one looping 2 s, 48 kHz, mono 16-bit sound, each
// voice's pitch changed every 800 output frames (one update), 2D and 3D.
// Beside it, the bare limit: a scalar linear-resampling loop over the same
// samples with nothing else to do.
//
// The counter t_per_voice_frame is the time per voice and output frame.
// Instructions per voice-frame come from bench/run.sh, which runs one
// workload of this program ("--count KIND VOICES UPDATES") under callgrind:
// no hardware counters are needed.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "bench_main.h"
#include "platform/fmod_core.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSoundFrames = 2 * kRate;
constexpr uint32_t kFramesPerUpdate = 800;

// The looping sound: a few partials, whole periods in 2 s, as 16-bit PCM.
std::vector<int16_t> LoopSamples() {
    std::vector<int16_t> s(kSoundFrames);
    for (int i = 0; i < kSoundFrames; ++i) {
        double t = static_cast<double>(i) / kRate;
        double v = 0.5 * std::sin(2 * std::numbers::pi * 110 * t) + 0.25 * std::sin(2 * std::numbers::pi * 330 * t) +
                   0.1 * std::sin(2 * std::numbers::pi * 1210 * t);
        s[static_cast<std::size_t>(i)] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
    return s;
}

const std::string& LoopWavPath() {
    static const std::string path = benchmain::WriteLoopWav("mixer-bench", LoopSamples(), kRate);
    return path;
}

// Pitch of voice v at update u: spread over 0.8 .. 1.2, different per voice.
float PitchAt(int u, int v) { return 0.8f + 0.4f * static_cast<float>((u * 7 + v * 13) % 100) / 100.0f; }

// A system with N voices of the loop playing, through the seam only.
struct EngineRig {
    FMOD::System* system = nullptr;
    FMOD::Sound* sound = nullptr;
    std::vector<FMOD::Channel*> channels;

    EngineRig(int voices, bool threeD) {
        simaudio::ResetEngine();
        simaudio::SetJournalEnabled(false);  // measure the mixer, not the journal
        simaudio::SetOutputCapture(false);
        if (FMOD_System_Create(&system, FMOD_VERSION) != FMOD_OK ||
            system->init(512, FMOD_INIT_NORMAL, nullptr) != FMOD_OK) {
            throw std::runtime_error("no audio system");
        }
        FMOD_MODE mode = FMOD_CREATESAMPLE | FMOD_LOOP_NORMAL | (threeD ? FMOD_3D : FMOD_2D);
        if (system->createSound(LoopWavPath().c_str(), mode, nullptr, &sound) != FMOD_OK) {
            throw std::runtime_error("cannot load " + LoopWavPath());
        }
        FMOD_VECTOR origin{0, 0, 0}, still{0, 0, 0}, forward{0, 1, 0}, up{0, 0, 1};
        system->set3DListenerAttributes(0, &origin, &still, &forward, &up);
        for (int v = 0; v < voices; ++v) {
            FMOD::Channel* ch = nullptr;
            if (system->playSound(sound, nullptr, true, &ch) != FMOD_OK) throw std::runtime_error("playSound failed");
            if (threeD) {
                double a = 2.0 * std::numbers::pi * v / voices;
                float r = 3.0f + static_cast<float>(v % 7) * 4.0f;
                FMOD_VECTOR pos{r * static_cast<float>(std::cos(a)), r * static_cast<float>(std::sin(a)), 0.5f};
                ch->set3DAttributes(&pos, &still);
                ch->set3DMinMaxDistance(1.0f, 300.0f);
            }
            ch->setVolume(0.3f);
            ch->setPitch(PitchAt(0, v));
            ch->setPaused(false);
            channels.push_back(ch);
        }
    }
    ~EngineRig() {
        system->close();
        system->release();
        simaudio::ResetEngine();
    }
};

// The bare limit: what resampling N voices costs with nothing around it.
struct BareRig {
    std::vector<float> data;  // the loop, plus its first sample again so interpolation wraps
    std::vector<uint64_t> positions;
    std::vector<float> out;

    explicit BareRig(int voices) : positions(static_cast<std::size_t>(voices)), out(2 * kFramesPerUpdate) {
        std::vector<int16_t> s = LoopSamples();
        data.resize(s.size() + 1);
        for (std::size_t i = 0; i < s.size(); ++i) data[i] = static_cast<float>(s[i]) / 32768.0f;
        data.back() = data.front();
    }
};

// The workloads. Not inlined, so that callgrind can count exactly them.
__attribute__((noinline)) void EngineWorkload(EngineRig& rig, int updates, int firstUpdate) {
    for (int u = firstUpdate; u < firstUpdate + updates; ++u) {
        for (std::size_t v = 0; v < rig.channels.size(); ++v) {
            rig.channels[v]->setPitch(PitchAt(u, static_cast<int>(v)));
        }
        rig.system->update();
        simaudio::AdvanceClock(kFramesPerUpdate);
    }
}

__attribute__((noinline)) void BareWorkload(BareRig& rig, int updates, int firstUpdate) {
    constexpr uint64_t kLength = static_cast<uint64_t>(kSoundFrames) << 32;
    float* out = rig.out.data();
    const float* d = rig.data.data();
    for (int u = firstUpdate; u < firstUpdate + updates; ++u) {
        std::memset(out, 0, rig.out.size() * sizeof(float));
        for (std::size_t v = 0; v < rig.positions.size(); ++v) {
            const uint64_t step =
                static_cast<uint64_t>(static_cast<double>(PitchAt(u, static_cast<int>(v))) * 4294967296.0);
            const float gl = 0.2f, gr = 0.25f;
            uint64_t pos = rig.positions[v];
            uint32_t k = 0;
            while (k < kFramesPerUpdate) {
                // Frames until the loop point, so that the inner loop has no wrap test.
                uint64_t left = (kLength - pos + step - 1) / step;
                uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(left, kFramesPerUpdate - k));
                for (uint32_t e = k + run; k < e; ++k) {
                    const uint32_t i = static_cast<uint32_t>(pos >> 32);
                    // The fraction's top 31 bits as a signed integer converts in one instruction.
                    const float f = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(pos) >> 1)) *
                                    (1.0f / 2147483648.0f);
                    const float s = d[i] + (d[i + 1] - d[i]) * f;
                    out[2 * k] += s * gl;
                    out[2 * k + 1] += s * gr;
                    pos += step;
                }
                if (pos >= kLength) pos -= kLength;
            }
            rig.positions[v] = pos;
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

void SetVoiceFrameCounter(benchmark::State& state, int voices) {
    state.counters["t_per_voice_frame"] =
        benchmark::Counter(static_cast<double>(voices) * kFramesPerUpdate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Mixer(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    EngineRig rig(voices, state.range(1) != 0);
    int u = 1;
    for (auto _ : state) {
        EngineWorkload(rig, 1, u++);
    }
    SetVoiceFrameCounter(state, voices);
}
BENCHMARK(BM_Mixer)->ArgNames({"voices", "3d"})->ArgsProduct({{5, 25, 100}, {0, 1}});

void BM_BareResample(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    BareRig rig(voices);
    int u = 1;
    for (auto _ : state) {
        BareWorkload(rig, 1, u++);
    }
    SetVoiceFrameCounter(state, voices);
}
BENCHMARK(BM_BareResample)->ArgNames({"voices"})->Arg(5)->Arg(25)->Arg(100);

// `mixer_bench --count engine2d|engine3d|bare VOICES UPDATES`: one workload,
// for counting instructions under callgrind; prints the voice-frames done.
int Count(const char* kind, int voices, int updates) {
    const std::string k = kind;
    if (k == "bare") {
        BareRig rig(voices);
        BareWorkload(rig, updates, 1);
    } else if (k == "engine2d" || k == "engine3d") {
        EngineRig rig(voices, k == "engine3d");
        EngineWorkload(rig, updates, 1);
    } else {
        std::fprintf(stderr, "mixer_bench: unknown workload %s (engine2d, engine3d, bare)\n", kind);
        return 2;
    }
    std::printf("voice_frames=%llu\n", static_cast<unsigned long long>(voices) * updates * kFramesPerUpdate);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return benchmain::Main(argc, argv, Count, LoopWavPath()); }
