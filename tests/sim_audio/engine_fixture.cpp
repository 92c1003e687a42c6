/*
 * Gives each engine test a reset engine and an empty folder, and wraps the steps from a WAV on
 * disk to a playing channel in checked calls. NewSystem has to come before Load, Play and Update,
 * which all use the system it stores. Those helpers report a failed call but carry on, so they may
 * return null. The engine is global state, reset both before and after each test.
 */
#include "engine_fixture.h"

#include <sndfile.h>

#include <unistd.h>
#include <atomic>

namespace enginetest {

namespace fs = std::filesystem;

void WriteWav(const fs::path& path, int channels, int rate, const std::vector<float>& samples, bool pcm16) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Samples that do not fill a whole frame are dropped: 5 samples in 2 channels write 2 frames.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    sf_close(file);
}

// Ramp(4) gives 0, 0.25, 0.5, 0.75; it never reaches 1.
std::vector<float> Ramp(int frames) {
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = static_cast<float>(i) / static_cast<float>(frames);
    return samples;
}

void EngineTest::SetUp() {
    simaudio::ResetEngine();
    // Tells apart the tests of one process, as the process id tells apart processes.
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("ruskelt-engine-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

void EngineTest::TearDown() {
    simaudio::ResetEngine();
    // Cleanup errors are swallowed, so that they cannot throw out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string EngineTest::Path(const std::string& name) const { return (dir_ / name).string(); }

std::string EngineTest::MonoWav(const std::string& name, const std::vector<float>& samples, int rate) {
    const std::string path = Path(name);
    WriteWav(path, 1, rate, samples);
    return path;
}

FMOD::System* EngineTest::NewSystem(int maxChannels) {
    FMOD::System* system = nullptr;
    EXPECT_EQ(FMOD_System_Create(&system, FMOD_VERSION), FMOD_OK);
    EXPECT_NE(system, nullptr);
    if (system != nullptr) {
        EXPECT_EQ(system->init(maxChannels, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    }
    system_ = system;
    return system;
}

FMOD::Sound* EngineTest::Load(const std::string& path, FMOD_MODE mode) {
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(system_->createSound(path.c_str(), mode, nullptr, &sound), FMOD_OK) << path;
    EXPECT_NE(sound, nullptr);
    return sound;
}

FMOD::Channel* EngineTest::Play(FMOD::Sound* sound, bool paused) {
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(system_->playSound(sound, nullptr, paused, &channel), FMOD_OK);
    EXPECT_NE(channel, nullptr);
    return channel;
}

void EngineTest::Update(uint32_t frames) {
    EXPECT_EQ(system_->update(), FMOD_OK);
    simaudio::AdvanceClock(frames);
}

}  // namespace enginetest
