#include "report/report.h"

#include <sndfile.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "audio/engine.h"
#include "drive/wav_file.h"
#include "report/analysis.h"
#include "report/page.h"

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

// What the report keeps of a run with audio.
struct AudioRun {
    std::vector<float> mix;
    std::vector<std::vector<float>> stems;

    // Room for the whole drive up front (plus a second for the start and the
    // unload), so that the buffers never move while the run appends.
    void Reserve(double seconds, bool withStems) {
        const auto samples = static_cast<std::size_t>((seconds + 1.0) * kRate) * 2;
        mix.reserve(samples);
        if (!withStems) return;
        stems.resize(static_cast<std::size_t>(sd::kStemCount));
        for (std::vector<float>& s : stems) s.reserve(samples);
    }

    std::function<void(const std::vector<float>&, const std::vector<std::vector<float>>&)> Sink() {
        return [this](const std::vector<float>& m, const std::vector<std::vector<float>>& s) {
            mix.insert(mix.end(), m.begin(), m.end());
            if (stems.size() < s.size()) stems.resize(s.size());
            for (std::size_t i = 0; i < s.size(); ++i) stems[i].insert(stems[i].end(), s[i].begin(), s[i].end());
        };
    }
};

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 16-bit PCM WAV of the mix, in memory, for the page's player (through
// libsndfile's virtual I/O).
struct MemoryFile {
    std::string bytes;
    sf_count_t pos = 0;
};

std::string EncodeWav16(const std::vector<float>& stereo) {
    MemoryFile file;
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* u) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(u)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* u) {
        auto* f = static_cast<MemoryFile*>(u);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : static_cast<sf_count_t>(f->bytes.size());
        f->pos = std::max<sf_count_t>(0, base + offset);
        return f->pos;
    };
    io.read = [](void* ptr, sf_count_t count, void* u) {
        auto* f = static_cast<MemoryFile*>(u);
        const sf_count_t n = std::clamp<sf_count_t>(static_cast<sf_count_t>(f->bytes.size()) - f->pos, 0, count);
        std::memcpy(ptr, f->bytes.data() + f->pos, static_cast<std::size_t>(n));
        f->pos += n;
        return n;
    };
    io.write = [](const void* ptr, sf_count_t count, void* u) {
        auto* f = static_cast<MemoryFile*>(u);
        const auto end = static_cast<std::size_t>(f->pos + count);
        if (f->bytes.size() < end) f->bytes.resize(end);
        std::memcpy(f->bytes.data() + f->pos, ptr, static_cast<std::size_t>(count));
        f->pos += count;
        return count;
    };
    io.tell = [](void* u) { return static_cast<MemoryFile*>(u)->pos; };
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file.bytes.reserve(stereo.size() * 2 + 64);
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (sf == nullptr) throw sd::RenderFailure(std::string("cannot encode the report's audio: ") + sf_strerror(nullptr));
    std::vector<int16_t> pcm(stereo.size());
    for (std::size_t i = 0; i < stereo.size(); ++i) pcm[i] = sd::ToPcm16(stereo[i]);
    sf_write_short(sf, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    sf_close(sf);
    return file.bytes;
}

std::string Base64(const std::string& bytes) {
    static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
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

json RunJson(const std::string& name, const fs::path& pack, const sd::RenderResult& result, const AudioRun& audio,
             const std::string& log) {
    json run;
    run["name"] = name;
    run["pack"] = pack.string();
    run["seconds"] = Round(static_cast<double>(result.outputFrames) / kRate, 1e-4);
    run["telemetry"] = Telemetry(result.rows);

    const Waveform wave = WaveformOf(audio.mix, kWaveColumns);
    json wmin = json::array(), wmax = json::array();
    for (std::size_t i = 0; i < wave.min.size(); ++i) {
        wmin.push_back(static_cast<int>(std::lround(wave.min[i] * 10000.0f)));
        wmax.push_back(static_cast<int>(std::lround(wave.max[i] * 10000.0f)));
    }
    run["wave"] = {{"min", wmin}, {"max", wmax}, {"scale", 10000}};

    const Spectrogram spec = SpectrogramOf(audio.mix, kRate, kSpectrogramColumns, kSpectrogramRows);
    run["spectrogram"] = {{"columns", spec.columns}, {"rows", spec.rows},        {"fmin", spec.fmin},
                          {"fmax", spec.fmax},       {"dbFloor", spec.dbFloor}, {"hop", spec.hopSeconds},
                          {"cells", Base64(std::string(spec.cells.begin(), spec.cells.end()))}};

    const Levels mixLevels = LevelsOf(audio.mix, kRate, kLevelWindow);
    json stems = json::array();
    for (std::size_t i = 0; i < audio.stems.size() && i < static_cast<std::size_t>(sd::kStemCount); ++i) {
        const Levels l = LevelsOf(audio.stems[i], kRate, kLevelWindow);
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
    j["differences"] = cmp.differences;
    return j;
}

void WriteStems(const fs::path& dir, const AudioRun& audio, std::vector<fs::path>& paths) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(sd::kStemCount); ++i) {
        const fs::path file = dir / (std::string(sd::kStemNames[i]) + ".wav");
        sd::StereoWavWriter wav(file, kRate, false);
        if (i < audio.stems.size()) wav.Write(audio.stems[i]);
        wav.Close();
        paths.push_back(fs::absolute(file).lexically_normal());
    }
}

// The rows the frame-rate check needs, through a file.
json RowsJson(const std::vector<sd::TelemetryRow>& rows) {
    json out = json::array();
    for (const sd::TelemetryRow& r : rows) {
        out.push_back({r.seconds, r.loop, r.pitch ? json(*r.pitch) : json(nullptr),
                       r.volume ? json(*r.volume) : json(nullptr), r.paused, r.events});
    }
    return out;
}

std::vector<sd::TelemetryRow> RowsFromJson(const json& in) {
    std::vector<sd::TelemetryRow> rows;
    for (const json& j : in) {
        sd::TelemetryRow r;
        r.seconds = j[0].get<double>();
        r.loop = j[1].get<std::string>();
        if (!j[2].is_null()) r.pitch = j[2].get<double>();
        if (!j[3].is_null()) r.volume = j[3].get<double>();
        r.paused = j[4].get<bool>();
        r.events = j[5].get<std::vector<std::string>>();
        rows.push_back(std::move(r));
    }
    return rows;
}

// A telemetry-only run of the drive at another frame rate. The simulated
// game and the audio engine are one per process, so each such run goes to a
// child process of its own and runs beside the main render; where fork is not
// available it runs in place when its rows are asked for.
class FrameRateRun {
public:
    FrameRateRun(const sd::DriveFile& drive, const sd::RenderOptions& base, int fps, const fs::path& temp)
        : drive_(drive), options_(base), fps_(fps), file_(temp / ("fps" + std::to_string(fps) + ".json")) {
        options_.fps = fps;
        options_.writeWav = false;
        options_.keepRows = true;
        options_.stems = false;
        options_.onAudio = nullptr;
        options_.plotSvg.reset();
        options_.telemetryCsv.reset();
        options_.progress = nullptr;
        options_.gameDir = temp / ("fps" + std::to_string(fps));
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            int code = 0;
            try {
                std::ofstream(file_, std::ios::binary) << RowsJson(sd::RenderDrive(drive_, options_).rows).dump();
            } catch (const std::exception& e) {
                std::ofstream(file_, std::ios::binary) << json{{"error", e.what()}}.dump();
                code = 1;
            }
            ::_exit(code);
        }
    }
    ~FrameRateRun() {
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    FrameRateRun(const FrameRateRun&) = delete;
    FrameRateRun& operator=(const FrameRateRun&) = delete;

    int Fps() const { return fps_; }

    std::vector<sd::TelemetryRow> Rows() {
        if (pid_ < 0) return sd::RenderDrive(drive_, options_).rows;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        json result;
        try {
            result = json::parse(ReadText(file_));
        } catch (const json::exception&) {
            throw sd::RenderFailure("the " + std::to_string(fps_) + " fps run of the frame-rate check failed");
        }
        if (result.is_object()) {
            throw sd::RenderFailure("the " + std::to_string(fps_) + " fps run of the frame-rate check failed: " +
                                    result.value("error", std::string("?")));
        }
        return RowsFromJson(result);
    }

private:
    const sd::DriveFile& drive_;
    sd::RenderOptions options_;
    int fps_;
    fs::path file_;
    pid_t pid_ = -1;
};

// "</" may not appear inside a script element; "<\/" means the same in JSON.
std::string ForScript(std::string text) {
    for (std::size_t at = text.find("</"); at != std::string::npos; at = text.find("</", at + 3)) {
        text.replace(at, 2, "<\\/");
    }
    return text;
}

}  // namespace

void CheckReportOptions(const sd::RenderOptions& render, const ReportOptions& report) {
    std::error_code ec;
    if (report.html) {
        const fs::path html = fs::absolute(*report.html, ec).lexically_normal();
        if (html.filename().empty() || fs::is_directory(html, ec)) {
            throw sd::RenderError("the report needs a file name: " + report.html->string());
        }
        if (!fs::is_directory(html.parent_path(), ec)) {
            throw sd::RenderError("cannot write the report " + html.string() + ": no folder " +
                                  html.parent_path().string());
        }
        const fs::path wav = fs::absolute(render.outWav, ec).lexically_normal();
        if (wav == html) throw sd::RenderError("the WAV and the report would be the same file " + html.string());
    }
    if (report.stemsDir) {
        const fs::path dir = fs::absolute(*report.stemsDir, ec).lexically_normal();
        if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
            throw sd::RenderError("the stems folder " + dir.string() + " is not a folder");
        }
        if (!fs::is_directory(dir.parent_path(), ec)) {
            throw sd::RenderError("cannot make the stems folder " + dir.string() + ": no folder " +
                                  dir.parent_path().string());
        }
    }
    if (report.comparePack) {
        if (!fs::is_directory(*report.comparePack / "rskt", ec)) {
            throw sd::RenderError("the pack to compare with, " + report.comparePack->string() +
                                  ", has no \"rskt\" folder");
        }
    }
    sd::CheckRenderOptions(render);
}

ReportResult RenderWithReport(const sd::DriveFile& drive, const sd::RenderOptions& renderOptions,
                              const ReportOptions& report) {
    CheckReportOptions(renderOptions, report);
    ReportResult out;
    const bool wantAudio = report.html.has_value() || report.stemsDir.has_value();

    std::optional<TempFolder> temp;
    std::vector<std::unique_ptr<FrameRateRun>> others;
    if (report.html) {
        temp.emplace();
        for (int fps : report.frameRates) {
            if (fps != renderOptions.fps) {
                others.push_back(std::make_unique<FrameRateRun>(drive, renderOptions, fps, temp->path()));
            }
        }
    }

    AudioRun a;
    sd::RenderOptions main = renderOptions;
    main.keepRows = true;
    main.stems = wantAudio;
    if (wantAudio) {
        a.Reserve(drive.TotalSeconds(), true);
        main.onAudio = a.Sink();
    }
    out.render = sd::RenderDrive(drive, main);

    if (report.stemsDir) {
        std::error_code ec;
        fs::create_directories(*report.stemsDir, ec);
        try {
            WriteStems(*report.stemsDir, a, out.stemPaths);
        } catch (const sd::WavError& e) {
            throw sd::RenderFailure(e.what());
        }
    }
    if (!report.html) return out;

    std::vector<FpsRun> fpsRuns;
    for (int fps : report.frameRates) {
        if (fps == renderOptions.fps) {
            fpsRuns.push_back({fps, out.render.rows});
            continue;
        }
        for (auto& run : others) {
            if (run->Fps() == fps) fpsRuns.push_back({fps, run->Rows()});
        }
    }

    json data;
    data["title"] = fs::path(drive.source).filename().string();
    data["drive"] = drive.source;
    data["fps"] = renderOptions.fps;
    data["version"] = 1;
    json runs = json::array();
    runs.push_back(RunJson("A", renderOptions.packDir, out.render, a, ReadText(out.render.logPath)));
    std::vector<std::string> audio{Base64(EncodeWav16(a.mix))};
    a = AudioRun{};

    if (report.comparePack) {
        AudioRun b;
        sd::RenderOptions o = renderOptions;
        o.packDir = *report.comparePack;
        o.writeWav = false;
        o.keepRows = true;
        o.stems = true;
        b.Reserve(drive.TotalSeconds(), true);
        o.onAudio = b.Sink();
        o.plotSvg.reset();
        o.telemetryCsv.reset();
        o.gameDir = temp->path() / "compare";
        out.compare = sd::RenderDrive(drive, o);
        runs.push_back(RunJson("B", *report.comparePack, *out.compare, b, ReadText(out.compare->logPath)));
        audio.push_back(Base64(EncodeWav16(b.mix)));
    }
    data["fpsCheck"] = FpsJson(CompareFrameRates(fpsRuns, kFpsGrid));

    json findings = json::array();
    std::vector<fs::path> packs{renderOptions.packDir};
    if (report.comparePack) packs.push_back(*report.comparePack);
    for (std::size_t i = 0; i < packs.size(); ++i) {
        const PackCheck check = CheckPackForReport(packs[i]);
        json list = json::array();
        for (const PackFinding& f : check.findings) {
            list.push_back({{"severity", f.severity}, {"code", f.code}, {"file", f.file}, {"message", f.message}});
        }
        findings.push_back({{"run", i == 0 ? "A" : "B"},
                            {"pack", packs[i].string()},
                            {"available", true},
                            {"findings", list}});
        // The loops' own pitch, for the range they were played at.
        json fundamentals = json::object();
        for (const char* loop : {"idle", "engine"}) {
            const auto it = check.fundamentalHz.find("rskt/" + std::to_string(drive.vehicle.modelId) + "/" + loop + ".wav");
            if (it != check.fundamentalHz.end()) fundamentals[loop] = Round(it->second, 0.1);
        }
        runs[i]["fundamentals"] = fundamentals;
    }
    data["runs"] = runs;
    data["findings"] = findings;

    const fs::path html = fs::absolute(*report.html).lexically_normal();
    std::ofstream page(html, std::ios::binary | std::ios::trunc);
    if (!page) throw sd::RenderFailure("cannot write the report " + html.string());
    WritePage(page, ForScript(data.dump()), audio);
    page.flush();
    if (!page) throw sd::RenderFailure("cannot write the report " + html.string());
    out.htmlPath = html;
    return out;
}

}  // namespace simreport
