// The software engine's calls with the journal on: what one vehicle's audio
// costs the simulator's engine per frame, the mixing left out. Each instance
// holds two 3D loop channels; every frame it sets their pitch, volume and 3D
// attributes and asks whether they play, as the plugin does for a voiced
// vehicle, and the frame places the listener and updates the system.
//
// Three journal modes: "off" (nothing kept), "kept" (every call kept, the
// journal dropped unread at the end of each frame) and "read" (kept, then
// read, which formats every value, and dropped). The counter
// t_per_instance_frame is the time per instance and frame; instructions per
// instance and frame come from bench/run.sh, which runs one workload of this
// program ("--count MODE INSTANCES FRAMES") under callgrind.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "bench_main.h"
#include "platform/fmod_core.h"

namespace {

enum class Mode { Off, Kept, Read };

std::vector<int16_t> LoopSamples() {
    std::vector<int16_t> s(4800);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i * 97) % 20000);
    return s;
}

const std::string& LoopWavPath() {
    static const std::string path = benchmain::WriteLoopWav("journal-bench", LoopSamples(), 48000);
    return path;
}

struct Rig {
    FMOD::System* system = nullptr;
    FMOD::Sound* sound = nullptr;
    std::vector<FMOD::Channel*> channels;  // two per instance
    Mode mode;

    Rig(int instances, Mode m) : mode(m) {
        simaudio::ResetEngine();
        simaudio::SetOutputCapture(false);
        if (FMOD_System_Create(&system, FMOD_VERSION) != FMOD_OK ||
            system->init(512, FMOD_INIT_NORMAL, nullptr) != FMOD_OK) {
            throw std::runtime_error("no audio system");
        }
        if (system->createSound(LoopWavPath().c_str(), FMOD_3D | FMOD_CREATESAMPLE | FMOD_LOOP_NORMAL, nullptr,
                                &sound) != FMOD_OK) {
            throw std::runtime_error("cannot load " + LoopWavPath());
        }
        for (int i = 0; i < 2 * instances; ++i) {
            FMOD::Channel* ch = nullptr;
            if (system->playSound(sound, nullptr, false, &ch) != FMOD_OK) throw std::runtime_error("playSound failed");
            channels.push_back(ch);
        }
        simaudio::ClearJournal();
        simaudio::SetJournalEnabled(mode != Mode::Off);
    }
    ~Rig() {
        simaudio::SetJournalEnabled(true);
        system->release();
        simaudio::ResetEngine();
    }
};

// Not inlined, so that callgrind can count exactly it.
__attribute__((noinline)) void Workload(Rig& rig, int frames, int firstFrame) {
    for (int f = firstFrame; f < firstFrame + frames; ++f) {
        const float t = static_cast<float>(f) * 0.0333f;
        const FMOD_VECTOR camera{100.0f + t, -250.5f + 0.5f * t, 12.25f}, still{0, 0, 0};
        const FMOD_VECTOR forward{0.0f, 0.0f, 1.0f}, up{0.6f, 0.8f, 0.0f};
        rig.system->set3DListenerAttributes(0, &camera, &still, &forward, &up);
        for (std::size_t c = 0; c < rig.channels.size(); ++c) {
            FMOD::Channel* ch = rig.channels[c];
            const float k = static_cast<float>(c);
            const FMOD_VECTOR pos{103.17f + t + k, -247.3f + 0.5f * t, 11.8f}, vel{0.71f * k, 13.9f, -0.02f};
            ch->setPitch(0.8f + 0.0123f * static_cast<float>((f * 7 + c * 13) % 40));
            ch->setVolume(0.37f + 0.0071f * static_cast<float>((f + c) % 50));
            ch->set3DAttributes(&pos, &vel);
            bool playing = false;
            ch->isPlaying(&playing);
            benchmark::DoNotOptimize(playing);
        }
        rig.system->update();
        if (rig.mode == Mode::Read) benchmark::DoNotOptimize(simaudio::Journal().size());
        simaudio::ClearJournal();
    }
}

Mode ParseMode(const std::string& name) {
    if (name == "off") return Mode::Off;
    if (name == "kept") return Mode::Kept;
    if (name == "read") return Mode::Read;
    throw std::invalid_argument("unknown journal mode " + name + " (off, kept, read)");
}

void BM_EngineCalls(benchmark::State& state) {
    const int instances = static_cast<int>(state.range(1));
    Rig rig(instances, static_cast<Mode>(state.range(0)));
    int f = 1;
    for (auto _ : state) Workload(rig, 1, f++);
    state.counters["t_per_instance_frame"] =
        benchmark::Counter(instances, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineCalls)->ArgNames({"journal_0off_1kept_2read", "instances"})->ArgsProduct({{0, 1, 2}, {1, 100}});

// `journal_bench --count off|kept|read INSTANCES FRAMES`: one workload, for
// counting instructions under callgrind; prints the instance-frames done.
int Count(const char* mode, int instances, int frames) {
    Rig rig(instances, ParseMode(mode));
    Workload(rig, frames, 1);
    std::printf("instance_frames=%llu\n", static_cast<unsigned long long>(instances) * frames);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return benchmain::Main(argc, argv, Count, LoopWavPath()); }
