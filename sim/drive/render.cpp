#include "drive/render.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "audio/call_record.h"
#include "audio/engine.h"
#include "drive/channel_watch.h"
#include "drive/drive_applier.h"
#include "drive/drive_session.h"
#include "drive/plot_svg.h"
#include "drive/telemetry.h"
#include "drive/wav_file.h"
#include "host/audio_link.h"
#include "host/excerpt.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "host/pack_folder.h"
#include "host/plugin_module.h"
#include "host/unload_check.h"
#include "host/world.h"

namespace fs = std::filesystem;

namespace simdrive {
namespace {

// Refuses an output whose folder is missing or cannot be written. Probes
// with a temporary file of its own beside the output, never the output
// itself: another render may be putting its file in place meanwhile.
void ProbeWritable(const fs::path& file, const char* what, const char* option) {
    if (file.filename().empty()) {
        throw RenderError(simhost::NamePath(what, file, option) + " needs a file name");
    }
    simhost::OutputFile probe(file, what, option);
    if (!probe.ok()) throw RenderError(probe.reason());
}

bool AllDigits(const std::string& name) {
    return !name.empty() && name.size() <= 5 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What the pack folder holds instead of rskt/, and what to give.
std::string NoSoundRoot(fs::path pack) {
    if (pack.filename().empty()) pack = pack.parent_path();  // given as "rskt/"
    std::error_code ec;
    std::string otherCase;
    bool modelFolders = false;
    for (fs::directory_iterator it(pack, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec)) continue;
        const std::string name = it->path().filename().string();
        if (Lower(name) == "rskt") otherCase = name;
        if (AllDigits(name)) modelFolders = true;
    }
    const std::string named = simhost::NamePath("pack folder", pack, "--pack");
    if (!otherCase.empty()) {
        return named + " has no \"rskt\" folder but \"" + otherCase +
               "\": the plugin looks for \"rskt\" in lower case (the game finds it only where the disk ignores "
               "case); rename it to rskt";
    }
    if (Lower(pack.filename().string()) == "rskt" || modelFolders) {
        return named + " is itself a sound root (it holds the model folders): give the folder that holds it, " +
               simhost::QuotePath(pack.parent_path());
    }
    return named + " has no \"rskt\" folder";
}

// The option paths after Resolve. The WAV path stays empty when none was given; plot and CSV are
// set only when asked for.
struct Paths {
    fs::path pack;
    fs::path module;
    fs::path wav;
    fs::path game;
    std::optional<fs::path> plot;
    std::optional<fs::path> csv;
};

Paths Resolve(const RenderOptions& o) {
    Paths p;
    p.pack = simhost::AbsolutePath(o.packDir);
    p.module = simhost::AbsolutePath(o.modulePath);
    if (!o.outWav.empty()) p.wav = simhost::AbsolutePath(o.outWav);
    // Check has already refused a run that has neither a WAV to write nor a game folder, so the
    // default is always derived from a real WAV name.
    p.game = simhost::AbsolutePath(o.gameDir ? *o.gameDir : DefaultGameDir(o.outWav));
    if (o.plotSvg) p.plot = simhost::AbsolutePath(*o.plotSvg);
    if (o.telemetryCsv) p.csv = simhost::AbsolutePath(*o.telemetryCsv);
    return p;
}

// The game folder is emptied before the run: only one render made (or an
// empty or new one) qualifies, and never one that holds the pack; nor is
// the pack's rskt copied into a folder inside itself. Links are resolved.
// (A game folder beside rskt in the pack folder is fine.)
void CheckGameDir(const fs::path& game, const fs::path& pack, bool hostLaidOut = false) {
    std::error_code ec;
    if (!hostLaidOut && simhost::FolderWithin(pack, game)) {
        throw RenderError(simhost::NamePath("game folder", game) + " would hold the pack folder " +
                          simhost::QuotePath(pack));
    }
    if (simhost::FolderWithin(game, pack / "rskt")) {
        throw RenderError("the pack's " + simhost::QuotePath(pack / "rskt") + " would hold the game folder " +
                          simhost::QuotePath(game));
    }
    if (!hostLaidOut && fs::exists(game, ec)) {
        if (const std::string problem = simhost::FolderProblem(game); !problem.empty()) {
            throw RenderError(simhost::NamePath("game folder", game) + " " + problem);
        }
        const bool empty = fs::is_empty(game, ec);
        if (!empty && !fs::exists(game / kGameDirMarker, ec)) {
            throw RenderError(simhost::NamePath("game folder", game) +
                              " is not empty and was not made by a render; give another --game-dir or empty it");
        }
    }
}

Paths Check(const RenderOptions& o) {
    if (o.fps < kMinFps || o.fps > kMaxFps) {
        throw RenderError("--fps must be between 1 and 1000, not " + std::to_string(o.fps));
    }
    if (o.writeWav && o.outWav.empty()) {
        throw RenderError("no output WAV given");
    }
    if (!o.writeWav && !o.gameDir) {
        throw RenderError("no game folder given");
    }
    if (!o.mixAudio && (o.writeWav || o.onAudio || o.plotSvg || o.telemetryCsv)) {
        throw RenderError("a run that mixes no audio writes no WAV, audio, telemetry or plot");
    }
    Paths p = Resolve(o);
    std::error_code ec;
    if (!o.hostLaidOutGame) {
        if (const std::string problem = simhost::InputFile(p.module).reason(); !problem.empty()) {
            throw RenderError(simhost::NamePath("plugin module", p.module, "--plugin") + " " + problem);
        }
    }
    if (const std::string problem = simhost::FolderProblem(p.pack); !problem.empty()) {
        throw RenderError(simhost::NamePath("pack folder", p.pack, "--pack") + " " + problem);
    }
    if (!fs::is_directory(p.pack / "rskt", ec)) throw RenderError(NoSoundRoot(p.pack));

    // Outputs: distinct files, each writable.
    struct Output {
        fs::path file;
        const char* what;
        const char* option;
    };
    std::vector<Output> outputs;
    if (o.writeWav) outputs.push_back({p.wav, "WAV", "--out"});
    if (p.plot) outputs.push_back({*p.plot, "plot", "--plot"});
    if (p.csv) outputs.push_back({*p.csv, "telemetry", "--telemetry"});
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (outputs[i].file == outputs[j].file) {
                throw RenderError(std::string("the ") + outputs[i].what + " (" + outputs[i].option + ") and the " +
                                  outputs[j].what + " (" + outputs[j].option + ") would be the same file " +
                                  simhost::QuotePath(outputs[i].file));
            }
        }
    }

    // No output over an input: the drive, the plugin module, the pack's
    // sounds and logo (the report's pages are checked by the report).
    for (const Output& out : outputs) {
        std::vector<fs::path> inputs{p.module, p.pack / "fmod.txd"};
        if (!o.driveFile.empty()) inputs.push_back(o.driveFile);
        if (const std::string clash = simhost::OutputOverInput(out.file, inputs, out.what, out.option);
            !clash.empty()) {
            throw RenderError(clash);
        }
        if (simhost::FolderWithin(out.file, p.pack / "rskt")) {
            throw RenderError(simhost::NamePath(out.what, out.file, out.option) + " would lie in the pack's " +
                              simhost::QuotePath(p.pack / "rskt") + ": refused to write into the pack");
        }
    }

    CheckGameDir(p.game, p.pack, o.hostLaidOutGame);
    for (const Output& out : outputs) {
        ProbeWritable(out.file, out.what, out.option);
    }
    return p;
}

}  // namespace

// A game folder held by one render at a time: an advisory lock on the
// folder itself, released when the holder ends (however it ends).
class GameDirLock {
public:
    // False when another render holds it.
    bool Take(const fs::path& dir) {
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0)
            throw RenderError("cannot open " + simhost::NamePath("game folder", dir) + ": " + std::strerror(errno));
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK) return false;
        throw RenderError("cannot lock " + simhost::NamePath("game folder", dir) + ": " + std::strerror(error));
    }
    ~GameDirLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
};

namespace {

// This process's own locks, by folder (device and inode): a render after
// another in the same process (which may still hold the first one's result)
// shares its lock.
std::mutex g_heldMutex;
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<GameDirLock>> g_held;

std::optional<std::pair<dev_t, ino_t>> FolderKey(const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// Takes the game folder for this render: makes it, locks it, then empties
// what an earlier render left. A default folder held by another render gives
// way to "<name>-2", "-3", ...; a folder given by name does not.
std::shared_ptr<GameDirLock> PrepareGameDir(Paths& p, bool givenByName) {
    auto lock = std::make_shared<GameDirLock>();
    const fs::path wanted = p.game;
    for (int attempt = 1;; ++attempt) {
        if (attempt > 1) {
            p.game = wanted.parent_path() / (wanted.filename().string() + "-" + std::to_string(attempt));
            CheckGameDir(p.game, p.pack);
        }
        std::error_code ec;
        fs::create_directories(p.game, ec);
        if (ec || !fs::is_directory(p.game)) {
            throw RenderError("cannot create " + simhost::NamePath("game folder", p.game) +
                              (ec ? ": " + ec.message() : ""));
        }
        if (const auto key = FolderKey(p.game)) {
            const std::lock_guard<std::mutex> guard(g_heldMutex);
            if (std::shared_ptr<GameDirLock> mine = g_held[*key].lock()) {
                lock = mine;
                break;
            }
        }
        if (lock->Take(p.game)) {
            if (const auto key = FolderKey(p.game)) {
                const std::lock_guard<std::mutex> guard(g_heldMutex);
                g_held[*key] = lock;
            }
            break;
        }
        if (givenByName || attempt == 16) {
            throw RenderError(simhost::NamePath("game folder", p.game) +
                              " is in use by another render; give another --game-dir, or wait for that one");
        }
    }
    // Looked at again now that it is ours.
    CheckGameDir(p.game, p.pack);
    std::error_code ec;
    for (fs::directory_iterator it(p.game, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code gone;
        fs::remove_all(it->path(), gone);
        if (gone) throw RenderError("cannot empty " + simhost::NamePath("game folder", p.game) + ": " + gone.message());
    }
    if (ec) throw RenderError("cannot empty " + simhost::NamePath("game folder", p.game) + ": " + ec.message());
    std::ofstream(p.game / kGameDirMarker, std::ios::binary) << "made by ruskelt-sim render; emptied by the next one\n";
    // What the plugin can read of the pack: rskt/, its files and model
    // folders (a deeper file is never read), and fmod.txd.
    try {
        simhost::CopyPackFiles(p.pack / "rskt", p.game / "rskt", p.pack, 1);
        if (fs::exists(p.pack / "fmod.txd", ec)) {
            simhost::CopyPackFiles(p.pack / "fmod.txd", p.game / "fmod.txd", p.pack, 0);
        }
    } catch (const std::runtime_error& e) {
        throw RenderError(e.what());
    }
    return lock;
}

// Puts the working directory back when the render leaves, however it leaves.
class WorkingDirGuard {
public:
    WorkingDirGuard() {
        std::error_code ec;
        // On failure this yields an empty path, which the destructor takes as nothing to restore.
        saved_ = fs::current_path(ec);
    }
    ~WorkingDirGuard() {
        // The error-code overload keeps the destructor from throwing, which during another
        // exception's unwinding would end the program.
        std::error_code ec;
        if (!saved_.empty()) fs::current_path(saved_, ec);
    }

private:
    fs::path saved_;
};

FMOD_VECTOR ToFmod(const GameVector& v) { return {v.x, v.y, v.z}; }

}  // namespace

TelemetryRow FrameRow(const SessionFrame& f, const simhost::World& world, const DriveApplier& applier,
                      const ChannelWatch& watch, uint64_t outputFrames) {
    TelemetryRow r;
    r.frame = f.index;
    r.gameTimeMs = world.gameTimeMs;
    r.seconds = static_cast<double>(outputFrames) / simaudio::kOutputRate;
    r.paused = f.paused;
    r.menuPage = f.menuPage;
    const int which = f.player >= 0 ? f.player : f.lastDriven;
    const SessionVehicle& sv = f.vehicles[static_cast<std::size_t>(which)];
    r.speed = sv.state.speed;
    r.gear = sv.state.gear;
    r.throttle = f.player >= 0 ? sv.state.throttle : 0.0;
    GameVehicle* v = applier.Vehicle(which);
    if (v == nullptr || sv.removed) {
        return r;
    }
    const FMOD_VECTOR pos = ToFmod(GetEntityPosition(v));
    if (std::optional<WatchedChannel> loop = watch.LoopAt(pos)) {
        r.loop = loop->key;
        if (loop->pitch) r.pitch = *loop->pitch;
        if (loop->volume) r.volume = *loop->volume;
    }
    if (std::optional<WatchedChannel> wind = watch.WindAt(pos)) {
        if (wind->volume) r.wind = *wind->volume;
    }
    r.events = watch.EventsAt(pos);
    return r;
}

// The numbers index kStemNames, so the two must change together. The last one, 4, is also what the
// stem callback in RenderDrive falls back on.
int StemOfSoundPath(const std::string& path) {
    const std::string key = SoundKeyOfPath(path);
    if (key == "idle") return 0;
    if (key == "engine") return 1;
    if (key == "wind") return 2;
    if (key == "shiftup" || key == "shiftdn" || key == "backfire") return 3;
    return 4;
}

std::vector<int> PackModels(const fs::path& pack) {
    std::vector<int> models;
    std::error_code ec;
    for (fs::directory_iterator it(pack / "rskt", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // As the plugin names a model's folder: the id in decimal.
        if (!AllDigits(name) || (name.size() > 1 && name[0] == '0') || !it->is_directory(ec)) continue;
        const int id = std::stoi(name);
        if (id <= 65535) models.push_back(id);
    }
    std::sort(models.begin(), models.end());
    return models;
}

std::string ModelsWord(const std::vector<int>& models) {
    if (models.empty()) return "no model folder";
    std::string list;
    for (std::size_t i = 0; i < models.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == models.size() ? " and " : ", ") + std::to_string(models[i]);
    }
    return list;
}

std::string DriveModelsLine(const DriveFile& drive, const fs::path& pack) {
    const std::vector<int> held = PackModels(pack);
    std::string line = "the drive drives model " + std::to_string(drive.vehicle.modelId);
    if (drive.secondVehicle) line += ", then model " + std::to_string(drive.secondVehicle->modelId);
    line += "; the pack has " + ModelsWord(held);
    return line;
}

std::vector<int> ModelsMissing(const DriveFile& drive, const fs::path& pack) {
    const std::vector<int> held = PackModels(pack);
    std::vector<int> missing;
    for (int id : {drive.vehicle.modelId, drive.secondVehicle ? drive.secondVehicle->modelId : -1}) {
        if (id >= 0 && !std::binary_search(held.begin(), held.end(), id) &&
            std::find(missing.begin(), missing.end(), id) == missing.end()) {
            missing.push_back(id);
        }
    }
    return missing;
}

fs::path DefaultGameDir(const fs::path& outWav) { return outWav.parent_path() / (outWav.stem().string() + "-game"); }

void CheckRenderOptions(const RenderOptions& options) { Check(options); }

uint64_t DriveOutputFrames(const DriveFile& drive) {
    return static_cast<uint64_t>(std::llround(drive.TotalSeconds() * simaudio::kOutputRate));
}

RenderResult RenderDrive(const DriveFile& drive, const RenderOptions& options) {
    Paths p = Check(options);
    RenderResult result;
    if (!options.hostLaidOutGame) result.gameDirLock = PrepareGameDir(p, options.gameDir.has_value());

    result.wavPath = p.wav;
    result.gameDir = p.game;
    result.logPath = p.game / "Ruskelt_log.txt";
    if (!options.keepLog) {
        std::error_code ec;
        fs::create_directory(result.logPath, ec);
        if (ec) throw RenderError("cannot set " + simhost::NamePath("game folder", p.game) + " up: " + ec.message());
        result.logPath.clear();
    }
    result.plotPath = p.plot;
    result.telemetryPath = p.csv;

    simaudio::ResetEngine();
    // Nothing here asks about a channel once it is gone: an hour's one-shots
    // leave no records behind.
    simaudio::SetChannelRecycling(true);
    simaudio::SetOutputCapture(options.mixAudio);
    simaudio::SetSampleMixing(options.mixAudio);
    if (options.stems) {
        // Sound ids count up from 1 after the reset and a sound keeps its
        // path, so each sound's stem is looked up once.
        simaudio::SetStemCapture(kStemCount, [stems = std::vector<int>()](int soundId) mutable {
            const auto i = static_cast<std::size_t>(soundId - 1);
            if (i >= stems.size()) {
                const std::vector<simaudio::SoundState> sounds = simaudio::AllSounds();
                for (std::size_t k = stems.size(); k < sounds.size(); ++k)
                    stems.push_back(StemOfSoundPath(sounds[k].path));
            }
            return i < stems.size() ? stems[i] : kStemCount - 1;
        });
    }
    simhost::ResetWorld();
    simhost::World& world = simhost::TheWorld();
    // One frame lasts 1/fps seconds; the game's step unit is 20 ms.
    world.frameTimeStep = static_cast<float>(50.0 / options.fps);

    DriveSession session(drive, options.fps);
    DriveApplier applier(world);
    applier.Install(session.Current());
    ChannelWatch watch;
    // The CSV streams out; only the plot, drawn at the end, and a caller that
    // asks for them (a report) keep the rows.
    std::vector<TelemetryRow> rows;
    const bool wantRows = p.plot.has_value() || p.csv.has_value() || options.keepRows;
    const bool keepRows = p.plot.has_value() || options.keepRows;
    if (keepRows) rows.reserve(session.FrameCount());
    std::optional<TelemetryCsvWriter> csv;

    WorkingDirGuard cwd;
    try {
        std::optional<StereoWavWriter> wav;
        if (options.writeWav) wav.emplace(p.wav, simaudio::kOutputRate, options.pcm16);
        try {
            if (p.csv) csv.emplace(*p.csv);
        } catch (const std::runtime_error& e) {
            throw RenderFailure(e.what());
        }
        uint64_t framesMixed = 0;
        double frameDbfs = kSilenceDbfs;
        // The output holds exactly the drive's length: the game's clock steps
        // in whole milliseconds of a float time step, which may fall a
        // millisecond short over a drive (topped up below) or, for a frame
        // rate that does not divide it, run past its end (cut here).
        const uint64_t wanted = DriveOutputFrames(drive);
        auto consumeJournal = [&] {
            const std::vector<simaudio::RawJournalEntry> calls = simaudio::TakeRawJournal();
            if (options.journal) {
                for (const simaudio::RawJournalEntry& call : calls)
                    options.journal->push_back(simaudio::FormatEntry(call));
            }
            watch.Consume(calls);
        };
        auto flush = [&] {
            if (!options.mixAudio) {
                framesMixed = std::min<uint64_t>(simaudio::ClockFrames(), wanted);
                consumeJournal();
                return;
            }
            std::vector<float> out = simaudio::TakeOutput();
            std::vector<std::vector<float>> stems =
                options.onAudio ? simaudio::TakeStemOutput() : std::vector<std::vector<float>>();
            const uint64_t got = out.size() / simaudio::kOutputChannels;
            const uint64_t keep = std::min(got, wanted > framesMixed ? wanted - framesMixed : 0);
            if (keep < got) {
                out.resize(keep * simaudio::kOutputChannels);
                for (std::vector<float>& stem : stems) stem.resize(std::min(stem.size(), out.size()));
            }
            framesMixed += keep;
            // The frame's level goes only into rows: a render without them skips it.
            if (wantRows && !out.empty()) frameDbfs = LevelDbfs(out);
            if (wav) wav->Write(out);
            if (options.onAudio) options.onAudio(out, stems);
            consumeJournal();
        };

        std::unique_ptr<simhost::PluginModule> module;
        try {
            module = simhost::PluginModule::Load(p.module, p.game);
        } catch (const simhost::PluginModuleError& e) {
            throw RenderError(e.what());
        }
        world.RaiseStartup();
        flush();

        const uint64_t total = session.FrameCount();
        while (!session.Done()) {
            const SessionFrame& f = session.Step();
            applier.Apply(f);
            // A window that loses the focus pauses all the game's sounds
            // before its pause menu opens.
            if (f.focusLost) world.RaisePauseAllSounds();
            // The game's loop: the menu while a page is shown, the world and
            // the plugin's frame only while not paused; the audio mixes the
            // frame's length either way.
            world.RenderFrame();
            flush();
            if (wantRows) {
                TelemetryRow row = FrameRow(f, world, applier, watch, framesMixed);
                row.outputDbfs = frameDbfs;
                if (csv) csv->Write(row);
                if (keepRows) rows.push_back(std::move(row));
            }
            if (options.progress) options.progress(f.index + 1, total);
        }

        if (framesMixed < wanted) {
            simhost::AdvanceAudioClock(wanted - framesMixed);
            flush();
        }
        if (!module->Unload()) result.unloadProblem = module->UnloadProblem();
        simhost::CheckAudioReleasedAtUnload(world);
        module.reset();
        flush();
        result.frames = session.FrameCount();
        result.outputFrames = framesMixed;
        if (wav) {
            wav->Close();
            result.overFullScale = wav->OverFullScale();
            result.peak = wav->Peak();
        }
        result.nonFiniteSamples = simaudio::NonFiniteSamplesDropped();
    } catch (const WavError& e) {
        throw RenderFailure(e.what());
    }
    for (const simhost::PluginFault& fault : world.Faults()) result.faults.push_back(fault.what);
    simaudio::SetOutputCapture(false);
    simaudio::SetSampleMixing(true);
    simaudio::SetStemCapture(0, nullptr);

    try {
        if (csv) csv->Close();
        if (p.plot) WritePlotSvgFile(*p.plot, rows, fs::path(drive.source).filename().string());
    } catch (const std::runtime_error& e) {
        throw RenderFailure(e.what());
    }
    if (options.keepRows) result.rows = std::move(rows);
    return result;
}

}  // namespace simdrive
