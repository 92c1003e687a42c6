// Shared pieces of the audio engine tests: a fresh engine and temp folder per
// test, WAV files written with libsndfile, and an initialised system.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/engine.h"

namespace enginetest {

// Writes interleaved samples as a WAV file (32-bit float unless pcm16).
void WriteWav(const std::filesystem::path& path, int channels, int rate, const std::vector<float>& samples,
              bool pcm16 = false);

// A ramp 0, 1/n, 2/n, ... of n mono frames: each frame's value tells where it came from.
std::vector<float> Ramp(int frames);

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // A path under the test's folder.
    std::string Path(const std::string& name) const;
    // Writes a mono float WAV there and returns its path.
    std::string MonoWav(const std::string& name, const std::vector<float>& samples, int rate = 48000);

    // Creates and initialises a system (asserting success) with a channel limit.
    FMOD::System* NewSystem(int maxChannels = 512);
    // Loads a sound through the seam (asserting success).
    FMOD::Sound* Load(const std::string& path, FMOD_MODE mode);
    // Plays a sound (asserting success).
    FMOD::Channel* Play(FMOD::Sound* sound, bool paused = false);
    // A game frame as the plugin makes it: update(), then the engine's clock
    // mixes `frames` output frames.
    void Update(uint32_t frames);

protected:
    FMOD::System* system_ = nullptr;
    std::filesystem::path dir_;
};

}  // namespace enginetest
