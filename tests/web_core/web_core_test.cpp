// The browser core (build/web/ruskelt-core.js) in headless Chromium against
// the native commands: the demo drive's render (the plugin's calls to the
// audio engine, the WAV, the log), the log doctor on the test logs, and the
// live session in a real AudioWorklet (driving, pausing, a restart with a
// changed sound).
//
// Without the browser build the tests skip, unless RUSKELT_REQUIRE_WEB is set
// (scripts/test.sh sets it after building the web preset).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "check/pack_fixture.h"
#include "drive/demo_pack.h"
#include "drive/drive_file.h"
#include "drive/render.h"
#include "journal_text.h"
#include "logdoc/log_doctor.h"
#include "report/devtools_pipe.h"
#include "support/base64.h"
#include "support/file_io.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Runs the core's script in a headless Chromium page and holds its results against the native code
// on the same inputs. The fixture writes a small page that loads the script, opens it from disk
// and leaves the loaded module in window.core, which the tests then call through Eval. Files go in
// and sounds come out as base64 text, and other results come back as JSON. Three tests compare a
// render, log reports and pack findings with native ones made on the spot; the fourth plays a
// session in an audio worklet and checks levels and telemetry against each other and fixed bounds.
fs::path CoreJs() {
    const char* env = std::getenv("RUSKELT_WEB_CORE_JS");
    return env != nullptr && *env != '\0' ? fs::path(env) : fs::path(RUSKELT_WEB_CORE_JS);
}

// Time stamps ("Sat Jan  2 18:47:30 2027 : ") and the game folder masked.
std::string MaskLog(const std::string& log, const std::string& gameDir) {
    // The multiline flag lets ^ match at the start of each line, not only of the whole log.
    std::string out = std::regex_replace(
        log, std::regex("^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} [0-9]{4} : ", std::regex::multiline), "T : ");
    // The search resumes where the replacement was put, so gameDir must be neither empty nor
    // contained in "/game", or the loop would not end.
    for (std::size_t at = 0; (at = out.find(gameDir, at)) != std::string::npos;)
        out.replace(at, gameDir.size(), "/game");
    return out;
}

class WebCore : public ::testing::Test {
protected:
    // The order matters: the folder and the page's files come first, then the browser, then the
    // navigation, then the module. A skip or failure on the way returns early and leaves browser_
    // empty, which TearDown checks for.
    void SetUp() override {
        if (!fs::is_regular_file(CoreJs())) {
            // Being set is enough, even to an empty value. It applies to the browser build only; a
            // missing Chromium still skips.
            if (std::getenv("RUSKELT_REQUIRE_WEB") != nullptr) FAIL() << "no browser build at " << CoreJs();
            GTEST_SKIP() << "no browser build at " << CoreJs() << " (cmake --preset web && cmake --build --preset web)";
        }
        chromium_ = rtest::FindChromium();
        if (!chromium_) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
        // The name holds only the process id, so tests in one process reuse the folder and each
        // clears it first.
        dir_ = fs::path(::testing::TempDir()) / ("ruskelt-web-core-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The page, from file:// as a user opens it; the core's own text too,
        // for the worklet, which is built from it.
        std::ofstream(dir_ / "core-text.js") << "var CORE_TEXT = " << json(rtest::ReadFile(CoreJs())).dump() << ";\n";
        // core-text.js is named relative to the page and has to lie beside it, while the core is
        // loaded from where it was built.
        std::ofstream(dir_ / "page.html") << "<!doctype html><meta charset=\"utf-8\"><title>core</title>\n"
                                          << "<script src=\"file://" << CoreJs().string() << "\"></script>\n"
                                          << "<script src=\"core-text.js\"></script>\n";
        const fs::path artefacts = fs::path(RUSKELT_BINARY_DIR) / "test-artefacts";
        fs::create_directories(artefacts);
        // The profile goes into the scratch folder and is deleted with it; the browser's log goes
        // to the artefacts and is kept.
        browser_.emplace(*chromium_, dir_ / "profile", artefacts / "web-core-chromium.log");
        browser_->OpenPage();
        browser_->Call("Runtime.enable");
        // Page events are sent only once the domain is enabled, so this precedes the navigation
        // whose load event is awaited.
        browser_->Call("Page.enable");
        browser_->Call("Page.navigate", {{"url", "file://" + (dir_ / "page.html").string()}});
        browser_->WaitEvent("Page.loadEventFired", std::chrono::seconds(60));
        // The promise ends in true, a plain value that can be returned, while the module itself
        // stays in the page for later calls.
        browser_->Eval("RuskeltCore.load().then(c => { window.core = c; return true; })");
    }
    // The collected events are read before the browser goes, and the browser goes before the
    // folder that holds its profile. The non-fatal check lets the clean-up run even when the page
    // had errors.
    void TearDown() override {
        if (browser_) {
            EXPECT_EQ(rtest::PageErrors(browser_->Events()), std::vector<std::string>{});
            browser_.reset();
        }
        fs::remove_all(dir_);
    }

    json Eval(const std::string& js, int seconds = 60) { return browser_->Eval(js, std::chrono::seconds(seconds)); }

    std::optional<fs::path> chromium_;
    fs::path dir_;
    std::optional<rtest::DevToolsBrowser> browser_;
};

// UTF-8 text of code points below 256 as those bytes.
std::string Latin1(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // A lead byte and its continuation byte fold into one: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        // Only two-byte sequences are handled, so a character at or above 256 would come out
        // wrong. A lead byte that ends the text is copied as it is.
        if (c >= 0xC0 && i + 1 < utf8.size()) {
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Missing bytes of the last group count as zero bits, and their digits are replaced by '='. "Ma"
// gives v = 0x4D6100, the digits 19, 22 and 4, and so "TWE=".
std::string Base64(const std::string& bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? k[v & 63] : '=';
    }
    return out;
}

// Defines b64 in the page. It converts 32768 bytes at a time because apply passes each byte as an
// argument and engines limit how many a call may have. The closing true makes the script's value
// something that can be returned, not the function.
constexpr const char* kBase64Js = R"JS(
  window.b64 = (bytes) => { let s = ''; for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768)); return btoa(s); };
  true
)JS";

TEST_F(WebCore, DemoRenderIsTheNativeRender) {
    const fs::path pack = dir_ / "pack";
    // Has to be the same pack that core.demoPack() builds in the page, as the renders are compared
    // byte for byte.
    simdrive::WriteDemoPack(pack, 411);
    const fs::path drivePath = fs::path(RUSKELT_SOURCE_DIR) / "examples/drives/demo.toml";

    // Must run before the render script below, which calls b64.
    Eval(kBase64Js);
    // At the default frame rate and the highest the page offers.
    for (const int fps : {30, 144}) {
        SCOPED_TRACE("fps " + std::to_string(fps));
        // Keeps the files of the two frame rates apart, including the game folder that is read
        // back for the log.
        const std::string tag = "-" + std::to_string(fps);
        // Native: the command's WAV, and the same render in process for its journal.
        const std::string sim = rtest::ShellQuote(RUSKELT_SIM_EXE);
        // The command also leaves a folder named after the WAV with "-game" added, from which the
        // log is taken below.
        ASSERT_EQ(rtest::Shell(sim + " render " + rtest::ShellQuote(drivePath.string()) + " --fps " +
                               std::to_string(fps) + " --pack " + rtest::ShellQuote(pack.string()) + " --out " +
                               rtest::ShellQuote((dir_ / ("native" + tag + ".wav")).string()) + " > /dev/null"),
                  0);
        std::vector<simaudio::JournalEntry> journal;
        simdrive::RenderOptions options;
        options.packDir = pack;
        // A WAV of its own, so that this run does not overwrite the one the command wrote.
        options.outWav = dir_ / ("journal-run" + tag + ".wav");
        options.fps = fps;
        options.modulePath = RUSKELT_PLUGIN_MODULE;
        options.journal = &journal;
        const simdrive::RenderResult native = simdrive::RenderDrive(simdrive::ParseDriveFile(drivePath), options);
        const std::string nativeWav = rtest::ReadFile(dir_ / ("native" + tag + ".wav"));
        const std::string gameDir = native.gameDir.string();

        // The drive file travels as a JSON string, which is also a valid JavaScript literal, so
        // its quotes and newlines survive. Missing results become empty strings, so an error shows
        // up as text in the check below instead of as a missing key.
        const json page = Eval(
            "(async () => { const files = await core.demoPack(); core.loadPack(files);"
            " const r = await core.render(" +
                json(rtest::ReadFile(drivePath)).dump() + ", {fps: " + std::to_string(fps) +
                ", name: 'demo.toml', journal: true});"
                " return {error: r.error || '', wav: r.wav ? b64(r.wav) : '', journal: r.journal || '', log: r.log}; })()",
            120);
        ASSERT_EQ(page["error"], "");
        const std::optional<std::string> wav = rtest::DecodeBase64(page["wav"].get<std::string>());
        ASSERT_TRUE(wav.has_value());

        // The plugin's calls, in order and with their arguments (paths in the
        // page's game folder).
        std::string nativeJournal = ruskeltweb::JournalText(journal);
        // The native paths are rewritten to the page's folder before the journals are compared as
        // plain text.
        for (std::size_t at = 0; (at = nativeJournal.find(gameDir, at)) != std::string::npos;)
            nativeJournal.replace(at, gameDir.size(), "/game");
        EXPECT_EQ(page["journal"].get<std::string>(), nativeJournal);
        // The log as the command left it (the page's text is its Windows-1252 bytes as Latin-1, here in UTF-8).
        const std::string cliGame = (dir_ / ("native" + tag + "-game")).string();
        // Both logs are masked with the command's folder, and the page's text is first turned back
        // into single bytes to match the file's encoding.
        EXPECT_EQ(MaskLog(Latin1(page["log"].get<std::string>()), cliGame),
                  MaskLog(rtest::ReadFile(dir_ / ("native" + tag + "-game") / "Ruskelt_log.txt"), cliGame));

        // The WAV: the same file, byte for byte; were it not, every sample within 1e-6.
        ASSERT_EQ(wav->size(), nativeWav.size());
        // Reaching this branch fails the test in any case; the sample loop only measures how far
        // apart the renders are, to tell a rounding difference from a real one.
        if (*wav != nativeWav) {
            ASSERT_EQ(wav->substr(0, 112), nativeWav.substr(0, 112)) << "headers differ";
            double worst = 0.0;
            // Samples are 4-byte floats from byte 112 on. memcpy reads them without assuming that
            // the string's data is aligned for float.
            for (std::size_t at = 112; at + 4 <= wav->size(); at += 4) {
                float a = 0.0f, b = 0.0f;
                std::memcpy(&a, wav->data() + at, 4);
                std::memcpy(&b, nativeWav.data() + at, 4);
                worst = std::max(worst, static_cast<double>(std::fabs(a - b)));
            }
            EXPECT_LE(worst, 1e-6);
            ADD_FAILURE() << "not bit-identical: largest sample difference " << worst;
        }
    }
}

TEST_F(WebCore, DoctorReadsTheTestLogsAsTheNativeCommand) {
    // The expected logs of the scenarios, and the fuzzer's seeds (a game's
    // log, failures, the same re-saved as UTF-8 with a BOM and as UTF-16).
    std::vector<fs::path> logs;
    // Only .log files are taken from the golden folder, but each entry of the seed folder,
    // whatever its extension.
    for (const auto& e : fs::directory_iterator(fs::path(RUSKELT_SOURCE_DIR) / "tests/golden")) {
        if (e.path().extension() == ".log") logs.push_back(e.path());
    }
    for (const auto& e : fs::directory_iterator(fs::path(RUSKELT_SOURCE_DIR) / "fuzz/log_seeds"))
        logs.push_back(e.path());
    // Directory order is unspecified; sorting makes the runs repeatable.
    std::sort(logs.begin(), logs.end());
    // With no logs the loop would check nothing and the test would still pass.
    ASSERT_FALSE(logs.empty());
    for (const fs::path& log : logs) {
        SCOPED_TRACE(log.filename().string());
        // The native report comes from the library in this process, not from running the command.
        json native = json::parse(logdoc::FormatJson(logdoc::ReadLogFile(log)));
        // The log is passed as raw bytes, so a BOM or UTF-16 text reaches the page's reader
        // unchanged and its detection is tested too.
        const json page = Eval("(async () => { const s = atob(\"" + Base64(rtest::ReadFile(log)) +
                               "\"); const b = Uint8Array.from(s, c => c.charCodeAt(0));"
                               " const d = await core.doctor(b, {name: " +
                               json(log.filename().string()).dump() +
                               "});"
                               " return {json: d.json, html: d.html.length}; })()");
        json pageJson = page["json"];
        EXPECT_EQ(pageJson["source"], log.filename().string());
        // The native report was made from a path and the page's from a bare name, so the source is
        // checked on its own above and then taken out of both.
        native.erase("source");
        pageJson.erase("source");
        EXPECT_EQ(pageJson, native);
        // The HTML is not compared with anything; this only makes sure that a report of some
        // substance came back.
        EXPECT_GT(page["html"].get<int>(), 1000);
    }
}

// The files of a folder as the page's loadPack takes them, in a JS expression.
std::string PackFilesJs(const fs::path& pack) {
    std::string js = "[";
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(pack)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        // Paths are relative to the pack and use forward slashes on any platform. The comma after
        // the last file is allowed in a JavaScript array and adds no element, and an empty folder
        // gives "[]".
        js += "{path: " + json(fs::relative(f, pack).generic_string()).dump() + ", bytes: Uint8Array.from(atob(\"" +
              Base64(rtest::ReadFile(f)) + "\"), c => c.charCodeAt(0))},";
    }
    return js + "]";
}

// The check's findings on the repository's packs and on packs broken one way
// at a time, against `ruskelt-sim check --json`: the same (code, severity,
// file, message), but for those the page says it cannot make.
TEST_F(WebCore, CheckFindsWhatTheNativeCommandFinds) {
    using checktest::Sound;
    // Takes the sound by value, so the caller's copy keeps its level. A gain of 0.002 is about 54
    // dB down, 0.02 about 34 dB and 0.05 about 26 dB.
    const auto scaled = [](Sound s, double gain) {
        for (float& v : s.samples) v = static_cast<float>(v * gain);
        return s;
    };
    struct Pack {
        const char* name;
        // Fills the folder it is given, whose parent exists but which itself may not yet.
        std::function<void(const fs::path&)> make;
    };
    const Pack packs[] = {
        {"examples/basic-pack",
         [](const fs::path& p) {
             fs::copy(fs::path(RUSKELT_SOURCE_DIR) / "examples/basic-pack", p, fs::copy_options::recursive);
         }},
        {"examples/full-pack",
         [](const fs::path& p) {
             fs::copy(fs::path(RUSKELT_SOURCE_DIR) / "examples/full-pack", p, fs::copy_options::recursive);
         }},
        {"demo pack", [](const fs::path& p) { simdrive::WriteDemoPack(p, 411); }},
        {"clean fixture", [](const fs::path& p) { checktest::WriteCleanPack(p); }},
        {"quiet loop",
         [&](const fs::path& p) {
             checktest::WriteCleanPack(p);
             checktest::WriteSound(p / "rskt/411/engine.wav", scaled(checktest::CleanSound("engine.wav"), 0.002));
         }},
        {"quiet one-shot",
         [&](const fs::path& p) {
             checktest::WriteCleanPack(p);
             checktest::WriteSound(p / "rskt/411/shiftup.wav", scaled(checktest::CleanSound("shiftup.wav"), 0.02));
         }},
        {"loud one-shot",
         [&](const fs::path& p) {
             // The one-shots are left alone and two loops are turned down by 26 dB, so the
             // one-shots become loud by comparison.
             checktest::WriteCleanPack(p);
             checktest::WriteSound(p / "rskt/411/idle.wav", scaled(checktest::CleanSound("idle.wav"), 0.05));
             checktest::WriteSound(p / "rskt/411/engine.wav", scaled(checktest::CleanSound("engine.wav"), 0.05));
         }},
        {"pumping loop",
         [&](const fs::path& p) {
             checktest::WriteCleanPack(p);
             // Five seconds loud, five 14 dB down.
             Sound s = checktest::Harmonic(110.0, 6, 10.0, 0.8);
             // Only the second half is scaled, which leaves a loop whose level drops halfway
             // through.
             for (std::size_t i = s.samples.size() / 2; i < s.samples.size(); ++i) s.samples[i] *= 0.2f;
             checktest::WriteSound(p / "rskt/411/idle.wav", s);
         }},
        {"clipped loop, float samples",
         [&](const fs::path& p) {
             checktest::WriteCleanPack(p);
             Sound s = scaled(checktest::CleanSound("engine.wav"), 3.0);
             // Gain 3 pushes the peaks past full scale and the clamp flattens them: 0.5 becomes
             // 1.5 and is cut to 1.0, while 0.2 becomes 0.6 and keeps its shape.
             for (float& v : s.samples) v = std::clamp(v, -1.0f, 1.0f);
             s.asFloat = true;
             checktest::WriteSound(p / "rskt/411/engine.wav", s);
         }},
    };
    // The page itself lists what it cannot find, so the test excuses exactly those findings and no
    // others.
    const json limits = Eval("core.checkLimits");
    // Tied to the three codes expected at the end; a limit added to or dropped from the page has
    // to be reflected there.
    ASSERT_EQ(limits.size(), 3u);
    const auto limited = [&](const json& finding) {
        // A limit scoped to one-shots excuses a finding only if the file name looks like one:
        // shiftup.wav does, engine.wav does not. A limit with another scope excuses its code for
        // any file.
        const std::string file = finding["file"];
        const bool oneShot = file.find("shift") != std::string::npos || file.find("backfire") != std::string::npos ||
                             file.find("test.wav") != std::string::npos;
        for (const json& l : limits) {
            if (l["code"] == finding["code"] && (l["scope"] != "one-shots" || oneShot)) return true;
        }
        return false;
    };
    // Only these four fields are compared; other fields of a finding may differ unnoticed.
    const auto key = [](const json& f) { return json::array({f["code"], f["severity"], f["file"], f["message"]}); };
    std::set<std::string> limitedSeen;
    for (const Pack& pack : packs) {
        SCOPED_TRACE(pack.name);
        // The pack's index in the array names its folder, since the display names contain spaces
        // and slashes.
        const fs::path dir = dir_ / "check" / std::to_string(&pack - packs);
        fs::create_directories(dir.parent_path());
        pack.make(dir);
        const fs::path out = dir_ / "check.json";
        // An exit status of 1 is accepted beside 0, as the broken packs are meant to have
        // findings; any other status fails the test.
        ASSERT_EQ(rtest::Shell("cd " + rtest::ShellQuote(dir.string()) + " && " + rtest::ShellQuote(RUSKELT_SIM_EXE) +
                               " check --json . > " + rtest::ShellQuote(out.string()) + " || test $? = 1"),
                  0);
        const json native = json::parse(rtest::ReadFile(out));
        json expected = json::array();
        for (const json& f : native["findings"]) {
            // Excused findings are recorded, so the end of the test can prove that the packs
            // really provoke each of them.
            if (limited(f)) limitedSeen.insert(f["code"].get<std::string>());
            else expected.push_back(key(f));
        }
        const json page =
            Eval("(async () => { core.loadPack(" + PackFilesJs(dir) + "); return await core.check(); })()");
        json got = json::array();
        for (const json& f : page["findings"]) got.push_back(key(f));
        // The order counts too, and a finding the page claims it cannot make would show up here as
        // an extra one.
        EXPECT_EQ(got, expected);
        EXPECT_EQ(page["sounds"].size(), native["sounds"].size());
    }
    // The packs do show each finding the page cannot make, natively.
    EXPECT_EQ(limitedSeen, (std::set<std::string>{"loop-level-varies", "one-shot-too-loud", "too-quiet"}));
}

// The live session inside an AudioWorklet, as the page runs it: the throttle
// moves the car and its sound, Esc silences it, the camera pans it, a restart
// with another engine.wav is in the log and the drive goes on.
TEST_F(WebCore, LiveSessionRunsInAnAudioWorklet) {
    // The core's text and the processor are joined into one module, passed as a data URL, so the
    // worklet has RuskeltCore in its own scope. Messages carry an id, and ask() resolves when the
    // reply with that id arrives, so each change is applied before the next wait begins. process()
    // keeps the root mean square of the latest block for each channel, so a level describes one
    // short moment; the sleeps give the sound time to settle. The steps build on one another: full
    // throttle stays set to the end.
    const json r = Eval(R"JS((async () => {
      const files = await core.demoPack();
      const processor = `
        class P extends AudioWorkletProcessor {
          constructor() {
            super();
            this.live = null;
            this.level = 0;
            this.port.onmessage = async (e) => {
              const m = e.data;
              try {
                if (m.start) { this.live = await RuskeltCore.live({wasmBytes: m.bytes, files: m.files, fps: 60}); }
                if (m.set) await this.live.set(m.set);
                if (m.restart) await this.live.restart(m.restart);
                this.port.postMessage({id: m.id, t: this.live.telemetry(), level: this.level, left: this.left, right: this.right,
                                       log: m.log ? this.live.takeLog() : ''});
              } catch (err) { this.port.postMessage({id: m.id, error: String(err && err.stack || err)}); }
            };
          }
          process(inputs, outputs) {
            const out = outputs[0];
            if (this.live) {
              this.live.process(out[0], out[1]);
              let l = 0, r = 0;
              for (let k = 0; k < out[0].length; ++k) { l += out[0][k] * out[0][k]; r += out[1][k] * out[1][k]; }
              this.left = Math.sqrt(l / out[0].length);
              this.right = Math.sqrt(r / out[0].length);
              this.level = Math.sqrt((l + r) / (2 * out[0].length));
            }
            return true;
          }
        }
        registerProcessor('ruskelt-test', P);`;
      const ctx = new AudioContext({sampleRate: 48000});
      await ctx.audioWorklet.addModule('data:application/javascript;base64,' + btoa(CORE_TEXT + processor));
      const node = new AudioWorkletNode(ctx, 'ruskelt-test', {outputChannelCount: [2]});
      node.connect(ctx.destination);
      let next = 1;
      const waiting = {};
      node.port.onmessage = (e) => { waiting[e.data.id](e.data); };
      const ask = (m) => new Promise((res) => { m.id = next++; waiting[m.id] = res; node.port.postMessage(m); });
      const sleep = (ms) => new Promise((res) => setTimeout(res, ms));
      const out = {};
      out.start = await ask({start: true, bytes: core.wasmBytes, files});
      await sleep(500);
      out.idle = await ask({});
      await ask({set: {throttle: 1}});
      await sleep(3000);
      out.driving = await ask({});
      await ask({set: {paused: true}});
      await sleep(300);
      out.paused = await ask({});
      await ask({set: {paused: false}});
      await sleep(500);
      out.resumed = await ask({log: true});
      // The camera on the vehicle's right, looking ahead: the car is heard on the left.
      await ask({set: {cameraAngle: 90}});
      await sleep(300);
      out.aside = await ask({});
      await ask({set: {cameraAngle: 0}});
      // Another engine.wav: a second of silence (16-bit mono, 48 kHz).
      const silent = new Uint8Array(44 + 96000);
      const v = new DataView(silent.buffer);
      [0x46464952, 96036, 0x45564157, 0x20746d66, 16].forEach((x, i) => v.setUint32(4 * i, x, true));
      v.setUint16(20, 1, true); v.setUint16(22, 1, true); v.setUint32(24, 48000, true); v.setUint32(28, 96000, true);
      v.setUint16(32, 2, true); v.setUint16(34, 16, true); v.setUint32(36, 0x61746164, true); v.setUint32(40, 96000, true);
      const changed = files.map((f) => f.path === 'rskt/411/engine.wav' ? {path: f.path, bytes: silent} : f);
      await ask({restart: changed});
      await sleep(500);
      out.restarted = await ask({log: true});
      return out;
    })())JS",
                        60);
    // A failed step carries an error and no telemetry, so this stops the test with the worklet's
    // message before the lines below read "t".
    for (const char* step : {"start", "idle", "driving", "paused", "resumed", "aside", "restarted"}) {
        SCOPED_TRACE(step);
        ASSERT_FALSE(r[step].contains("error")) << r[step]["error"];
    }
    const json& idle = r["idle"]["t"];
    const json& driving = r["driving"]["t"];
    EXPECT_EQ(idle["speed"], 0.0);
    EXPECT_GT(driving["speed"].get<double>(), 20.0);
    EXPECT_GT(driving["pitch"].get<double>(), idle["pitch"].get<double>());
    EXPECT_GT(r["driving"]["level"].get<double>(), 0.01);  // above -40 dBFS
    EXPECT_TRUE(r["paused"]["t"]["paused"].get<bool>());
    EXPECT_LT(r["paused"]["level"].get<double>(), 0.001);  // below -60 dBFS
    EXPECT_GT(r["resumed"]["level"].get<double>(), 0.01);
    // A factor of two is about 6 dB between the channels, which a centred sound would not show.
    EXPECT_GT(r["aside"]["left"].get<double>(), 2.0 * r["aside"]["right"].get<double>());
    // The restart: the plugin's shut-down, its start-up, the drive going on.
    const std::string log = r["restarted"]["log"];
    EXPECT_NE(log.find("RuskeltPlugin destructed"), std::string::npos) << log;
    EXPECT_NE(log.find("Log started"), std::string::npos) << log;
    EXPECT_EQ(r["restarted"]["t"]["restarts"], 1);
    // The throttle is still down, so the car has gone on gaining speed. A restart that began the
    // drive afresh would show a lower speed and frame number than the step before.
    EXPECT_GT(r["restarted"]["t"]["speed"].get<double>(), driving["speed"].get<double>());
    EXPECT_GT(r["restarted"]["t"]["frame"].get<double>(), driving["frame"].get<double>());
    // The new engine.wav is the one playing: the engine layer is silent now, the wind still blows.
    EXPECT_GT(driving["levels"]["engine"].get<double>(), 0.001);
    // Exactly zero can be expected because the new file's 96000 data bytes, one second of 48000
    // two-byte samples, are all zero.
    EXPECT_EQ(r["restarted"]["t"]["levels"]["engine"].get<double>(), 0.0);
    EXPECT_GT(r["restarted"]["t"]["levels"]["wind"].get<double>(), 0.001);
}

}  // namespace
