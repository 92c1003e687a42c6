/*
 * Gives each logic test a clean start in a process whose plugin globals, simulated world and audio
 * engine outlive the fixture object. SetUp and TearDown both reset all three, and SetUp then
 * points SoundRoot at a folder in the temp directory. On top of that a test makes banks, starts
 * audio and adds vehicles, then reads the engine's journal to see which calls were made.
 */
#include "support/plugin_fixture.h"

#include "audio/audio_system.h"
#include "audio/logo.h"
#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "host/events.h"
#include "platform/game_host.h"

namespace rtest {

void ResetPluginState() {
    // The map holds raw pointers, so the banks are deleted before clear() drops them.
    for (auto& entry : BankCache) delete entry.second;
    BankCache.clear();
    InstanceTable.clear();
    ClearAudioSystem();
    UserPauseMuted = false;
    logoLoaded = false;
    logoDictionary = nullptr;
    logoTexture = nullptr;
    SoundRoot.clear();
    simhost::ClearAllHandlers();
}

// Pass a JournalSize() taken before a step to see only the calls that follow it.
std::vector<std::string> JournalCalls(std::size_t from) {
    std::vector<std::string> calls;
    const auto& journal = simaudio::Journal();
    for (std::size_t i = from; i < journal.size(); ++i) calls.push_back(journal[i].call);
    return calls;
}

std::vector<simaudio::JournalEntry> JournalEntries(const std::string& call, std::size_t from) {
    std::vector<simaudio::JournalEntry> entries;
    const auto& journal = simaudio::Journal();
    for (std::size_t i = from; i < journal.size(); ++i) {
        if (journal[i].call == call) entries.push_back(journal[i]);
    }
    return entries;
}

std::string JournalArg(const simaudio::JournalEntry& entry, const std::string& name) {
    for (const auto& arg : entry.args) {
        if (arg.name == name) return arg.value;
    }
    return {};
}

void PluginTest::SetUp() {
    ResetPluginState();
    simhost::ResetWorld();
    simaudio::ResetEngine();
    // Through the seam, as the plugin sees it. This call also keeps the
    // simulated host's seam in every program built on this fixture: the host's
    // objects come in through the test-support archive, which is scanned
    // before the plugin's logic on the link line.
    ASSERT_EQ(GameTimeMs(), 0u);
    std::filesystem::create_directories(SoundRootDir());
    // Must come after ResetPluginState, which empties SoundRoot.
    SoundRoot = SoundRootDir().string();
}

// GoogleTest runs this even when an assertion in SetUp failed.
void PluginTest::TearDown() {
    ResetPluginState();
    simaudio::ResetEngine();
    simhost::ResetWorld();
}

std::filesystem::path PluginTest::SoundRootDir() const { return Dir() / "game" / "rskt"; }

// Joins with a backslash on any platform, while BankFolder uses the path's own separator; use that
// one to reach the disk.
std::string PluginTest::BankFolderText(int modelId) const { return SoundRoot + "\\" + std::to_string(modelId); }

std::filesystem::path PluginTest::BankFolder(int modelId) const { return SoundRootDir() / std::to_string(modelId); }

void PluginTest::MakeBank(int modelId, std::initializer_list<const char*> files) {
    // An empty file list still leaves an empty folder for the model.
    std::filesystem::create_directories(BankFolder(modelId));
    for (const char* file : files) WriteWav(BankFolder(modelId) / file);
}

void PluginTest::StartAudio() {
    InitFMOD();
    // A failed ASSERT returns only from this helper; the calling test goes on.
    ASSERT_NE(GetAudioSystem(), nullptr);
}

FMOD::Sound* PluginTest::LoadTone() {
    WriteWav(Dir() / "tone.wav");
    return LoadWav(GetAudioSystem(), (Dir() / "tone.wav").string(), true);
}

GameVehicle* PluginTest::AddVehicle(uint16_t modelId, bool player) {
    simhost::VehicleSpec desc;
    desc.modelId = modelId;
    GameVehicle* vehicle = World().AddVehicle(desc);
    // With `player` false, SetPlayerVehicle is not called.
    if (player) World().SetPlayerVehicle(vehicle);
    return vehicle;
}

}  // namespace rtest
