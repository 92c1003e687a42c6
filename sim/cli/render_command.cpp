// `ruskelt-sim render`: plays a drive through the plugin module and writes
// what it sounds like.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "drive/drive_file.h"
#include "drive/render.h"
#include "drive_verbs.h"
#include "host/excerpt.h"
#include "report/report.h"
#include "verbs.h"

namespace simcli {
namespace {

// Filled by CLI11 while it parses. For the optional output paths an empty string means not given,
// and Render then leaves the matching setting unset.
struct RenderArgs {
    std::string drive;
    std::string pack;
    std::string out;
    int fps = 30;
    std::string plot;
    std::string telemetry;
    std::string gameDir;
    std::string plugin;
    bool pcm16 = false;
    std::string report;
    std::string stems;
    std::string compare;
    // -1 keeps the drive file's model; the option itself takes 0 to 65535, so no given id can be
    // mistaken for it.
    int model = -1;
    std::string reportAudio;
};

// A bar on stderr, redrawn when the percentage moves.
class ProgressBar {
public:
    // Called with the work done so far and the total. A total of 0 counts as 100 percent, which
    // avoids a division by zero; 1 of 3 gives 33.
    void operator()(uint64_t done, uint64_t total) {
        int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        // Calls that leave the percentage unchanged draw nothing, which keeps frequent calls
        // cheap.
        if (percent == last_) {
            return;
        }
        last_ = percent;
        constexpr int kWidth = 30;
        // Percent maps to 30 cells, rounded down: 50 gives 15 hashes and 99 gives 29, so the bar
        // is full only at 100. The resize fills the rest with dots.
        std::string bar(static_cast<std::size_t>(percent * kWidth / 100), '#');
        bar.resize(kWidth, '.');
        // The carriage return goes back to the start of the line, and the fixed width of bar and
        // number makes each drawing cover the one before.
        std::fprintf(stderr, "\rrender [%s] %3d%%", bar.c_str(), percent);
        // Ends the line at the finish, so later messages on stderr start on a fresh one.
        if (done == total) {
            std::fputc('\n', stderr);
        }
        std::fflush(stderr);
    }

private:
    int last_ = -1;
};

// Runs in a fixed order: parse the drive, fill the options, refuse options that need --report,
// warn, render, print the results, then choose the exit code. The refusals and warnings come
// before the render because that is the long step.
int Render(const RenderArgs& args) {
    simdrive::DriveFile drive;
    try {
        drive = simdrive::ParseDriveFile(args.drive);
    } catch (const simdrive::DriveFileError& e) {
        std::cerr << "ruskelt-sim: drive refused: " << e.what() << '\n';
        return kExitRefused;
    }
    // Changed before anything else reads the drive, so the page estimate, the model check and the
    // render all see the same model.
    if (args.model >= 0) drive.vehicle.modelId = args.model;

    simdrive::RenderOptions options;
    options.packDir = args.pack;
    options.outWav = args.out;
    options.driveFile = args.drive;
    options.modulePath = args.plugin.empty() ? DefaultPluginPath() : std::filesystem::path(args.plugin);
    options.fps = args.fps;
    options.pcm16 = args.pcm16;
    if (!args.plot.empty()) options.plotSvg = args.plot;
    if (!args.telemetry.empty()) options.telemetryCsv = args.telemetry;
    if (!args.gameDir.empty()) options.gameDir = args.gameDir;
    // Only on a terminal: in a redirected stderr the redrawn bars would pile up as text.
    if (::isatty(STDERR_FILENO) == 1) {
        options.progress = ProgressBar();
    }

    simreport::ReportOptions report;
    if (!args.report.empty()) report.html = args.report;
    if (!args.stems.empty()) report.stemsDir = args.stems;
    if (!args.compare.empty()) report.comparePack = args.compare;
    // --compare is left out because it is refused below without --report; --stems alone is enough
    // to take the report path.
    const bool reporting = report.html || report.stemsDir;
    if (report.comparePack && !report.html) {
        std::cerr << "ruskelt-sim: render refused: --compare needs --report\n";
        return kExitRefused;
    }
    if (!args.reportAudio.empty() && !report.html) {
        std::cerr << "ruskelt-sim: render refused: --report-audio needs --report\n";
        return kExitRefused;
    }
    report.audioBeside = args.reportAudio == "beside";
    if (report.html) {
        const uint64_t bytes = simreport::EstimatedPageBytes(drive, report);
        if (bytes > simreport::kLargePageBytes) {
            // Adding half a MiB (1 << 19) before the division rounds to the nearest: 1.5 MiB is
            // shown as 2, 1.4 as 1.
            std::cerr << "ruskelt-sim: warning: the report page will be about " << (bytes + (1 << 19)) / (1 << 20)
                      << " MiB, nearly all of it the audio held inside it; --report-audio beside makes a small page "
                         "that plays the WAV beside it\n";
        }
    }

    // A model the pack lacks renders the test sound and silence: say so
    // before the wait, and what to give instead.
    std::string models;
    try {
        simdrive::CheckRenderOptions(options);
        // Kept outside the try for the summary after the render; it stays empty when the check
        // above throws, and the "models:" line is left out for an empty string.
        models = simdrive::DriveModelsLine(drive, args.pack);
        const std::vector<int> missing = simdrive::ModelsMissing(drive, args.pack);
        const std::vector<int> held = simdrive::PackModels(args.pack);
        for (int id : missing) {
            std::cerr << "ruskelt-sim: warning: " << models << ": model " << id
                      << " plays no sound of its own in this render";
            if (!held.empty()) std::cerr << " (give --model " << held.front() << " to drive one the pack has)";
            std::cerr << '\n';
        }
    } catch (const simdrive::RenderError&) {
        // Reported below, by the render itself.
    }

    simdrive::RenderResult result;
    // Without a report this stays as constructed, and the stem, pack B and page lines further down
    // print nothing.
    simreport::ReportResult reported;
    // The handlers differ only in wording: RenderError is said as refused, the others as failed,
    // and all three return kExitRefused.
    try {
        if (reporting) {
            // The report's result includes the main render, which is copied out so that the code
            // below handles both paths alike.
            reported = simreport::RenderWithReport(drive, options, report);
            result = reported.render;
        } else {
            result = simdrive::RenderDrive(drive, options);
        }
    } catch (const simdrive::RenderFailure& e) {
        std::cerr << "ruskelt-sim: render failed: " << e.what() << '\n';
        return kExitRefused;
    } catch (const simdrive::RenderError& e) {
        std::cerr << "ruskelt-sim: render refused: " << e.what() << '\n';
        return kExitRefused;
    } catch (const std::exception& e) {
        std::cerr << "ruskelt-sim: render failed: " << e.what() << '\n';
        return kExitRefused;
    }

    char line[160];
    // Frames are divided by 48000 as doubles, so 72000 frames print as 1.50 s and not 1.
    std::snprintf(line, sizeof line, "%.2f s, 48000 Hz stereo, %s", static_cast<double>(result.outputFrames) / 48000.0,
                  args.pcm16 ? "16-bit PCM" : "32-bit float");
    std::cout << "wav: " << result.wavPath.string() << " (" << line << ")\n";
    if (!models.empty()) std::cout << "models: " << models << '\n';
    // The note after the count depends on the format: samples beyond full scale are clipped in
    // 16-bit PCM and kept in float; a count of 0 adds no note.
    std::snprintf(line, sizeof line, "peak: %.3f, samples beyond full scale: %llu%s", static_cast<double>(result.peak),
                  static_cast<unsigned long long>(result.overFullScale),
                  result.overFullScale > 0 ? (args.pcm16 ? " (clipped)" : " (kept in the float file)") : "");
    std::cout << line << '\n';
    if (result.nonFiniteSamples > 0) {
        std::cout << "non-finite samples in the sounds: " << result.nonFiniteSamples << " (played as 0)\n";
    }
    if (result.plotPath) std::cout << "plot: " << result.plotPath->string() << '\n';
    if (result.telemetryPath) std::cout << "telemetry: " << result.telemetryPath->string() << '\n';
    std::cout << "log: " << result.logPath.string() << '\n';
    for (const auto& stem : reported.stemPaths) std::cout << "stem: " << stem.string() << '\n';
    if (reported.compareWav) std::cout << "wav (pack B): " << reported.compareWav->string() << '\n';
    if (reported.htmlPath) std::cout << "report: " << reported.htmlPath->string() << '\n';
    if (reported.compare) {
        for (const std::string& fault : reported.compare->faults) {
            std::cerr << "ruskelt-sim: plugin fault (pack B): " << fault << '\n';
        }
        if (!reported.compare->Ok()) return kExitPluginFault;
    }
    for (const std::string& fault : result.faults) std::cerr << "ruskelt-sim: plugin fault: " << fault << '\n';
    if (!result.unloadProblem.empty()) std::cerr << "ruskelt-sim: " << result.unloadProblem << '\n';
    return result.Ok() ? kExitOk : kExitPluginFault;
}

}  // namespace

void AddRenderVerb(CLI::App& app, int& exitCode) {
    // Kept alive by the callback's copy of the pointer, because CLI11 writes into it after this
    // function has returned.
    auto args = std::make_shared<RenderArgs>();
    CLI::App* render = app.add_subcommand("render", "Render a drive through the plugin module to a WAV file");
    render->add_option("drive", args->drive, "Drive file (TOML, see docs/drive.md)")->required();
    render->add_option("--pack", args->pack, "Sound pack folder: the one that holds \"rskt\"")->required();
    render->add_option("--out", args->out, "WAV file to write (48 kHz stereo), named *.wav")
        ->required()
        ->check(CLI::Validator(
            [](const std::string& name) -> std::string {
                std::string ext = std::filesystem::path(name).extension().string();
                // Lower-cased, so "Drive.WAV" passes. The cast to unsigned char is needed because
                // tolower is undefined for negative char values.
                for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return ext == ".wav" ? "" : simhost::QuotePath(name) + " does not end in .wav";
            },
            "*.wav"));
    render->add_option("--fps", args->fps, "Game frames per second (default 30)")
        ->check(NumberIn(simdrive::kMinFps, simdrive::kMaxFps));
    render
        ->add_option("--model", args->model,
                     "Drive this vehicle model instead of the drive file's model_id (a folder rskt/<id> of the pack)")
        ->check(NumberIn(0, 65535));
    render->add_option("--plot", args->plot, "Also draw speed, gear, pitch, volumes and events as SVG");
    render->add_option("--telemetry", args->telemetry, "Also write one CSV row per frame");
    render->add_option("--game-dir", args->gameDir,
                       "Game folder for the module, the pack and the plugin's log (default: beside the WAV, "
                       "named after it with \"-game\")");
    render->add_flag("--pcm16", args->pcm16, "Write 16-bit PCM (clipped) instead of 32-bit float");
    render->add_option("--plugin", args->plugin,
                       "Plugin module (default: libruskelt.so beside ruskelt-sim, or in ../lib/ruskelt)");
    render->add_option("--report", args->report,
                       "Also write one self-contained HTML page to look at and listen to (see docs/render.md)");
    render
        ->add_option("--report-audio", args->reportAudio,
                     "With --report: \"inline\" (default: the page holds the audio) or \"beside\" (a small page "
                     "that plays the WAV beside it)")
        ->check(OneOf({"inline", "beside"}));
    render->add_option("--stems", args->stems,
                       "Also write each layer (idle, engine, wind, one-shots, other) as a WAV into this folder");
    render->add_option("--compare", args->compare, "With --report: the same drive through a second pack, side by side");
    // Runs within app.parse, after the validators above have accepted the values.
    render->callback([args, &exitCode] { exitCode = Render(*args); });
}

}  // namespace simcli
