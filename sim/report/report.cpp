#include "report/report.h"

#include <malloc.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <exception>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <thread>

#include "audio/engine.h"
#include "check/check_output.h"
#include "drive/wav_file.h"
#include "host/excerpt.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "host/pack_folder.h"
#include "logdoc/log_doctor.h"
#include "report/analysis.h"
#include "report/huge_pages.h"
#include "report/page.h"
#include "report/page_audio.h"

namespace fs = std::filesystem;
namespace sd = simdrive;
using nlohmann::json;

namespace simreport {
namespace {

constexpr int kRate = simaudio::kOutputRate;
constexpr std::size_t kWaveColumns = 1600;
constexpr int kSpectrogramColumns = 1200;
constexpr int kSpectrogramRows = 160;
constexpr uint32_t kLevelWindow = 2400;  // 50 ms
constexpr std::size_t kMaxChartRows = 4000;
constexpr double kFpsGrid = 0.01;

// A temporary folder for the extra runs' game folders, removed when done.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "ruskelt-report-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw sd::RenderFailure("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// What the report keeps of a run with audio: the mix, each layer's level
// (the layers themselves are only written, as they come, with --stems).
struct AudioRun {
    std::vector<float> mix;
    std::vector<LevelMeter> stems;
    std::vector<std::unique_ptr<sd::StereoWavWriter>> stemWavs;

    // Room for the whole drive up front (plus a second for the start and the
    // unload), so that the buffer never moves while the run appends.
    void Reserve(double seconds) {
        mix.reserve(static_cast<std::size_t>((seconds + 1.0) * kRate) * 2);
        AdviseHugePages(mix.data(), mix.capacity() * sizeof(float));
        stems.assign(static_cast<std::size_t>(sd::kStemCount), LevelMeter(kRate, kLevelWindow));
    }

    std::function<void(const std::vector<float>&, const std::vector<std::vector<float>>&)> Sink() {
        return [this](const std::vector<float>& m, const std::vector<std::vector<float>>& s) {
            mix.insert(mix.end(), m.begin(), m.end());
            for (std::size_t i = 0; i < s.size() && i < stems.size(); ++i) {
                stems[i].Add(s[i].data(), s[i].size());
                if (i < stemWavs.size()) stemWavs[i]->Write(s[i]);
            }
        };
    }
};

// A child's answer or a run's log: files this report's own runs wrote, read
// all the same only as regular files and up to a limit.
constexpr uint64_t kMaxReadBytes = uint64_t{256} << 20;

std::string ReadText(const fs::path& file) {
    simhost::InputFile in(file);
    std::string text;
    if (!in.ok() || !in.ReadAll(kMaxReadBytes, text)) throw sd::RenderFailure(file.string() + " " + in.reason());
    return text;
}

bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<uint8_t>(text[i + k]) >> 6) != 0x2) return false;
        }
        i += n;
    }
    return true;
}

// The plugin's log is Windows-1252 text (as the game's is); the page is UTF-8.
// A log that already is valid UTF-8 is kept as it is.
std::string LogAsUtf8(const std::string& text) {
    if (IsUtf8(text)) return text;
    // Kept whole, line ends included.
    return logdoc::Cp1252ToUtf8(text, true);
}

// Numbers for the page, rounded so that it stays small.
json Round(double v, double unit) { return std::round(v / unit) * unit; }
json Opt(const std::optional<double>& v) { return v ? Round(*v, 1e-4) : json(nullptr); }

// Spans of consecutive rows that satisfy `in`, as [from, to] in audio time.
template <typename Pred>
json Spans(const std::vector<sd::TelemetryRow>& rows, Pred in) {
    json spans = json::array();
    double start = -1.0;
    double prev = 0.0;
    for (const sd::TelemetryRow& r : rows) {
        if (in(r) && start < 0.0) start = prev;
        if (!in(r) && start >= 0.0) {
            spans.push_back({Round(start, 1e-3), Round(prev, 1e-3)});
            start = -1.0;
        }
        prev = r.seconds;
    }
    if (start >= 0.0) spans.push_back({Round(start, 1e-3), Round(prev, 1e-3)});
    return spans;
}

json Telemetry(const std::vector<sd::TelemetryRow>& rows) {
    json t = json::object();
    json time = json::array(), speed = json::array(), gear = json::array(), throttle = json::array(),
         loop = json::array(), pitch = json::array(), volume = json::array(), wind = json::array();
    const std::size_t every = std::max<std::size_t>(1, (rows.size() + kMaxChartRows - 1) / kMaxChartRows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const sd::TelemetryRow& r = rows[i];
        const bool change = i > 0 && (r.loop != rows[i - 1].loop || r.gear != rows[i - 1].gear);
        if (i % every != 0 && !change && i + 1 != rows.size()) continue;
        time.push_back(Round(r.seconds, 1e-4));
        speed.push_back(Round(r.speed, 1e-3));
        gear.push_back(r.gear);
        throttle.push_back(Round(r.throttle, 1e-3));
        loop.push_back(r.loop);
        pitch.push_back(Opt(r.pitch));
        volume.push_back(Opt(r.volume));
        wind.push_back(Opt(r.wind));
    }
    t["t"] = time;
    t["speed"] = speed;
    t["gear"] = gear;
    t["throttle"] = throttle;
    t["loop"] = loop;
    t["pitch"] = pitch;
    t["volume"] = volume;
    t["wind"] = wind;

    json events = json::array();
    json switches = json::array();
    double prev = 0.0;
    std::string last;
    for (const sd::TelemetryRow& r : rows) {
        for (const std::string& e : r.events) events.push_back({{"t", Round(prev, 1e-4)}, {"kind", e}});
        if (r.loop != last) {
            switches.push_back({{"t", Round(prev, 1e-4)}, {"to", r.loop}});
            last = r.loop;
        }
        prev = r.seconds;
    }
    t["events"] = events;
    t["loopSwitches"] = switches;
    t["pauses"] = Spans(rows, [](const sd::TelemetryRow& r) { return r.paused; });
    t["menus"] = Spans(rows, [](const sd::TelemetryRow& r) { return r.menuPage >= 0; });
    return t;
}

// What the page shows of a run's audio, worked out from its mix (the
// spectrogram and the rest apart, so that they can be had on two threads).
struct AudioFacts {
    Waveform wave;
    Levels mix;
    Spectrogram sgram;
    std::vector<Levels> stems;
};

void AnalyseMix(const std::vector<float>& mix, AudioFacts& facts) {
    facts.wave = WaveformOf(mix, kWaveColumns);
    facts.mix = LevelsOf(mix, kRate, kLevelWindow);
}

Spectrogram SpectrogramOfMix(const std::vector<float>& mix) {
    return SpectrogramOf(mix, kRate, kSpectrogramColumns, kSpectrogramRows);
}

json RunJson(const std::string& name, const fs::path& pack, const sd::RenderResult& result, const AudioFacts& audio,
             const std::string& log) {
    json run;
    run["name"] = name;
    run["pack"] = pack.string();
    run["seconds"] = Round(static_cast<double>(result.outputFrames) / kRate, 1e-4);
    run["telemetry"] = Telemetry(result.rows);

    const Waveform& wave = audio.wave;
    json wmin = json::array(), wmax = json::array();
    for (std::size_t i = 0; i < wave.min.size(); ++i) {
        wmin.push_back(static_cast<int>(std::lround(wave.min[i] * 10000.0f)));
        wmax.push_back(static_cast<int>(std::lround(wave.max[i] * 10000.0f)));
    }
    run["wave"] = {{"min", wmin}, {"max", wmax}, {"scale", 10000}};

    const Spectrogram& sgram = audio.sgram;
    run["spectrogram"] = {
        {"columns", sgram.columns},
        {"rows", sgram.rows},
        {"fmin", sgram.fmin},
        {"fmax", sgram.fmax},
        {"dbFloor", sgram.dbFloor},
        {"hop", sgram.hopSeconds},
        {"cells", Base64(std::string_view(reinterpret_cast<const char*>(sgram.cells.data()), sgram.cells.size()))}};

    const Levels& mixLevels = audio.mix;
    json stems = json::array();
    for (std::size_t i = 0; i < audio.stems.size() && i < static_cast<std::size_t>(sd::kStemCount); ++i) {
        const Levels& l = audio.stems[i];
        json db = json::array();
        for (float v : l.db) db.push_back(static_cast<int>(std::lround(v * 10.0f)));
        stems.push_back({{"name", sd::kStemNames[i]},
                         {"rmsDb", Round(l.rmsDb, 0.1)},
                         {"peak", Round(l.peak, 1e-4)},
                         {"share", mixLevels.energy > 0.0 ? Round(l.energy / mixLevels.energy, 1e-4) : json(0)},
                         {"db10", db}});
    }
    run["levels"] = {{"window", mixLevels.windowSeconds},
                     {"mixRmsDb", Round(mixLevels.rmsDb, 0.1)},
                     {"mixPeak", Round(mixLevels.peak, 1e-4)},
                     {"stems", stems}};

    json ranges = json::object();
    for (const auto& [key, range] : PitchRanges(result.rows)) {
        ranges[key] = {{"min", Round(range.min, 1e-4)}, {"max", Round(range.max, 1e-4)}, {"frames", range.frames}};
    }
    run["pitchRanges"] = ranges;
    run["overFullScale"] = result.overFullScale;
    run["faults"] = result.faults;
    run["unloadProblem"] = result.unloadProblem;
    run["log"] = log;
    return run;
}

json FpsJson(const FpsComparison& cmp) {
    json j;
    j["grid"] = cmp.gridSeconds;
    json runs = json::array();
    for (const FpsSummary& s : cmp.runs) {
        json pitch = json::array(), volume = json::array();
        for (const auto& p : s.pitch) pitch.push_back(p ? Round(*p, 1e-4) : json(nullptr));
        for (const auto& v : s.volume) volume.push_back(v ? Round(*v, 1e-4) : json(nullptr));
        runs.push_back({{"fps", s.fps},
                        {"backfires", s.backfires},
                        {"shiftUps", s.shiftUps},
                        {"shiftDowns", s.shiftDowns},
                        {"loopSwitches", s.loopSwitches},
                        {"pitch", pitch},
                        {"volume", volume}});
    }
    j["runs"] = runs;
    if (cmp.largestPitchDifference) {
        j["largestPitch"] = {{"value", Round(*cmp.largestPitchDifference, 1e-4)},
                             {"at", Round(cmp.largestPitchAt, 1e-3)},
                             {"between", {cmp.largestPitchBetween[0], cmp.largestPitchBetween[1]}}};
    }
    j["largestVolume"] = Round(cmp.largestVolumeDifference, 1e-4);
    j["pitchLimit"] = cmp.pitchLimit;
    j["pitchAgrees"] = cmp.pitchAgrees;
    j["verdict"] = cmp.verdict;
    j["differences"] = cmp.differences;
    return j;
}

// A run of the frame-rate check, summarised on the grid where it ran, through
// a file (floats go through doubles unchanged).
json SummaryJson(const FpsSummary& s) {
    json pitch = json::array(), volume = json::array();
    for (const auto& p : s.pitch) pitch.push_back(p ? json(*p) : json(nullptr));
    for (const auto& v : s.volume) volume.push_back(v ? json(*v) : json(nullptr));
    return {{"fps", s.fps},
            {"backfires", s.backfires},
            {"shiftUps", s.shiftUps},
            {"shiftDowns", s.shiftDowns},
            {"loopSwitches", s.loopSwitches},
            {"end", s.end},
            {"pitch", pitch},
            {"volume", volume},
            {"loop", s.loop}};
}

FpsSummary SummaryFromJson(const json& j) {
    FpsSummary s;
    s.fps = j["fps"].get<int>();
    s.backfires = j["backfires"].get<int>();
    s.shiftUps = j["shiftUps"].get<int>();
    s.shiftDowns = j["shiftDowns"].get<int>();
    s.loopSwitches = j["loopSwitches"].get<int>();
    s.end = j["end"].get<double>();
    for (const json& p : j["pitch"])
        s.pitch.push_back(p.is_null() ? std::nullopt : std::optional<float>(p.get<float>()));
    for (const json& v : j["volume"])
        s.volume.push_back(v.is_null() ? std::nullopt : std::optional<float>(v.get<float>()));
    s.loop = j["loop"].get<std::vector<std::string>>();
    return s;
}

// A run's grid, with steps to spare past its end (a run that ends sooner
// than another holds its last values, which past its end are exact).
FpsSummary Summarise(int fps, const std::vector<sd::TelemetryRow>& rows) {
    const double end = rows.empty() ? 0.0 : rows.back().seconds;
    return SummariseFrameRateRun(fps, rows, kFpsGrid, FrameRateGridSteps(end + 2.0, kFpsGrid));
}

// Work that needs a simulated game or an audio engine of its own (one per
// process), or that may as well run beside the main render: it goes to a
// child process, which leaves its answer in a file (as CBOR, JSON's binary
// form: quicker to write and read, and every double kept as it is). Where
// fork is not available the work runs in place when its answer is asked for.
//
// A child never outlives the report: it dies with its parent (however the
// parent ends), is killed when the report no longer needs it, and is given
// a time limit, past which the report fails saying so.
class ChildJob {
public:
    ChildJob(std::function<json()> work, fs::path file, std::string what, double timeoutSeconds)
        : work_(std::move(work)), file_(std::move(file)), what_(std::move(what)), timeout_(timeoutSeconds) {
        std::fflush(nullptr);
        const pid_t parent = ::getpid();
        started_ = std::chrono::steady_clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);  // the parent was gone before the line above
            int code = 0;
            try {
                Save(json{{"ok", work_()}});
            } catch (const std::exception& e) {
                Save(json{{"error", e.what()}});
                code = 1;
            }
            ::_exit(code);
        }
    }
    // An answer not asked for is not needed: the report failed meanwhile.
    ~ChildJob() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildJob(const ChildJob&) = delete;
    ChildJob& operator=(const ChildJob&) = delete;

    json Result() {
        if (pid_ < 0) return work_();
        const auto deadline = started_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(timeout_));
        for (;;) {
            const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
            if (done == pid_ || (done < 0 && errno != EINTR)) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
                char limit[32];
                std::snprintf(limit, sizeof limit, "%g", timeout_);
                throw sd::RenderFailure(what_ + " took longer than " + limit + " s: stopped");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        json result;
        try {
            result = json::from_cbor(ReadText(file_));
        } catch (const json::exception&) {
            throw sd::RenderFailure(what_ + " failed");
        } catch (const sd::RenderFailure&) {
            throw sd::RenderFailure(what_ + " failed");
        }
        if (!result.contains("ok"))
            throw sd::RenderFailure(what_ + " failed: " + result.value("error", std::string("?")));
        return result["ok"];
    }

private:
    void Save(const json& answer) const {
        const std::vector<std::uint8_t> bytes = json::to_cbor(answer);
        std::ofstream(file_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::function<json()> work_;
    fs::path file_;
    std::string what_;
    double timeout_;
    std::chrono::steady_clock::time_point started_;
    pid_t pid_ = -1;
};

// A run of the drive besides the render itself: it keeps its telemetry rows
// and writes no WAV, plot or telemetry file of its own.
sd::RenderOptions ExtraRunOptions(const sd::RenderOptions& render) {
    sd::RenderOptions o = render;
    o.writeWav = false;
    o.keepRows = true;
    o.plotSvg.reset();
    o.telemetryCsv.reset();
    return o;
}

// A telemetry-only run of the drive at another frame rate, in a child.
std::unique_ptr<ChildJob> StartFrameRateRun(const sd::DriveFile& drive, const sd::RenderOptions& base, int fps,
                                            const fs::path& temp, double timeout) {
    sd::RenderOptions o = ExtraRunOptions(base);
    o.fps = fps;
    o.mixAudio = false;
    o.stems = false;
    o.onAudio = nullptr;
    o.progress = nullptr;
    o.gameDir = temp / ("fps" + std::to_string(fps));
    o.keepLog = false;
    return std::make_unique<ChildJob>(
        [&drive, o] { return SummaryJson(Summarise(o.fps, sd::RenderDrive(drive, o).rows)); },
        temp / ("fps" + std::to_string(fps) + ".cbor"),
        "the " + std::to_string(fps) + " fps run of the frame-rate check", timeout);
}

// The pack check, in a child.
std::unique_ptr<ChildJob> StartPackCheck(const fs::path& pack, const fs::path& file, double timeout) {
    return std::make_unique<ChildJob>(
        [pack] {
            const PackCheck check = CheckPackForReport(pack);
            return json{{"findings", json(simcheck::FindingsJson(check.findings))},
                        {"fundamentals", check.fundamentalHz},
                        {"logo", check.logo.empty() ? json() : json(check.logo)}};
        },
        file, "the pack check of " + pack.string(), timeout);
}

// Pack B's run: its telemetry, stems and audio, and no files but a game
// folder beside the render's own, named after it with "-B" and kept as that
// one is, so that its log can be read (and names the same folder every run).
sd::RenderOptions CompareOptions(const sd::RenderOptions& render, const fs::path& pack) {
    sd::RenderOptions o = ExtraRunOptions(render);
    o.packDir = pack;
    o.stems = true;
    fs::path game = simhost::AbsolutePath(render.gameDir ? *render.gameDir : sd::DefaultGameDir(render.outWav));
    if (game.filename().empty()) game = game.parent_path();
    o.gameDir = game.parent_path() / (game.filename().string() + "-B");
    return o;
}

// JSON that no text in it can end or change: inside a script element "</"
// ends it and "<!--" switches the tokenizer into a state in which the
// element may never end. JSON holds "<", ">" and "&" only inside strings,
// where \u003c, \u003e and \u0026 mean the same.
std::string ForScript(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // The text between the characters to escape goes over whole.
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '<' && c != '>' && c != '&') continue;
        out.append(text, from, i - from);
        out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026";
        from = i + 1;
    }
    out.append(text, from, std::string::npos);
    return out;
}

// A file's path from the page's folder as a relative URL, every byte but
// the unreserved ones and "/" percent-encoded.
std::string RelativeUrl(const fs::path& file, const fs::path& pageFolder) {
    const std::string relative = file.lexically_relative(pageFolder).generic_string();
    static const char* const kHex = "0123456789ABCDEF";
    std::string url;
    for (char ch : relative) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

}  // namespace

void CheckReportOptions(const sd::RenderOptions& render, const ReportOptions& report) {
    std::error_code ec;
    if (report.html) {
        const fs::path html = simhost::AbsolutePath(*report.html);
        if (html.filename().empty()) {
            throw sd::RenderError(simhost::NamePath("report", *report.html, "--report") + " needs a file name");
        }
        if (const std::string problem = simhost::OutputPlaceProblem(html); !problem.empty()) {
            throw sd::RenderError("cannot write " + simhost::NamePath("report", html, "--report") + ": " + problem);
        }
        const fs::path wav = simhost::AbsolutePath(render.outWav);
        if (wav == html) {
            throw sd::RenderError("the WAV (--out) and the report (--report) would be the same file " +
                                  simhost::QuotePath(html));
        }
        std::vector<fs::path> inputs{render.modulePath, render.packDir / "fmod.txd", wav};
        if (!render.driveFile.empty()) inputs.push_back(render.driveFile);
        if (report.comparePack) inputs.push_back(*report.comparePack / "fmod.txd");
        if (const std::string clash = simhost::OutputOverInput(html, inputs, "report", "--report"); !clash.empty()) {
            throw sd::RenderError(clash);
        }
        std::vector<fs::path> packs{render.packDir};
        if (report.comparePack) packs.push_back(*report.comparePack);
        for (const fs::path& pack : packs) {
            if (simhost::FolderWithin(html, pack / "rskt")) {
                throw sd::RenderError(simhost::NamePath("report", html, "--report") + " would lie in the pack's " +
                                      simhost::QuotePath(pack / "rskt") + ": refused to write into the pack");
            }
        }
        if (report.audioBeside && !render.writeWav) {
            throw sd::RenderError("a page that plays the WAV beside it needs the WAV");
        }
    }
    if (report.stemsDir) {
        const fs::path dir = simhost::AbsolutePath(*report.stemsDir);
        const std::string named = simhost::NamePath("stems folder", dir, "--stems");
        if (fs::exists(dir, ec)) {
            if (const std::string problem = simhost::FolderProblem(dir); !problem.empty()) {
                throw sd::RenderError(named + " " + problem);
            }
        } else if (const std::string problem = simhost::FolderProblem(dir.parent_path()); !problem.empty()) {
            throw sd::RenderError("cannot make " + named + ": its folder " + simhost::QuotePath(dir.parent_path()) +
                                  " " + problem);
        }
        // The stems are named as a pack's loops are (idle.wav, engine.wav,
        // wind.wav): inside a pack they would replace its sounds.
        for (const std::optional<fs::path>& pack : {std::optional<fs::path>(render.packDir), report.comparePack}) {
            if (pack && simhost::FolderWithin(dir, *pack / "rskt")) {
                throw sd::RenderError(named + " would lie in the pack's " + simhost::QuotePath(*pack / "rskt") +
                                      ": refused to write into the pack");
            }
        }
    }
    if (report.comparePack) {
        const std::string named = simhost::NamePath("pack to compare with", *report.comparePack, "--compare");
        if (const std::string problem = simhost::FolderProblem(*report.comparePack); !problem.empty()) {
            throw sd::RenderError(named + " " + problem);
        }
        if (!fs::is_directory(*report.comparePack / "rskt", ec)) {
            throw sd::RenderError(named + " has no \"rskt\" folder");
        }
        sd::CheckRenderOptions(CompareOptions(render, *report.comparePack));
    }
    sd::CheckRenderOptions(render);
}

ReportResult RenderWithReport(const sd::DriveFile& drive, const sd::RenderOptions& renderOptions,
                              const ReportOptions& report) {
    CheckReportOptions(renderOptions, report);
    ReportResult out;
    const bool wantAudio = report.html.has_value() || report.stemsDir.has_value();

    std::optional<TempFolder> temp;
    std::map<int, std::unique_ptr<ChildJob>> others;
    std::vector<std::unique_ptr<ChildJob>> checks;
    std::vector<fs::path> packs{renderOptions.packDir};
    if (report.comparePack) packs.push_back(*report.comparePack);
    const double timeout =
        report.childTimeoutSeconds > 0.0 ? report.childTimeoutSeconds : kChildTimeoutSeconds + drive.TotalSeconds();
    if (report.html) {
        temp.emplace();
        // A fork copies the page tables of all the heap, and every page the
        // parent writes afterwards is copied once more: hand the heap's free
        // memory (say, of a render just before) back first.
        ::malloc_trim(0);
        for (int fps : report.frameRates) {
            if (fps != renderOptions.fps && !others.contains(fps)) {
                others[fps] = StartFrameRateRun(drive, renderOptions, fps, temp->path(), timeout);
            }
        }
        for (std::size_t i = 0; i < packs.size(); ++i) {
            checks.push_back(StartPackCheck(packs[i], temp->path() / ("check" + std::to_string(i) + ".cbor"), timeout));
        }
    }

    AudioRun a;
    sd::RenderOptions main = renderOptions;
    main.keepRows = true;
    main.stems = wantAudio;
    if (wantAudio) {
        a.Reserve(drive.TotalSeconds());
        main.onAudio = a.Sink();
    }
    if (report.stemsDir) {
        std::error_code ec;
        fs::create_directories(*report.stemsDir, ec);
        try {
            for (const char* name : sd::kStemNames) {
                const fs::path file = simhost::AbsolutePath(*report.stemsDir / (std::string(name) + ".wav"));
                a.stemWavs.push_back(std::make_unique<sd::StereoWavWriter>(file, kRate, false));
                out.stemPaths.push_back(file);
            }
        } catch (const sd::WavError& e) {
            throw sd::RenderError(e.what());
        }
    }
    out.render = sd::RenderDrive(drive, main);
    try {
        for (auto& wav : a.stemWavs) wav->Close();
    } catch (const sd::WavError& e) {
        throw sd::RenderFailure(e.what());
    }
    if (!report.html) return out;

    // The page is written under a name of its own, which becomes the page's
    // once it is whole: a report that fails leaves no half page behind.
    const fs::path html = simhost::AbsolutePath(*report.html);
    simhost::OutputFile pageFile(html);
    if (!pageFile.ok()) throw sd::RenderFailure(pageFile.reason());
    std::ostream& page = pageFile.Stream();

    // Two threads share the rest. Beside this one, which draws the
    // spectrogram and gathers the other runs: the page's head and audio are
    // written, the waveform and levels worked out, and then, once the
    // spectrogram no longer reads it, the mix is given back.
    AudioFacts factsA;
    for (const LevelMeter& m : a.stems) factsA.stems.push_back(m.Result());
    std::promise<void> spectrogramDone;
    std::exception_ptr sideFailed;
    std::thread side([&, doneReading = spectrogramDone.get_future()] {
        try {
            WritePageHead(page, report.audioBeside);
            if (!report.audioBeside) WritePageAudio(page, 0, PageAudioBase64(a.mix, kRate));
            AnalyseMix(a.mix, factsA);
        } catch (...) {
            sideFailed = std::current_exception();
        }
        doneReading.wait();
        std::vector<float>().swap(a.mix);
    });
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } joinSide{side};
    {
        // Set however the spectrogram ends, so that the side thread never waits on.
        struct Done {
            std::promise<void>& p;
            ~Done() { p.set_value(); }
        } done{spectrogramDone};
        factsA.sgram = SpectrogramOfMix(a.mix);
    }

    std::vector<FpsSummary> fpsRuns;
    for (int fps : report.frameRates) {
        if (fps == renderOptions.fps) {
            fpsRuns.push_back(Summarise(fps, out.render.rows));
            continue;
        }
        fpsRuns.push_back(SummaryFromJson(others.at(fps)->Result()));
    }
    const std::string logA = LogAsUtf8(ReadText(out.render.logPath));
    side.join();
    if (sideFailed) std::rethrow_exception(sideFailed);

    json data;
    data["title"] = fs::path(drive.source).filename().string();
    data["drive"] = drive.source;
    data["fps"] = renderOptions.fps;
    data["version"] = 1;
    data["models"] = sd::DriveModelsLine(drive, renderOptions.packDir);
    data["modelsMissing"] = sd::ModelsMissing(drive, renderOptions.packDir);
    json runs = json::array();
    runs.push_back(RunJson("A", renderOptions.packDir, out.render, factsA, logA));
    if (report.audioBeside) runs[0]["audioFile"] = RelativeUrl(out.render.wavPath, html.parent_path());
    a = AudioRun{};
    factsA = AudioFacts{};

    if (report.comparePack) {
        AudioRun b;
        sd::RenderOptions o = CompareOptions(renderOptions, *report.comparePack);
        // Beside the folder the render had (another if its own was in use).
        o.gameDir = out.render.gameDir.parent_path() / (out.render.gameDir.filename().string() + "-B");
        b.Reserve(drive.TotalSeconds());
        o.onAudio = b.Sink();
        out.compare = sd::RenderDrive(drive, o);
        AudioFacts factsB;
        for (const LevelMeter& m : b.stems) factsB.stems.push_back(m.Result());
        AnalyseMix(b.mix, factsB);
        factsB.sgram = SpectrogramOfMix(b.mix);
        runs.push_back(
            RunJson("B", *report.comparePack, *out.compare, factsB, LogAsUtf8(ReadText(out.compare->logPath))));
        if (report.audioBeside) {
            const fs::path wavB = out.render.wavPath.parent_path() / (out.render.wavPath.stem().string() + "-B.wav");
            try {
                sd::StereoWavWriter writer(wavB, kRate, renderOptions.pcm16);
                writer.Write(b.mix);
                writer.Close();
            } catch (const sd::WavError& e) {
                throw sd::RenderFailure(e.what());
            }
            out.compareWav = wavB;
            runs[1]["audioFile"] = RelativeUrl(wavB, html.parent_path());
        } else {
            WritePageAudio(page, 1, PageAudioBase64(b.mix, kRate));
        }
    }
    data["fpsCheck"] = FpsJson(CompareFrameRateSummaries(std::move(fpsRuns), kFpsGrid));

    json findings = json::array();
    for (std::size_t i = 0; i < packs.size(); ++i) {
        const json check = checks[i]->Result();
        findings.push_back({{"run", i == 0 ? "A" : "B"},
                            {"pack", packs[i].string()},
                            {"findings", check["findings"]},
                            {"logo", check.value("logo", json())}});
        // The loops' own pitch, for the range they were played at.
        json fundamentals = json::object();
        for (const char* loop : {"idle", "engine"}) {
            const std::string file = "rskt/" + std::to_string(drive.vehicle.modelId) + "/" + loop + ".wav";
            if (check["fundamentals"].contains(file))
                fundamentals[loop] = Round(check["fundamentals"][file].get<double>(), 0.1);
        }
        runs[i]["fundamentals"] = std::move(fundamentals);
    }
    // Moved, not copied: the runs hold every chart's rows.
    data["runs"] = std::move(runs);
    data["findings"] = std::move(findings);

    // Any text that is not UTF-8 still (a path, say) is replaced, never fatal.
    WritePageData(page, ForScript(data.dump(-1, ' ', false, json::error_handler_t::replace)));
    if (!pageFile.Commit()) throw sd::RenderFailure(pageFile.reason());
    out.htmlPath = html;
    return out;
}

uint64_t EstimatedPageBytes(const sd::DriveFile& drive, const ReportOptions& report) {
    // The data, the logs and the script (about 1 MiB and 6 KiB per second of
    // drive); each run's audio inlined as the base64 of a 16-bit stereo WAV.
    const uint64_t rest = (uint64_t{1} << 20) + static_cast<uint64_t>(drive.TotalSeconds() * 6144.0);
    if (report.audioBeside) return rest;
    const uint64_t wav = 44 + sd::DriveOutputFrames(drive) * 4;
    const uint64_t runs = report.comparePack ? 2 : 1;
    return rest + runs * ((wav + 2) / 3 * 4);
}

}  // namespace simreport
