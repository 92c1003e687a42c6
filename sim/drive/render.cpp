#include "drive/render.h"

#include <fstream>
#include <memory>
#include <system_error>

#include "audio/call_record.h"
#include "audio/engine.h"
#include "drive/channel_watch.h"
#include "drive/drive_applier.h"
#include "drive/drive_session.h"
#include "drive/plot_svg.h"
#include "drive/telemetry.h"
#include "drive/wav_file.h"
#include "host/pack_folder.h"
#include "host/plugin_module.h"
#include "host/unload_check.h"
#include "host/world.h"

namespace fs = std::filesystem;

namespace simdrive {
namespace {

// Refuses an output whose folder is missing or that cannot be opened for
// writing. Probes without truncating; a file the probe created is removed.
void ProbeWritable(const fs::path& file, const char* what) {
    std::error_code ec;
    if (file.filename().empty()) {
        throw RenderError(std::string("the ") + what + " needs a file name: " + file.string());
    }
    if (fs::is_directory(file, ec)) {
        throw RenderError(std::string("cannot write the ") + what + " " + file.string() + ": it is a folder");
    }
    const fs::path dir = file.parent_path();
    if (!fs::is_directory(dir, ec)) {
        throw RenderError(std::string("cannot write the ") + what + " " + file.string() + ": no folder " +
                          dir.string());
    }
    const bool existed = fs::exists(file, ec);
    {
        std::ofstream probe(file, std::ios::binary | std::ios::app);
        if (!probe) {
            throw RenderError(std::string("cannot write the ") + what + " " + file.string());
        }
    }
    if (!existed) {
        fs::remove(file, ec);
    }
}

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
    p.game = simhost::AbsolutePath(o.gameDir ? *o.gameDir : DefaultGameDir(o.outWav));
    if (o.plotSvg) p.plot = simhost::AbsolutePath(*o.plotSvg);
    if (o.telemetryCsv) p.csv = simhost::AbsolutePath(*o.telemetryCsv);
    return p;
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
    if (!o.hostLaidOutGame && !fs::is_regular_file(p.module, ec)) {
        throw RenderError("plugin module not found: " + p.module.string());
    }
    if (!fs::is_directory(p.pack, ec)) {
        throw RenderError("pack folder not found: " + p.pack.string());
    }
    if (!fs::is_directory(p.pack / "rskt", ec)) {
        throw RenderError("the pack folder " + p.pack.string() + " has no \"rskt\" folder");
    }

    // Outputs: distinct files, each writable.
    std::vector<std::pair<fs::path, const char*>> outputs;
    if (o.writeWav) outputs.emplace_back(p.wav, "WAV");
    if (p.plot) outputs.emplace_back(*p.plot, "plot");
    if (p.csv) outputs.emplace_back(*p.csv, "telemetry");
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (outputs[i].first == outputs[j].first) {
                throw RenderError(std::string("the ") + outputs[i].second + " and the " + outputs[j].second +
                                  " would be the same file " + outputs[i].first.string());
            }
        }
    }

    // The game folder is emptied before the run: only one render made (or an
    // empty or new one) qualifies, and never one that holds the pack; nor is
    // the pack's rskt copied into a folder inside itself. Links are resolved.
    // (A game folder beside rskt in the pack folder is fine.)
    if (!o.hostLaidOutGame && simhost::FolderWithin(p.pack, p.game)) {
        throw RenderError("the game folder " + p.game.string() + " would hold the pack folder " + p.pack.string());
    }
    if (simhost::FolderWithin(p.game, p.pack / "rskt")) {
        throw RenderError("the pack's " + (p.pack / "rskt").string() + " would hold the game folder " +
                          p.game.string());
    }
    if (!o.hostLaidOutGame && fs::exists(p.game, ec)) {
        if (!fs::is_directory(p.game, ec)) {
            throw RenderError("the game folder " + p.game.string() + " is not a folder");
        }
        const bool empty = fs::is_empty(p.game, ec);
        if (!empty && !fs::exists(p.game / kGameDirMarker, ec)) {
            throw RenderError("the game folder " + p.game.string() +
                              " is not empty and was not made by a render; give another --game-dir or empty it");
        }
    }

    for (const auto& [file, what] : outputs) {
        ProbeWritable(file, what);
    }
    return p;
}

void PrepareGameDir(const Paths& p) {
    std::error_code ec;
    if (fs::exists(p.game / kGameDirMarker, ec)) {
        fs::remove_all(p.game, ec);
        if (ec) {
            throw RenderError("cannot empty the game folder " + p.game.string() + ": " + ec.message());
        }
    }
    fs::create_directories(p.game, ec);
    if (ec || !fs::is_directory(p.game)) {
        throw RenderError("cannot create the game folder " + p.game.string() + (ec ? ": " + ec.message() : ""));
    }
    std::ofstream(p.game / kGameDirMarker, std::ios::binary) << "made by ruskelt-sim render; emptied by the next one\n";
    fs::copy(p.pack / "rskt", p.game / "rskt", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        throw RenderError("cannot copy the pack into " + p.game.string() + ": " + ec.message());
    }
    if (fs::is_regular_file(p.pack / "fmod.txd", ec)) {
        fs::copy_file(p.pack / "fmod.txd", p.game / "fmod.txd", fs::copy_options::overwrite_existing, ec);
        if (ec) {
            throw RenderError("cannot copy fmod.txd into " + p.game.string() + ": " + ec.message());
        }
    }
}

// Puts the working directory back when the render leaves, however it leaves.
class WorkingDirGuard {
public:
    WorkingDirGuard() {
        std::error_code ec;
        saved_ = fs::current_path(ec);
    }
    ~WorkingDirGuard() {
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

int StemOfSoundPath(const std::string& path) {
    const std::string key = SoundKeyOfPath(path);
    if (key == "idle") return 0;
    if (key == "engine") return 1;
    if (key == "wind") return 2;
    if (key == "shiftup" || key == "shiftdn" || key == "backfire") return 3;
    return 4;
}

fs::path DefaultGameDir(const fs::path& outWav) {
    return outWav.parent_path() / (outWav.stem().string() + "-game");
}

void CheckRenderOptions(const RenderOptions& options) { Check(options); }

RenderResult RenderDrive(const DriveFile& drive, const RenderOptions& options) {
    const Paths p = Check(options);
    if (!options.hostLaidOutGame) PrepareGameDir(p);

    RenderResult result;
    result.wavPath = p.wav;
    result.gameDir = p.game;
    result.logPath = p.game / "Ruskelt_log.txt";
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
                for (std::size_t k = stems.size(); k < sounds.size(); ++k) stems.push_back(StemOfSoundPath(sounds[k].path));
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
        auto consumeJournal = [&] {
            const std::vector<simaudio::RawJournalEntry> calls = simaudio::TakeRawJournal();
            if (options.journal) {
                for (const simaudio::RawJournalEntry& call : calls) options.journal->push_back(simaudio::FormatEntry(call));
            }
            watch.Consume(calls);
        };
        auto flush = [&] {
            if (!options.mixAudio) {
                framesMixed = simaudio::ClockFrames();
                consumeJournal();
                return;
            }
            std::vector<float> out = simaudio::TakeOutput();
            framesMixed += out.size() / simaudio::kOutputChannels;
            // The frame's level goes only into rows: a render without them skips it.
            if (wantRows) frameDbfs = LevelDbfs(out);
            if (wav) wav->Write(out);
            if (options.onAudio) options.onAudio(out, simaudio::TakeStemOutput());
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
