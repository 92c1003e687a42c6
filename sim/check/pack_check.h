// Checks a sound pack the way the plugin will see it: which folders and files
// it finds, whether each WAV loads through the audio library's loader, and
// whether it will sound right (level, clipping, loop seams, clicks at start,
// balance between a model's sounds). Every problem is a Finding that says
// what it means in the game and how to fix it. docs/sound-packs.md lists the
// codes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace simcheck {

struct Finding {
    std::string severity;  // "error", "warning" or "info"
    std::string code;      // stable kebab-case id, e.g. "loop-seam-click"
    std::string file;      // path inside the pack ("rskt/411/idle.wav"), or the folder ("rskt/0411")
    std::string message;   // what it means in the game, then how to fix it
};

struct CheckOptions {
    std::vector<int> models;  // model ids to check; empty: every model folder of the pack
};

// What was measured of one sound file that decoded (for the readable report).
struct SoundFacts {
    std::string file;  // path inside the pack
    std::string role;  // "idle", ..., "backfire", "test"
    bool loop = false;
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    bool floatSamples = false;
    double seconds = 0.0;
    double peakDbfs = 0.0;      // -inf for silence
    double truePeakDbtp = 0.0;  // -inf for silence
    double loudnessLufs = 0.0;  // EBU R128 integrated (a loop as it plays, lap after lap); -inf for silence
    double loudnessRangeLu = 0.0;
    double fundamentalHz = 0.0;   // 0 when no clear pitch was found
    double loudness2dLufs = 0.0;  // the wind: integrated as it plays in 2D (both sides); -inf for silence
};

// The texture the game finds in fmod.txd (the dictionary's first, whatever its name).
struct LogoFacts {
    std::string name;
    int width = 0;
    int height = 0;
    int textures = 0;  // in the dictionary
};

struct PackReport {
    std::vector<Finding> findings;  // in pack order: root, then model folders by id, files in load order
    std::vector<SoundFacts> sounds;
    std::vector<int> models;        // the model folders that were checked
    std::optional<LogoFacts> logo;  // when fmod.txd holds a texture the game reads
};

// `pack` is the folder that holds rskt/ (and fmod.txd). Never throws for a
// problem of the pack: an unreadable pack is a finding.
PackReport CheckPackReport(const std::filesystem::path& pack, const CheckOptions& options);
std::vector<Finding> CheckPack(const std::filesystem::path& pack, const CheckOptions& options);

// Counts by severity.
int CountSeverity(const std::vector<Finding>& findings, const std::string& severity);

}  // namespace simcheck
