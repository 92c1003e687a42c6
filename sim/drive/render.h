// Renders a drive to sound: the real plugin module runs frame by frame in the
// simulated game (installed and loaded in a game folder, started, driven,
// unloaded), the software audio engine mixes exactly each frame's length of
// output, and the result goes to a WAV file, with the plugin's own log in the
// game folder, and optionally a telemetry CSV and an SVG plot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "drive/drive_file.h"
#include "drive/telemetry.h"

namespace simhost {
class World;
}

namespace simdrive {

inline constexpr int kMinFps = 1;
inline constexpr int kMaxFps = 1000;
// Left in a game folder that render made, so that a later render may empty
// it again; a non-empty folder without it is never touched.
inline constexpr const char* kGameDirMarker = ".ruskelt-render-game";

struct RenderOptions {
    std::filesystem::path packDir;  // holds "rskt/" (and optionally "fmod.txd")
    std::filesystem::path outWav;
    std::filesystem::path modulePath;  // libruskelt.so
    int fps = 30;
    bool pcm16 = false;
    std::optional<std::filesystem::path> plotSvg;
    std::optional<std::filesystem::path> telemetryCsv;
    // Default: a folder beside the WAV named after it, "<stem>-game".
    std::optional<std::filesystem::path> gameDir;
    // The drive file, when there is one: no output may be written over it.
    std::filesystem::path driveFile;
    // Called after each frame with frames done and frames in all.
    std::function<void(uint64_t, uint64_t)> progress;

    // For a report: no WAV written (outWav may be empty; give gameDir).
    bool writeWav = true;
    // Keep the telemetry rows in the result.
    bool keepRows = false;
    // Called with the output as it is mixed (interleaved stereo at 48 kHz)
    // and, when `stems` is set, the same frames split by layer (kStemNames).
    std::function<void(const std::vector<float>& mix, const std::vector<std::vector<float>>& stems)> onAudio;
    bool stems = false;
    // False: a run for its telemetry alone (a report's other frame rates).
    // The engine moves every voice on as mixing would but mixes no sample,
    // so the rows' output level reads silence; no WAV, audio, CSV or plot.
    bool mixAudio = true;
    // False: the plugin's log of this run is not kept (the report's other
    // frame rates: nobody reads their logs). A folder of the log's name in
    // the game folder makes each line's open fail, which the plugin takes
    // silently, and spares the file's open, write and close per line.
    bool keepLog = true;
    // The host has laid out the game folder and started the plugin itself
    // (the browser, where starting the module's instance builds the plugin):
    // packDir is the game folder, there is no module file, and the folder is
    // used as it is, never emptied.
    bool hostLaidOutGame = false;
    // When set, every call the plugin made into the audio engine, in order.
    std::vector<simaudio::JournalEntry>* journal = nullptr;
};

// The layers a render splits its output into: the idle and engine loops, the
// wind, the one-shots (shifts and backfires), and anything else (the test
// sound).
inline constexpr int kStemCount = 5;
inline constexpr const char* kStemNames[kStemCount] = {"idle", "engine", "wind", "one-shots", "other"};
// The layer of a sound file, by its bank key.
int StemOfSoundPath(const std::string& path);

class GameDirLock;

struct RenderResult {
    std::filesystem::path wavPath;  // all paths absolute
    std::filesystem::path gameDir;
    std::filesystem::path logPath;
    std::optional<std::filesystem::path> plotPath;
    std::optional<std::filesystem::path> telemetryPath;
    uint64_t frames = 0;
    uint64_t outputFrames = 0;   // stereo frames at 48 kHz in the WAV
    uint64_t overFullScale = 0;  // samples beyond +-1.0 (clipped when 16-bit)
    float peak = 0.0f;
    uint64_t nonFiniteSamples = 0;    // NaN or infinite samples in the pack's files, played as 0
    std::vector<std::string> faults;  // plugin faults the simulated game saw
    std::string unloadProblem;        // empty when the module unloaded cleanly
    std::vector<TelemetryRow> rows;   // with keepRows
    // Held while the result (and the game folder's log) is in use: no other
    // render takes the folder meanwhile.
    std::shared_ptr<GameDirLock> gameDirLock;
    bool Ok() const { return faults.empty() && unloadProblem.empty(); }
};

// A render refused before anything ran (bad input, unwritable output).
class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A render that could not go on once it had begun (a write failing midway).
class RenderFailure : public RenderError {
public:
    using RenderError::RenderError;
};

// The model ids of the pack's model folders (rskt/<id>, named as the plugin
// names them), sorted.
std::vector<int> PackModels(const std::filesystem::path& pack);
// "411, 560 and 562", or "no model folder".
std::string ModelsWord(const std::vector<int>& models);
// "the drive drives model 411; the pack has 560 and 562".
std::string DriveModelsLine(const DriveFile& drive, const std::filesystem::path& pack);
// The drive's models that the pack has no folder for: they play no sound of
// their own.
std::vector<int> ModelsMissing(const DriveFile& drive, const std::filesystem::path& pack);

// The stereo frames at 48 kHz a render of the drive holds: its length, to
// the frame.
uint64_t DriveOutputFrames(const DriveFile& drive);

class ChannelWatch;
class DriveApplier;
struct SessionFrame;
// A frame's telemetry row (all but its output level): the vehicle driven
// (or last driven), its loop's key, pitch and volume, the wind and the
// one-shots at its position, as the journal consumed by `watch` shows them.
TelemetryRow FrameRow(const SessionFrame& f, const simhost::World& world, const DriveApplier& applier,
                      const ChannelWatch& watch, uint64_t outputFrames);

// The default game folder for a WAV path.
std::filesystem::path DefaultGameDir(const std::filesystem::path& outWav);

// Checks the options without changing anything on disk except probing that
// the outputs can be written. Throws RenderError.
void CheckRenderOptions(const RenderOptions& options);

// Checks (as CheckRenderOptions), then renders. Resets the simulated world
// and the audio engine first (channel recycling on). The working directory is the game folder while
// the module is loaded and is put back afterwards. Throws RenderError, or
// RenderFailure once the render has begun.
RenderResult RenderDrive(const DriveFile& drive, const RenderOptions& options);

}  // namespace simdrive
