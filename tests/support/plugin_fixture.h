// The common ground of the logic tests: a fresh working folder with a game
// folder in it, a fresh simulated world and audio engine, and the plugin's
// process-wide state back at its load-time values.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "host/world.h"
#include "support/log_file.h"
#include "support/temp_folder.h"
#include "support/wav_file.h"

namespace rtest {

// Puts the plugin's process-wide state back to its load-time values without
// any audio call (the engine reset drops the objects themselves): empty
// tables, no audio system, no logo, not muted, no handlers attached, and an
// empty SoundRoot.
void ResetPluginState();

// Names of the journal entries from index `from` on, in call order.
std::vector<std::string> JournalCalls(std::size_t from = 0);
// The journal entries of one call name, from index `from` on.
std::vector<simaudio::JournalEntry> JournalEntries(const std::string& call, std::size_t from = 0);
// The value of a named argument of a journal entry ("" when absent).
std::string JournalArg(const simaudio::JournalEntry& entry, const std::string& name);

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    simhost::World& World() { return simhost::TheWorld(); }

    // The temp folder (also the working directory).
    const std::filesystem::path& Dir() const { return temp_.Path(); }
    // <temp>/game/rskt: SoundRoot points here (in the form PluginFilePath gives).
    std::filesystem::path SoundRootDir() const;
    // <SoundRoot>\<modelId> as the plugin writes it, and the same on disk.
    std::string BankFolderText(int modelId) const;
    std::filesystem::path BankFolder(int modelId) const;
    // Creates the model's folder holding these files (each a small WAV).
    void MakeBank(int modelId, std::initializer_list<const char*> files);

    // Runs the start-up (InitFMOD) and asserts that a system exists.
    void StartAudio();
    // Writes <temp>/tone.wav and loads it through the plugin as a looping
    // sound (null if that failed); needs StartAudio first.
    FMOD::Sound* LoadTone();
    // A vehicle of the model, made the player's vehicle when `player`.
    GameVehicle* AddVehicle(uint16_t modelId, bool player = true);

    std::size_t JournalSize() const { return simaudio::Journal().size(); }

private:
    TempFolder temp_;
};

}  // namespace rtest
