// Ruskelt-Studio.html as a user uses it, in headless Chromium from file://:
// a pack picked through the folder input, driven with the keyboard, paused,
// updated on disk; the render, the check and the log doctor in the page,
// each against the native ruskelt-sim. Every test also requires that the
// page logged no error and made no request outside itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "support/base64.h"
#include "support/file_io.h"
#include "support/wav_file.h"
#include "web/studio_page.h"

namespace fs = std::filesystem;
using nlohmann::json;
using rtest::ShellQuote;

namespace {

const std::string kSim = ShellQuote(RUSKELT_SIM_EXE);

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The output of a command.
std::string Capture(const std::string& command, const fs::path& into) {
    rtest::Shell(command + " > " + ShellQuote(into.string()) + " 2>&1");
    return rtest::ReadFile(into);
}

// How the page learns of a change on disk.
enum class Update {
    Watched,     // a dropped folder, watched through File System Access
    PickedAgain  // the folder input, chosen again (browsers without it)
};

class StudioInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        bool fail = false;
        if (const std::optional<std::string> why = rtest::StudioUnavailable(fail)) {
            if (fail) FAIL() << *why;
            GTEST_SKIP() << *why;
        }
        const std::optional<fs::path> chromium = rtest::FindChromium();
        dir_ = fs::path(::testing::TempDir()) / ("ruskelt-studio-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::create_directories(fs::path(RUSKELT_BINARY_DIR) / "test-artefacts");
        page_.emplace(*chromium, dir_,
                      std::string("studio-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                          "-chromium.log");
    }
    void TearDown() override {
        if (page_) {
            for (const std::string& e : page_->Errors()) ADD_FAILURE() << e;
            for (const std::string& r : page_->OutsideRequests()) ADD_FAILURE() << "a request outside the page: " << r;
            EXPECT_EQ(page_->Eval("RuskeltStudio.errors()"), json::array());
            page_.reset();
        }
        fs::remove_all(dir_);
    }

    // The demo pack, made by the native simulator, picked through the folder input.
    fs::path PickDemoPack() {
        const fs::path pack = dir_ / "demo";
        EXPECT_EQ(rtest::Shell(kSim + " make-demo-pack " + ShellQuote(pack.string()) + " > /dev/null"), 0);
        PickFolder(pack);
        return pack;
    }
    void PickFolder(const fs::path& folder) {
        const json before = page_->Eval("document.getElementById('pack-name').textContent");
        page_->SetInputFiles("folder-input", {folder.string()});
        EXPECT_TRUE(page_->WaitFor("document.getElementById('pack-name').textContent.startsWith(" +
                                       json(folder.filename().string() + " (").dump() + ")",
                                   20))
            << "the page did not take the folder " << folder << " (it shows " << before << ")";
    }
    void StartDriving() {
        page_->Click("#start-audio");
        ASSERT_TRUE(page_->WaitFor("RuskeltStudio.telemetry().game === 'running'", 10))
            << page_->Eval("JSON.stringify(RuskeltStudio.telemetry())");
    }
    // Drops a folder on the page, as from a file manager.
    void DropFolder(const fs::path& folder) {
        const json data{{"items", json::array()}, {"files", {folder.string()}}, {"dragOperationsMask", 1}};
        for (const char* type : {"dragEnter", "dragOver", "drop"}) {
            page_->Browser().Call("Input.dispatchDragEvent", {{"type", type}, {"x", 700}, {"y", 500}, {"data", data}});
        }
        EXPECT_TRUE(page_->WaitFor("document.getElementById('pack-name').textContent.startsWith(" +
                                       json(folder.filename().string() + " (").dump() + ")",
                                   20));
    }
    void NewEngineWavIsHeard(Update how);
    json Telemetry() { return page_->Eval("RuskeltStudio.telemetry()"); }
    // The output level block by block over the last two seconds: [[audio time, dBFS], ...].
    json Levels() { return page_->Eval("RuskeltStudio.levels()"); }
    void Screenshot(const std::string& name) {
        const json shot = page_->Browser().Call("Page.captureScreenshot", {{"format", "png"}});
        const std::optional<std::string> png = rtest::DecodeBase64(shot["data"].get<std::string>());
        ASSERT_TRUE(png.has_value());
        std::ofstream(fs::path(RUSKELT_BINARY_DIR) / "test-artefacts" / name, std::ios::binary) << *png;
    }

    fs::path dir_;
    std::optional<rtest::StudioPage> page_;
};

// The loudest bin of the output's spectrum, in Hz.
double PeakHz(const json& spectrum) {
    const json& db = spectrum["db"];
    std::size_t best = 1;
    for (std::size_t i = 1; i < db.size(); ++i) {
        if (db[i].is_number() && db[i].get<double>() > db[best].get<double>()) best = i;
    }
    return static_cast<double>(best) * spectrum["binHz"].get<double>();
}

TEST_F(StudioInBrowser, DrivesTheDemoPackPausesWithEscAndResumes) {
    PickDemoPack();
    EXPECT_EQ(page_->Eval("RuskeltStudio.models().map(m => m.id)"), json::array({411}));
    StartDriving();
    Sleep(0.5);
    const json rest = Telemetry();

    // The on-screen throttle pedal, pressed near its top with the mouse.
    const json pedal = page_->Eval(
        "(() => { const r = document.getElementById('pedal-throttle').getBoundingClientRect();"
        " return {x: r.left + r.width / 2, y: r.top + 8}; })()");
    page_->Browser().Call(
        "Input.dispatchMouseEvent",
        {{"type", "mousePressed"}, {"x", pedal["x"]}, {"y", pedal["y"]}, {"button", "left"}, {"clickCount", 1}});
    Sleep(0.2);
    EXPECT_GT(Telemetry()["throttle"].get<double>(), 0.9);
    page_->Browser().Call(
        "Input.dispatchMouseEvent",
        {{"type", "mouseReleased"}, {"x", pedal["x"]}, {"y", pedal["y"]}, {"button", "left"}, {"clickCount", 1}});
    Sleep(0.2);
    EXPECT_EQ(Telemetry()["throttle"].get<double>(), 0.0);
    Sleep(0.5);

    // A gamepad (the standard mapping): the right trigger half down, as the
    // Gamepad API reports it.
    page_->Eval(
        "window.__pad = {buttons: Array.from({length: 17}, () => ({value: 0, pressed: false}))};"
        " window.__pad.buttons[7] = {value: 0.5, pressed: true};"
        " navigator.getGamepads = () => [window.__pad]; 1");
    Sleep(0.2);
    EXPECT_NEAR(Telemetry()["throttle"].get<double>(), 0.5, 1e-6);
    page_->Eval("window.__pad.buttons[7] = {value: 0, pressed: false}; 1");
    Sleep(0.2);
    EXPECT_EQ(Telemetry()["throttle"].get<double>(), 0.0);
    Sleep(0.3);

    // Hold the throttle for 3 s. The first game frame with it is made within
    // 50 ms of the key (audio time, before the output device's own latency).
    page_->KeyDown("w");
    const double keyAt = Telemetry()["lastInputAudioTime"].get<double>();
    Sleep(3.0);
    double heardAt = -1.0;
    for (const json& row : page_->Eval("RuskeltStudio.history()")) {
        if (row["audio"].get<double>() > keyAt && row["throttle"].get<double>() > 0.99) {
            heardAt = row["audio"].get<double>();
            break;
        }
    }
    ASSERT_GT(heardAt, 0.0) << "no frame with the throttle";
    EXPECT_LE(heardAt - keyAt, 0.050) << "key at " << keyAt << ", first frame with it at " << heardAt;
    const json driving = Telemetry();
    SCOPED_TRACE(rest.dump() + "\n" + driving.dump());
    EXPECT_GT(driving["speed"].get<double>(), rest["speed"].get<double>() + 20.0);
    EXPECT_GT(std::abs(driving["pitch"].get<double>() - rest.value("pitch", 1.0)), 0.05);
    EXPECT_GT(driving["output"].get<double>(), -40.0);
    json levels = Levels();
    ASSERT_GT(levels.size(), 100u);
    for (std::size_t i = levels.size() - 40; i < levels.size(); ++i) EXPECT_GT(levels[i][1].get<double>(), -40.0) << i;
    Screenshot("studio-driving.png");

    // Esc: the pause menu; the plugin's sounds fall silent within 100 ms.
    page_->KeyDown("Escape");
    page_->KeyUp("Escape");
    Sleep(0.6);
    const json paused = Telemetry();
    EXPECT_EQ(paused["game"], "paused") << paused.dump();
    const double pressed = paused["lastEventAudioTime"].get<double>();
    levels = Levels();
    double silentFrom = -1.0;
    for (const json& l : levels) {
        if (l[0].get<double>() < pressed) continue;
        if (l[1].get<double>() < -60.0) {
            if (silentFrom < 0) silentFrom = l[0].get<double>();
        } else {
            EXPECT_LT(silentFrom, 0.0) << "sound again at " << l[0] << " while paused (" << l[1] << " dBFS)";
        }
    }
    ASSERT_GE(silentFrom, 0.0) << levels.dump();
    EXPECT_LE(silentFrom - pressed, 0.100) << "silent from " << silentFrom << ", Esc at " << pressed;
    Screenshot("studio-paused.png");

    // Esc again: the game resumes and the engine is heard again.
    page_->KeyDown("Escape");
    page_->KeyUp("Escape");
    Sleep(0.5);
    const json resumed = Telemetry();
    EXPECT_EQ(resumed["game"], "running") << resumed.dump();
    levels = Levels();
    EXPECT_GT(levels.back()[1].get<double>(), -40.0) << levels.back();
    page_->KeyUp("w");
    // No block came late while driving (the start, which loads the banks as
    // the game's first frame in the car does, is the module's own to judge).
    EXPECT_EQ(Telemetry()["lateBlocks"], rest["lateBlocks"]);
}

// Drives the demo pack, replaces engine.wav on disk by another recording and
// requires it heard within a second, through a plugin restart the log shows,
// with the drive carried on.
void StudioInBrowser::NewEngineWavIsHeard(Update how) {
    const fs::path pack = dir_ / "demo";
    ASSERT_EQ(rtest::Shell(kSim + " make-demo-pack " + ShellQuote(pack.string()) + " > /dev/null"), 0);
    if (how == Update::Watched) {
        DropFolder(pack);
        ASSERT_TRUE(page_->WaitFor("document.getElementById('watch-state').textContent.startsWith('watching')", 10))
            << page_->Eval("document.getElementById('watch-state').textContent");
    } else {
        PickFolder(pack);
    }
    StartDriving();
    page_->KeyDown("w");
    Sleep(2.5);
    page_->KeyUp("w");
    // Coasting in a high gear: the engine loop plays at a slowly falling pitch.
    // Another recording: a pure 1 kHz tone, which the demo's engine is not.
    rtest::WavSpec tone;
    tone.sampleRate = 48000;
    tone.frames = 48000;
    tone.frequency = 1000.0f;
    tone.amplitude = 0.7f;
    const json before = page_->Eval("RuskeltStudio.spectrum()");
    const double pitchBefore = Telemetry()["pitch"].get<double>();
    EXPECT_GT(std::abs(PeakHz(before) - 1000.0 * pitchBefore), 100.0) << "the demo engine already peaks there";

    rtest::WriteWav(pack / "rskt" / "411" / "engine.wav", tone);
    const auto changed = std::chrono::steady_clock::now();
    if (how == Update::PickedAgain) PickFolder(pack);
    bool heard = false;
    double seconds = 0.0;
    json spectrum, t;
    while (seconds < 3.0) {
        spectrum = page_->Eval("RuskeltStudio.spectrum()");
        t = Telemetry();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count();
        if (t["pitch"].is_number() && std::abs(PeakHz(spectrum) - 1000.0 * t["pitch"].get<double>()) < 30.0) {
            heard = true;
            break;
        }
        Sleep(0.02);
    }
    ASSERT_TRUE(heard) << "peak " << PeakHz(spectrum) << " Hz at pitch " << t["pitch"];
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(t["restarts"].get<int>(), 1) << t.dump();
    EXPECT_GT(t["speed"].get<double>(), 10.0) << "the drive did not carry on: " << t.dump();

    // The log shows the old plugin's shut-down, then a fresh start.
    const std::string log = page_->Eval("RuskeltStudio.log()").get<std::string>();
    const std::size_t destructed = log.find("RuskeltPlugin destructed");
    ASSERT_NE(destructed, std::string::npos) << log;
    EXPECT_NE(log.find("Log started", destructed), std::string::npos) << log;
    EXPECT_NE(log.find("RuskeltPlugin constructed", destructed), std::string::npos) << log;
}

TEST_F(StudioInBrowser, ANewEngineWavIsHeardWithinASecondInAWatchedFolder) {
    NewEngineWavIsHeard(Update::Watched);
    Screenshot("studio-restarted.png");
}

TEST_F(StudioInBrowser, ANewEngineWavIsHeardWithinASecondWhenTheFolderIsChosenAgain) {
    NewEngineWavIsHeard(Update::PickedAgain);
    // And a game restart by hand: one more shut-down and start-up.
    page_->Click("#btn-restart");
    ASSERT_TRUE(page_->WaitFor("RuskeltStudio.telemetry().restarts === 2", 5)) << Telemetry().dump();
    const std::string log = page_->Eval("RuskeltStudio.log()").get<std::string>();
    EXPECT_NE(log.find("RuskeltPlugin destructed", log.find("RuskeltPlugin destructed") + 1), std::string::npos) << log;
}

TEST_F(StudioInBrowser, AnotherModelIsAGameRestartWithThatCar) {
    PickFolder(fs::path(RUSKELT_SOURCE_DIR) / "examples" / "full-pack");
    EXPECT_EQ(page_->Eval("RuskeltStudio.models().map(m => m.id)"), json::array({411, 412}));
    StartDriving();
    page_->KeyDown("w");
    Sleep(1.5);
    page_->KeyUp("w");
    page_->Eval(
        "(() => { const s = document.getElementById('model-select'); s.value = '412';"
        " s.dispatchEvent(new Event('change')); })()");
    ASSERT_TRUE(page_->WaitFor("RuskeltStudio.telemetry().restarts === 1", 5)) << Telemetry().dump();
    Sleep(0.3);
    EXPECT_GT(Telemetry()["speed"].get<double>(), 5.0) << "the drive did not carry on";
    const std::string log = page_->Eval("RuskeltStudio.log()").get<std::string>();
    const std::size_t destructed = log.find("RuskeltPlugin destructed");
    ASSERT_NE(destructed, std::string::npos) << log;
    EXPECT_NE(log.find("Created audio instance for player vehicle modelId=412", destructed), std::string::npos) << log;
}

// The log box holds a bounded tail; the page keeps the whole log, read from
// the plugin's file as it is written (which the live session empties after
// each read), and Save writes all of it.
// The live charts move their image and draw only the new rows at each
// update. Fed a made-up 100 s drive frame by frame, their canvases must show
// what charts given the whole drive and drawn once show: the value ranges
// widening and narrowing again, the pauses, a menu page, restarts and a gap
// without a loop all included.
TEST_F(StudioInBrowser, TheChartsDrawnAsTheDriveGoesShowWhatOneFullDrawingShows) {
    const json result = page_->Eval(R"((() => {
      const row = (i) => {
        const t = i / 60, speed = t < 30 ? 3.2 * t : Math.max(10, 96 - 6 * (t - 30));
        const state = (t >= 20 && t < 23) || t >= 90 ? 'paused' : t >= 60 && t < 62.5 ? 'menu' : 'running';
        return {t, speed, gear: 1 + Math.floor(speed / 25), throttle: t % 7 < 4 ? 1 : 0, brake: t % 11 < 2 ? 0.8 : 0,
          pitch: t >= 50 && t < 52 ? null : 0.8 + 0.5 * Math.sin(t), volume: 0.5 + 0.4 * Math.cos(t / 3), wind: Math.min(1, speed / 100),
          layers: t < 1 ? null : {idle: -30 + 10 * Math.sin(t), engine: -20, wind: -95, oneShots: t % 5 < 0.2 ? -10 : -120},
          output: -12 + 3 * Math.sin(7 * t), menuPage: state === 'menu' ? 3 : -1, pauseMenu: state === 'paused', paused: state === 'paused'};
      };
      const restarts = [33.3, 71];
      const box = () => { const b = document.createElement('div'); b.style.cssText = 'position: absolute; left: 0; top: 0; width: 760px; background: #fff'; document.body.append(b); return b; };
      const live = new LiveCharts.Charts(box()), whole = new LiveCharts.Charts(box());
      for (let i = 0, n = 1; i < 6000; i += n, n = 1 + (i % 5)) {
        const rows = [];
        for (let k = i; k < Math.min(6000, i + n); k++) rows.push(row(k));
        live.push(rows);
        for (const s of restarts) if (s >= rows[0].t && s <= rows[rows.length - 1].t) live.mark({kind: 'restart', seconds: s});
        live.draw();
      }
      const all = [];
      for (let k = 0; k < 6000; k++) all.push(row(k));
      whole.push(all);
      for (const s of restarts) whole.mark({kind: 'restart', seconds: s});
      whole.draw();
      const pixels = (c) => c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const [a, b] = [live, whole].map((ch) => [...ch.box.querySelectorAll('canvas')]);
      return a.map((ca, n) => {
        const pa = pixels(ca), pb = pixels(b[n]);
        let differ = 0, inked = 0, where = [];
        for (let i = 0; i < pa.length; i += 4) {
          const d = Math.max(Math.abs(pa[i] - pb[i]), Math.abs(pa[i + 1] - pb[i + 1]), Math.abs(pa[i + 2] - pb[i + 2]));
          if (d > 64 && differ++ < 8) where.push([(i / 4) % ca.width, Math.floor(i / 4 / ca.width)]);
          if (pb[i] < 200 || pb[i + 1] < 200 || pb[i + 2] < 200) inked++;
        }
        return {title: ca.dataset.title, width: ca.width, differ, where, inked, pixels: pa.length / 4};
      });
    })())");
    ASSERT_EQ(result.size(), 5u) << result.dump();
    for (const json& chart : result) {
        SCOPED_TRACE(chart.dump());
        EXPECT_GT(chart["width"].get<int>(), 600);
        EXPECT_GT(chart["inked"].get<int>(), chart["pixels"].get<int>() / 50) << "hardly anything drawn";
        EXPECT_LE(chart["differ"].get<int>(), chart["pixels"].get<int>() / 500);
    }
}

TEST_F(StudioInBrowser, TheLogBoxShowsATailAndSaveGivesTheWholeLog) {
    PickDemoPack();  // its settings log the wind at every frame: about 9 KB a second
    StartDriving();
    page_->KeyDown("w");
    ASSERT_TRUE(page_->WaitFor("RuskeltStudio.log().length > 96 * 1024", 30)) << Telemetry().dump();
    page_->KeyUp("w");
    Sleep(0.5);

    const json seen = page_->Eval(
        "(() => { const log = RuskeltStudio.log(), box = document.getElementById('plugin-log').textContent;"
        " const at = log.indexOf(box); return {log, box, at, boxChars: box.length,"
        " lineStart: at > 0 && log[at - 1] === '\\n'}; })()");
    const std::string log = seen["log"].get<std::string>();
    const std::string box = seen["box"].get<std::string>();
    EXPECT_EQ(log.find('\0'), std::string::npos) << "a gap in the log (NUL bytes)";
    const std::regex line(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] \d\d:\d\d:\d\d \d{4} : .*\r?)");
    std::size_t from = 0, lines = 0;
    while (from < log.size()) {
        const std::size_t end = std::min(log.find('\n', from), log.size());
        const std::string text = log.substr(from, end - from);
        if (!std::regex_match(text, line)) {
            ADD_FAILURE() << "line " << lines + 1 << " is not a whole log line: " << text;
            break;
        }
        from = end + 1;
        ++lines;
    }
    EXPECT_EQ(log.rfind("Log started"), log.find("Log started"));
    EXPECT_LT(log.find("Log started"), 40u);
    // The box: the log's last part, from a line's start, bounded.
    EXPECT_GE(seen["at"].get<long>(), 1) << "the box is not a part of the log";
    EXPECT_TRUE(seen["lineStart"].get<bool>())
        << "the box does not start at a line: " << json(box.substr(0, 80)).dump();
    EXPECT_GT(seen["boxChars"].get<long>(), 32 * 1024);
    EXPECT_LT(seen["boxChars"].get<long>(), 80 * 1024);

    // Save: the bytes of the whole log (Windows-1252, one byte a character).
    page_->Eval(
        "window.__saved = null; URL.createObjectURL = (b) => { window.__saved = b; return 'about:blank'; };"
        " HTMLAnchorElement.prototype.click = () => {}; window.__before = RuskeltStudio.log().length; 1");
    page_->Click("#log-save");
    ASSERT_TRUE(page_->WaitFor("window.__saved !== null", 5));
    const json saved = page_->Eval(
        "(async () => { const b = new Uint8Array(await window.__saved.arrayBuffer()), log = RuskeltStudio.log();"
        " let same = b.length <= log.length;"
        " for (let i = 0; same && i < b.length; i++) same = b[i] === (log.charCodeAt(i) & 0xff);"
        " return {bytes: b.length, before: window.__before, same}; })()");
    EXPECT_TRUE(saved["same"].get<bool>()) << "Save wrote other bytes than the log";
    EXPECT_GE(saved["bytes"].get<long>(), saved["before"].get<long>()) << "Save wrote a part of the log";
}

TEST_F(StudioInBrowser, RendersTheDemoDriveAsTheNativeRenderDoes) {
    const fs::path pack = PickDemoPack();
    const fs::path drive = fs::path(RUSKELT_SOURCE_DIR) / "examples" / "drives" / "demo.toml";
    const fs::path native = dir_ / "native.wav";
    ASSERT_EQ(rtest::Shell(kSim + " render " + ShellQuote(drive.string()) + " --pack " + ShellQuote(pack.string()) +
                           " --fps 60 --out " + ShellQuote(native.string()) + " > /dev/null"),
              0);

    // As a user does: the Render tab, the bundled demo drive, 60 fps, Render.
    page_->Click("#tabs [data-tab=render]");
    page_->Eval(
        "(() => { const s = document.getElementById('render-example'); s.value = 'demo.toml';"
        " s.dispatchEvent(new Event('change')); document.getElementById('render-fps').value = '60'; })()");
    page_->Click("#render-go");
    ASSERT_TRUE(page_->WaitFor("document.querySelector('#render-result a[download]')", 60))
        << page_->Eval("document.getElementById('render-state').textContent");
    const json shown = page_->Eval(R"((async () => {
        const a = document.querySelector('#render-result audio');
        if (a.readyState < 1) await new Promise((ok) => { a.onloadedmetadata = ok; });
        return {seconds: a.duration}; })())");
    EXPECT_NEAR(shown["seconds"].get<double>(), 29.0, 0.01);
    Screenshot("studio-render.png");

    // The WAV's bytes, the very file ruskelt-sim render wrote.
    const json wav = page_->Eval(R"((async () => {
        const w = new Uint8Array(await RuskeltStudio.render(RuskeltStudioData.drives['demo.toml'], {fps: 60}));
        let s = ''; for (let i = 0; i < w.length; i += 32768) s += String.fromCharCode.apply(null, w.subarray(i, i + 32768));
        return btoa(s); })())",
                                 120);
    const std::optional<std::string> bytes = rtest::DecodeBase64(wav.get<std::string>());
    ASSERT_TRUE(bytes.has_value());
    const std::string expected = rtest::ReadFile(native);
    ASSERT_EQ(bytes->size(), expected.size());
    EXPECT_TRUE(*bytes == expected) << "the page's WAV differs from the native render's";

    // A drive file of the user's own that the native command refuses is
    // refused with its message.
    rtest::WriteFile(dir_ / "mine.toml",
                     "[vehicle]\nmodel_id = 411\nshift_up = [22]\nacceleration = 20.0\nbraking = 45.0\n"
                     "top_speed = 100.0\nwheels = 4\n\n[[segment]]\nduration = 1.0\n");
    const std::string refused = Capture("cd " + ShellQuote(dir_.string()) + " && " + kSim +
                                            " render mine.toml --pack " + ShellQuote(pack.string()) + " --out x.wav",
                                        dir_ / "refused.txt");
    const std::string prefix = "ruskelt-sim: drive refused: ";
    ASSERT_EQ(refused.rfind(prefix, 0), 0u) << refused;
    page_->SetInputFiles("render-file", {(dir_ / "mine.toml").string()});
    ASSERT_TRUE(page_->WaitFor("document.getElementById('render-text').value.includes('wheels')", 10));
    page_->Click("#render-go");
    ASSERT_TRUE(page_->WaitFor("document.getElementById('render-error')", 30));
    EXPECT_EQ(page_->Eval("document.getElementById('render-error').textContent").get<std::string>(),
              "Drive refused: " + refused.substr(prefix.size(), refused.find('\n') - prefix.size()));
}

TEST_F(StudioInBrowser, ChecksTheTestPacksAsTheNativeCheckDoes) {
    // The pack check of a folder picked in the page against `ruskelt-sim check
    // --json` of the same folder: the same findings (code, severity, file,
    // message), but for those the page says it cannot make, and every one
    // shown beside the drive. (The measures behind them are the module's
    // tests' to compare.)
    const fs::path demo = dir_ / "demo";
    ASSERT_EQ(rtest::Shell(kSim + " make-demo-pack " + ShellQuote(demo.string()) + " > /dev/null"), 0);
    // The sound root named in capitals: the plugin in the page finds it, as
    // on most Windows folders, but the check warns as the native one does.
    const fs::path capitals = dir_ / "capitals";
    fs::copy(demo, capitals, fs::copy_options::recursive);
    fs::rename(capitals / "rskt", capitals / "RSKT");
    const fs::path examples = fs::path(RUSKELT_SOURCE_DIR) / "examples";
    const json limits = page_->Eval("RuskeltStudio.checkNotInPage() || RuskeltCore.load().then((c) => c.checkLimits)");
    std::set<std::string> notInPage;
    for (const json& l : limits) notInPage.insert(l["code"].get<std::string>());
    for (const fs::path& pack : {demo, examples / "basic-pack", examples / "full-pack", capitals}) {
        SCOPED_TRACE(pack.string());
        PickFolder(pack);
        const json native =
            json::parse(Capture(kSim + " check " + ShellQuote(pack.string()) + " --json", dir_ / "check.json"));
        const json inPage = page_->Eval("RuskeltStudio.check()");
        json expected = json::array();
        for (const json& f : native["findings"]) {
            if (notInPage.count(f["code"].get<std::string>()) == 0) expected.push_back(f);
        }
        EXPECT_EQ(inPage["findings"], expected) << "page:\n"
                                                << inPage["findings"].dump(1) << "\nnative:\n"
                                                << expected.dump(1);
        EXPECT_EQ(inPage["models"], native["models"]);
        if (pack == capitals) {
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(expected[0]["code"], "file-name-case") << expected.dump(1);
            EXPECT_EQ(page_->Eval("RuskeltStudio.models().map(m => m.id)"), json::array({411}));
        }
        // The page shows every finding, and names those it cannot make.
        ASSERT_TRUE(page_->WaitFor("!document.getElementById('check-state').textContent.startsWith('checking')", 20));
        EXPECT_EQ(page_->Eval("Math.max(0, document.querySelectorAll('#check-findings tr').length - 1)").get<int>(),
                  static_cast<int>(expected.size()));
        for (const std::string& code : notInPage) {
            EXPECT_NE(page_->Eval("document.getElementById('check-notes').textContent").get<std::string>().find(code),
                      std::string::npos)
                << code;
        }
    }
    Screenshot("studio-check.png");
}

TEST_F(StudioInBrowser, DoctorsTheTestLogsAsTheNativeDoctorDoes) {
    page_->Click("#tabs [data-tab=doctor]");
    const fs::path golden = fs::path(RUSKELT_SOURCE_DIR) / "tests" / "golden";
    // A log re-saved in Notepad as UTF-16: read as the original.
    const std::string full = rtest::ReadFile(golden / "full.log");
    std::string utf16 = "\xFF\xFE";
    for (unsigned char c : full) {
        const unsigned code = c < 0x80 || c >= 0xA0 ? c : 0xFFFD;  // Windows-1252 agrees with Unicode there
        utf16 += static_cast<char>(code & 0xFF);
        utf16 += static_cast<char>(code >> 8);
    }
    rtest::WriteFile(dir_ / "utf16" / "Ruskelt_log.txt", utf16);
    for (const fs::path& log : {dir_ / "utf16" / "Ruskelt_log.txt", golden / "startup-retry.log",
                                golden / "refused-play.log", golden / "full.log"}) {
        SCOPED_TRACE(log.string());
        page_->Eval("window.__doctorBefore = RuskeltStudio.lastDoctor()");
        page_->SetInputFiles("doctor-file", {log.string()});
        ASSERT_TRUE(page_->WaitFor("RuskeltStudio.lastDoctor() !== window.__doctorBefore", 20));
        json native = json::parse(Capture(kSim + " log " + ShellQuote(log.string()) + " --json", dir_ / "log.json"));
        json inPage = page_->Eval("RuskeltStudio.lastDoctor()");
        native.erase("source");
        inPage.erase("source");
        EXPECT_EQ(inPage, native) << "page:\n" << inPage.dump(1) << "\nnative:\n" << native.dump(1);
        // The doctor's page is shown.
        EXPECT_GT(page_->Eval("document.querySelector('#doctor-result iframe').srcdoc.length").get<int>(), 1000);
    }
    Screenshot("studio-doctor.png");
}

}  // namespace
