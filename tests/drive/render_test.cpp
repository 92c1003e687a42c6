// Rendering drives through the real plugin module: the demo drive is heard
// (not silent, nothing beyond full scale unless counted, the loops, shifts
// and backfires in the telemetry), a render is the same bytes twice, 16-bit
// output clips and counts, and bad input is refused before anything runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "drive/demo_pack.h"
#include "drive/drive_file.h"
#include "drive/render.h"
#include "drive/wav_file.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace simdrive {
namespace {

using rtest::ReadFile;

// The plugin's log without its time stamps (the one wall-clock value).
std::string LogWithoutStamps(const fs::path& p) {
    static const std::regex stamp(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4} : )",
                                  std::regex::multiline);
    return std::regex_replace(ReadFile(p), stamp, "");
}

// Channel handles in the log: a process never hands out the same handle
// twice, so a second render in the same process logs other values (a
// second process logs the same ones).
std::string ChannelHandlesMasked(const std::string& log) {
    static const std::regex handle(R"(ch=0x[0-9a-f]+)");
    return std::regex_replace(log, handle, "ch=HANDLE");
}

std::vector<std::map<std::string, std::string>> ReadCsv(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> header;
    std::stringstream hs(line);
    for (std::string cell; std::getline(hs, cell, ',');) header.push_back(cell);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        std::map<std::string, std::string> row;
        std::stringstream ls(line);
        std::string cell;
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (!std::getline(ls, cell, ',')) cell.clear();
            row[header[i]] = cell;
        }
        rows.push_back(row);
    }
    return rows;
}

const char* const kShortDrive = R"(
[vehicle]
model_id = 411
shift_up = [22, 38, 54, 70, 86]
acceleration = 16
braking = 45
top_speed = 90
[[segment]]
duration = 0.5
[[segment]]
duration = 2.5
throttle = 1
[[segment]]
duration = 0.5
events = ["pause"]
[[segment]]
duration = 0.5
events = ["resume"]
)";

class Render : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base_ = fs::path(::testing::TempDir()) / ("ruskelt-render-test-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_);
        WriteDemoPack(base_ / "pack", 411);
    }
    static void TearDownTestSuite() { fs::remove_all(base_); }

    RenderOptions Options(const std::string& name) {
        fs::create_directories(base_ / name);
        RenderOptions o;
        o.packDir = base_ / "pack";
        o.outWav = base_ / name / "out.wav";
        o.modulePath = RUSKELT_PLUGIN_MODULE;
        return o;
    }

    static fs::path base_;
};

fs::path Render::base_;

TEST_F(Render, TheDemoDriveIsHeard) {
    DriveFile demo = ParseDriveFile(fs::path(RUSKELT_SOURCE_DIR) / "examples" / "drives" / "demo.toml");
    RenderOptions o = Options("demo");
    o.plotSvg = base_ / "demo" / "plot.svg";
    o.telemetryCsv = base_ / "demo" / "telemetry.csv";
    RenderResult r = RenderDrive(demo, o);
    EXPECT_TRUE(r.Ok()) << (r.faults.empty() ? r.unloadProblem : r.faults.front());
    EXPECT_EQ(r.gameDir, base_ / "demo" / "out-game");
    EXPECT_EQ(r.frames, static_cast<uint64_t>(std::lround(demo.TotalSeconds() * 30)));
    // Exactly the drive's length of sound, to the frame.
    EXPECT_EQ(r.outputFrames, 29u * 48000u);

    WavData wav = ReadWav(r.wavPath);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sampleRate, 48000);
    ASSERT_EQ(wav.samples.size(), r.outputFrames * 2);
    double sum = 0.0;
    uint64_t over = 0;
    for (float s : wav.samples) {
        sum += static_cast<double>(s) * s;
        over += std::fabs(s) > 1.0f ? 1 : 0;
    }
    EXPECT_GT(std::sqrt(sum / static_cast<double>(wav.samples.size())), 0.01) << "not silent";
    EXPECT_EQ(over, r.overFullScale) << "every sample beyond full scale is counted";

    // What the plugin made of the drive, frame by frame.
    auto rows = ReadCsv(*r.telemetryPath);
    ASSERT_EQ(rows.size(), r.frames);
    std::map<std::string, int> loops, events;
    int maxGear = 0;
    double maxWind = 0.0;
    for (const auto& row : rows) {
        ++loops[row.at("loop")];
        maxGear = std::max(maxGear, std::stoi(row.at("gear")));
        if (!row.at("wind").empty()) maxWind = std::max(maxWind, std::stod(row.at("wind")));
        std::stringstream es(row.at("events"));
        for (std::string e; std::getline(es, e, ';');) ++events[e];
    }
    EXPECT_GT(loops["idle"], 30);
    EXPECT_GT(loops["engine"], 100);
    EXPECT_EQ(maxGear, 5);
    EXPECT_GE(events["shiftup"], 4);
    EXPECT_GE(events["shiftdn"], 3);
    EXPECT_GE(events["backfire"], 1);
    EXPECT_GT(maxWind, 0.3) << "the wind grew with speed";

    std::string svg = ReadFile(*r.plotPath);
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("</svg>\n"), std::string::npos);
    EXPECT_NE(svg.find("<title>paused</title>"), std::string::npos);
    EXPECT_NE(svg.find("<title>menu shown</title>"), std::string::npos);
    EXPECT_LT(svg.size(), 200u * 1024u) << "small";

    std::string log = ReadFile(r.logPath);
    EXPECT_NE(log.find("LoadBankForModel: finished modelId=411 sounds=6"), std::string::npos);
    EXPECT_NE(log.find("RuskeltPlugin destructed"), std::string::npos);
}

// RMS level in dBFS of the WAV's samples from `from` to `to` seconds.
double LevelOver(const WavData& wav, double from, double to) {
    const auto at = [&](double t) {
        const auto frame = static_cast<std::size_t>(std::max(0.0, t) * wav.sampleRate);
        return std::min(frame * static_cast<std::size_t>(wav.channels), wav.samples.size());
    };
    double sum = 0.0;
    const std::size_t begin = at(from), end = at(to);
    for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(wav.samples[i]) * wav.samples[i];
    return end > begin && sum > 0.0 ? 10.0 * std::log10(sum / static_cast<double>(end - begin)) : -200.0;
}

// The demo's pause and its menu visit, as the player hears them: the game
// raises no frame meanwhile, the menu mutes every channel in each of its
// frames and the library mixes on, so each window is silent (after 50 ms at
// each edge), and the engine is heard again within 100 ms of the resume.
// The telemetry and the plot show the same.
TEST_F(Render, TheDemosPauseAndMenuVisitAreSilentAndTheEngineComesBack) {
    DriveFile demo = ParseDriveFile(fs::path(RUSKELT_SOURCE_DIR) / "examples" / "drives" / "demo.toml");
    struct Window {
        const char* name;
        DriveEventKind opens;
        DriveEventKind closes;
        double start = -1.0;
        double end = -1.0;
    };
    Window windows[] = {{"pause", DriveEventKind::Pause, DriveEventKind::Resume},
                        {"menu visit", DriveEventKind::MenuShown, DriveEventKind::MenuClosed}};
    double t = 0.0;
    for (const DriveSegment& seg : demo.segments) {
        for (const DriveEvent& e : seg.events) {
            for (Window& w : windows) {
                if (e.kind == w.opens && w.start < 0.0) w.start = t;
                if (e.kind == w.closes && w.start >= 0.0 && w.end < 0.0) w.end = t;
            }
        }
        t += seg.duration;
    }
    RenderOptions o = Options("demo-silence");
    o.telemetryCsv = base_ / "demo-silence" / "telemetry.csv";
    RenderResult r = RenderDrive(demo, o);
    ASSERT_TRUE(r.Ok());
    const WavData wav = ReadWav(r.wavPath);
    const auto rows = ReadCsv(*r.telemetryPath);
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        ASSERT_GE(w.start, 0.0);
        ASSERT_GT(w.end, w.start + 0.1);
        const double before = LevelOver(wav, w.start - 0.55, w.start - 0.05);
        EXPECT_GT(before, -40.0) << "the engine plays before the window";
        EXPECT_LT(LevelOver(wav, w.start + 0.05, w.end - 0.05), -60.0) << "silent in the window";
        // Heard again: the first 10 ms within 12 dB of the level before.
        double back = -1.0;
        for (double at = w.end; at < w.end + 0.5; at += 0.005) {
            if (LevelOver(wav, at, at + 0.01) > before - 12.0) {
                back = at - w.end;
                break;
            }
        }
        EXPECT_GE(back, 0.0) << "never heard again";
        EXPECT_LE(back, 0.1) << "heard again only " << back << " s after";

        // The telemetry: the game clock stands still, the loop's volume is
        // muted and the output level is that of silence, in every frame
        // inside the window.
        int inside = 0;
        std::string clock, wrong;
        for (const auto& row : rows) {
            const double at = std::stod(row.at("seconds"));
            if (at < w.start + 0.05 || at > w.end - 0.05) continue;
            ++inside;
            if (clock.empty()) clock = row.at("game_time_ms");
            const bool right = row.at("game_time_ms") == clock && row.at("paused") == "1" &&
                               std::stod(row.at("volume")) == 0.0 && std::stod(row.at("output_dbfs")) < -60.0;
            if (!right && wrong.empty()) {
                wrong = "frame " + row.at("frame") + ": game_time_ms " + row.at("game_time_ms") + " (window's " +
                        clock + "), paused " + row.at("paused") + ", volume " + row.at("volume") + ", output_dbfs " +
                        row.at("output_dbfs");
            }
        }
        EXPECT_GT(inside, 50);
        EXPECT_EQ(wrong, "") << "the first frame of the window that is not a silent pause";
    }
}

// A focus loss is the game's pause-all-sounds notification and then the
// pause menu; the player's own pause is the pause menu alone. Both are silent.
TEST_F(Render, AFocusLossPausesAllSoundsBeforeThePauseMenu) {
    struct PauseCase {
        const char* event;
        std::size_t pauseAllSoundsLines;
    };
    for (const PauseCase& c : {PauseCase{"pause", 0}, PauseCase{"focus_lost", 1}}) {
        SCOPED_TRACE(c.event);
        const std::string text =
            std::string(kShortDrive)
                .replace(std::string(kShortDrive).find("\"pause\""), 7, std::string("\"") + c.event + "\"");
        DriveFile d = ParseDriveText(text, "focus.toml");
        RenderOptions o = Options(std::string("focus-") + c.event);
        RenderResult r = RenderDrive(d, o);
        ASSERT_TRUE(r.Ok());
        const std::string log = ReadFile(r.logPath);
        std::size_t lines = 0;
        for (std::size_t at = log.find("Events::onPauseAllSounds -> muting volumes"); at != std::string::npos;
             at = log.find("Events::onPauseAllSounds -> muting volumes", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, c.pauseAllSoundsLines);
        EXPECT_EQ(log.find("Game paused by user"), std::string::npos) << "no frame reaches the plugin while paused";
        // The pause lasts from 3.0 to 3.5 s.
        EXPECT_LT(LevelOver(ReadWav(r.wavPath), 3.05, 3.45), -60.0);
    }
}

TEST_F(Render, SameBytesTwice) {
    // Twice into the same place (the log names the game folder). A render
    // into the folder of an earlier one empties it first.
    DriveFile d = ParseDriveText(kShortDrive, "short.toml");
    RenderOptions o = Options("twice");
    o.telemetryCsv = o.outWav.parent_path() / "t.csv";
    o.plotSvg = o.outWav.parent_path() / "p.svg";
    std::vector<std::string> first;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        RenderResult r = RenderDrive(d, o);
        ASSERT_GT(r.outputFrames, 0u);
        std::vector<std::string> files{ReadFile(r.wavPath), ReadFile(*r.telemetryPath), ReadFile(*r.plotPath),
                                       ChannelHandlesMasked(LogWithoutStamps(r.logPath))};
        if (run == 0) {
            first = files;
            continue;
        }
        // The backfire roll takes the vehicle's address: if the logs' rolls
        // differ as well, the two renders put the vehicle at other addresses.
        EXPECT_TRUE(files[0] == first[0]) << "WAV differs";
        EXPECT_EQ(files[1], first[1]) << "telemetry";
        EXPECT_EQ(files[2], first[2]) << "plot";
        EXPECT_EQ(files[3], first[3]) << "log";
    }
}

// A run for its telemetry alone (no samples mixed) follows the drive exactly
// as a mixed one: the same rows (but the output level), the same length, the
// same log. At a high frame rate, where most frames fall inside a block of
// a voice's playback, and over the demo, whose one-shots end and whose loops
// switch.
TEST_F(Render, ATelemetryOnlyRunSeesWhatAMixedRunSees) {
    DriveFile demo = ParseDriveFile(fs::path(RUSKELT_SOURCE_DIR) / "examples" / "drives" / "demo.toml");
    RenderOptions mixed = Options("telemetry-mixed");
    mixed.fps = 144;
    mixed.keepRows = true;
    RenderOptions only = mixed;
    only.writeWav = false;
    only.mixAudio = false;
    only.gameDir = base_ / "telemetry-mixed" / "out-game";  // the same folder: the logs name it
    const RenderResult a = RenderDrive(demo, mixed);
    const std::string logA = ChannelHandlesMasked(LogWithoutStamps(a.logPath));
    const RenderResult b = RenderDrive(demo, only);
    EXPECT_EQ(b.outputFrames, a.outputFrames);
    EXPECT_EQ(ChannelHandlesMasked(LogWithoutStamps(b.logPath)), logA);
    ASSERT_EQ(b.rows.size(), a.rows.size());
    int events = 0;
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        const TelemetryRow& x = a.rows[i];
        const TelemetryRow& y = b.rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        ASSERT_EQ(y.seconds, x.seconds);
        ASSERT_EQ(y.loop, x.loop);
        ASSERT_EQ(y.pitch, x.pitch);
        ASSERT_EQ(y.volume, x.volume);
        ASSERT_EQ(y.wind, x.wind);
        ASSERT_EQ(y.events, x.events);
        ASSERT_EQ(y.paused, x.paused);
        ASSERT_EQ(y.speed, x.speed);
        events += static_cast<int>(x.events.size());
    }
    EXPECT_GT(events, 5) << "the drive had one-shots to follow";

    // The same run with its log not kept (as the report's other frame
    // rates): the same rows, and no log written.
    RenderOptions unlogged = only;
    unlogged.keepLog = false;
    const RenderResult c = RenderDrive(demo, unlogged);
    EXPECT_TRUE(c.logPath.empty());
    EXPECT_FALSE(fs::is_regular_file(*unlogged.gameDir / "Ruskelt_log.txt"));
    ASSERT_EQ(c.rows.size(), b.rows.size());
    for (std::size_t i = 0; i < b.rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        ASSERT_EQ(c.rows[i].pitch, b.rows[i].pitch);
        ASSERT_EQ(c.rows[i].volume, b.rows[i].volume);
        ASSERT_EQ(c.rows[i].wind, b.rows[i].wind);
        ASSERT_EQ(c.rows[i].events, b.rows[i].events);
    }
}

// The game steps whole milliseconds of a float time step, which falls short
// of a drive by a millisecond or runs past it where the frame rate does not
// divide it: the WAV holds the drive's length all the same.
TEST_F(Render, TheWavHoldsExactlyTheDrivesLengthAtEveryFrameRate) {
    struct Case {
        int fps;
        const char* seconds;
    };
    const Case cases[] = {{30, "4"}, {144, "4"}, {7, "4"}, {1000, "0.75"}, {30, "1.001"}, {60, "2.0208"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps, " + c.seconds + " s");
        const DriveFile drive =
            ParseDriveText(std::string(kShortDrive).substr(0, std::string(kShortDrive).find("[[segment]]")) +
                               "[[segment]]\nthrottle = 1\nduration = " + c.seconds + "\n",
                           "short.toml");
        RenderOptions o = Options("length");
        o.fps = c.fps;
        const RenderResult r = RenderDrive(drive, o);
        const auto wanted = static_cast<uint64_t>(std::llround(std::stod(c.seconds) * 48000.0));
        EXPECT_EQ(r.outputFrames, wanted);
        EXPECT_EQ(ReadWav(r.wavPath).samples.size(), wanted * 2);
    }
}

TEST_F(Render, SixteenBitOutputClipsAndCounts) {
    // A pack loud enough to clip: a full-scale square engine loop and a
    // full-scale wind that plays unattenuated.
    const fs::path loud = base_ / "loud-pack";
    fs::create_directories(loud / "rskt" / "411");
    std::vector<float> square(48000), noise(48000);
    for (std::size_t i = 0; i < square.size(); ++i) {
        square[i] = (i / 240) % 2 == 0 ? 1.0f : -1.0f;
        noise[i] = (i / 24) % 2 == 0 ? 1.0f : -1.0f;
    }
    WriteMonoPcm16(loud / "rskt" / "411" / "engine.wav", 48000, square);
    WriteMonoPcm16(loud / "rskt" / "411" / "idle.wav", 48000, square);
    WriteMonoPcm16(loud / "rskt" / "411" / "wind.wav", 48000, noise);
    DriveFile d = ParseDriveText(std::string(kShortDrive) +
                                     "[camera]\ndistance = 0.5\nheight = 0\n"
                                     "[[segment]]\nduration = 6\nthrottle = 1\n",
                                 "loud.toml");

    RenderOptions f = Options("loud-float");
    f.packDir = loud;
    RenderOptions p = Options("loud-pcm16");
    p.packDir = loud;
    p.pcm16 = true;
    RenderResult rf = RenderDrive(d, f);
    RenderResult rp = RenderDrive(d, p);
    ASSERT_GT(rf.overFullScale, 0u) << "the fixture does go beyond full scale";
    EXPECT_GT(rf.peak, 1.0f);
    EXPECT_EQ(rp.overFullScale, rf.overFullScale);

    WavData wf = ReadWav(rf.wavPath);
    WavData wp = ReadWav(rp.wavPath);
    ASSERT_EQ(wf.samples.size(), wp.samples.size());
    uint64_t clipped = 0;
    for (std::size_t i = 0; i < wf.samples.size(); ++i) {
        if (std::fabs(wf.samples[i]) > 1.0f) {
            ++clipped;
            ASSERT_EQ(std::fabs(wp.samples[i]), 32767.0f / 32768.0f) << "held at full scale, sample " << i;
        } else {
            ASSERT_NEAR(wp.samples[i], wf.samples[i] * 32767.0f / 32768.0f, 1.0f / 32768.0f);
        }
    }
    EXPECT_EQ(clipped, rf.overFullScale);
}

TEST_F(Render, RefusesBadInputBeforeAnythingRuns) {
    DriveFile d = ParseDriveText(kShortDrive, "short.toml");
    fs::create_directories(base_ / "refuse" / "foreign");
    std::ofstream(base_ / "refuse" / "foreign" / "keep.txt") << "mine";
    fs::create_directories(base_ / "refuse" / "norskt");
    fs::remove(base_ / "refuse" / "up");
    fs::create_directory_symlink(base_, base_ / "refuse" / "up");
    struct Case {
        const char* name;
        std::function<void(RenderOptions&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"missing pack", [](RenderOptions& o) { o.packDir = base_ / "nope"; },
         "the pack folder \"" + (base_ / "nope").string() + "\" (--pack) does not exist"},
        {"pack without rskt", [](RenderOptions& o) { o.packDir = base_ / "refuse" / "norskt"; },
         "has no \"rskt\" folder"},
        {"output folder missing", [](RenderOptions& o) { o.outWav = base_ / "refuse" / "missing" / "x.wav"; },
         "its folder \"" + (base_ / "refuse" / "missing").string() + "\" does not exist"},
        {"output is a folder", [](RenderOptions& o) { o.outWav = base_ / "refuse" / "norskt"; }, "it is a folder"},
        {"plot folder missing", [](RenderOptions& o) { o.plotSvg = base_ / "missing" / "p.svg"; },
         "cannot write the plot"},
        {"plot over the WAV", [](RenderOptions& o) { o.plotSvg = o.outWav; }, "would be the same file"},
        {"fps zero", [](RenderOptions& o) { o.fps = 0; }, "between 1 and 1000"},
        {"a WAV from a run that mixes nothing", [](RenderOptions& o) { o.mixAudio = false; }, "mixes no audio"},
        {"module missing", [](RenderOptions& o) { o.modulePath = base_ / "libnothing.so"; },
         "(--plugin) does not exist"},
        {"foreign game folder", [](RenderOptions& o) { o.gameDir = base_ / "refuse" / "foreign"; }, "not empty"},
        {"game folder holds the pack", [](RenderOptions& o) { o.gameDir = base_; }, "would hold the pack"},
        {"game folder a link to a folder holding the pack",
         [](RenderOptions& o) { o.gameDir = base_ / "refuse" / "up"; }, "would hold the pack"},
        {"game folder inside the pack's rskt", [](RenderOptions& o) { o.gameDir = base_ / "pack" / "rskt" / "game"; },
         "would hold the game folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderOptions o = Options("refuse");
        c.change(o);
        try {
            RenderDrive(d, o);
            ADD_FAILURE() << "rendered";
        } catch (const RenderError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(base_ / "refuse" / "out.wav"));
        EXPECT_FALSE(fs::exists(base_ / "refuse" / "out-game"));
    }
    EXPECT_EQ(ReadFile(base_ / "refuse" / "foreign" / "keep.txt"), "mine");
    EXPECT_FALSE(fs::exists(base_ / "pack" / "rskt" / "game"));
    EXPECT_TRUE(fs::exists(base_ / "pack" / "rskt" / "411" / "engine.wav")) << "the pack is untouched";
}

}  // namespace
}  // namespace simdrive
