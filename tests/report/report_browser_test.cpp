// The render report in a real browser (headless Chromium): it loads without a
// single console error, shows both players, every chart, the tables and the
// findings at a real size, plays audio with the cursor following it, seeks
// where a chart is clicked, switches A and B at the same moment, and leaves a screenshot under the build folder
// (test-artefacts/report.png) for a person to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "report/devtools_pipe.h"
#include "support/base64.h"
#include "support/file_io.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using rtest::PageErrors;
using rtest::Shell;

// Gives each test an empty working directory, named after the process id so that test processes
// running at once do not share one. Files meant to outlive the test go under the build folder
// instead, since TearDown deletes everything here.
class ReportInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("ruskelt-report-browser-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// The steps build on each other in one browser page: the playback leaves player A near the start,
// the click puts player B in the middle, and the switch is then checked against those two
// positions. Moving or dropping a step changes what the later ones prove.
TEST_F(ReportInBrowser, LoadsCleanPlaysWithAMovingCursorAndSeeksOnClick) {
    const std::optional<fs::path> chromium = rtest::FindChromium();
    if (!chromium) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";

    // A pack, a second one for the A/B view, and a report of the demo drive.
    const std::string sim = rtest::ShellQuote(RUSKELT_SIM_EXE);
    // Each command must succeed before the next, as the render reads both packs. A fatal assertion
    // stops here rather than letting the browser fail later on a report that was never written.
    ASSERT_EQ(Shell(sim + " make-demo-pack " + rtest::ShellQuote((dir_ / "a").string()) + " > /dev/null"), 0);
    ASSERT_EQ(Shell(sim + " make-demo-pack " + rtest::ShellQuote((dir_ / "b").string()) + " > /dev/null"), 0);
    // Pack B shows the logo: its fmod.txd made as an author makes one.
    ASSERT_EQ(Shell(sim + " make-txd " +
                    rtest::ShellQuote(std::string(RUSKELT_SOURCE_DIR) + "/examples/placeholder-logo.png") + " --out " +
                    rtest::ShellQuote((dir_ / "b" / "fmod.txd").string()) + " > /dev/null"),
              0);
    const fs::path html = dir_ / "report.html";
    ASSERT_EQ(Shell(sim + " render " +
                    rtest::ShellQuote(std::string(RUSKELT_SOURCE_DIR) + "/examples/drives/demo.toml") + " --pack " +
                    rtest::ShellQuote((dir_ / "a").string()) + " --out " +
                    rtest::ShellQuote((dir_ / "demo.wav").string()) + " --report " + rtest::ShellQuote(html.string()) +
                    " --compare " + rtest::ShellQuote((dir_ / "b").string()) + " > /dev/null"),
              0);
    ASSERT_TRUE(fs::is_regular_file(html));

    const fs::path artefacts = fs::path(RUSKELT_BINARY_DIR) / "test-artefacts";
    // The folder has to exist before the browser starts, because the browser's log file is opened
    // in it and opening a file does not create its folder.
    fs::create_directories(artefacts);
    // The browser is a local object, so it is shut down before TearDown removes the profile folder
    // it writes to.
    rtest::DevToolsBrowser browser(*chromium, dir_ / "profile", artefacts / "report-chromium.log");
    browser.OpenPage();
    // These domains are enabled before navigating, so that exceptions, console calls and log
    // entries from the page's own loading reach the event list checked at the end. Page.enable is
    // also what makes the load event arrive.
    browser.Call("Runtime.enable");
    browser.Call("Log.enable");
    browser.Call("Page.enable");
    // A fixed viewport with a scale factor of 1 keeps the layout the same from run to run; the
    // minimum sizes below are CSS pixels measured in this layout.
    browser.Call("Emulation.setDeviceMetricsOverride",
                 {{"width", 1400}, {"height", 2600}, {"deviceScaleFactor", 1}, {"mobile", false}});
    browser.Call("Page.navigate", {{"url", "file://" + html.string()}});
    // The load event may come in before the reply to Page.navigate. Call has then stored it
    // already, and WaitEvent finds it there without waiting.
    browser.WaitEvent("Page.loadEventFired", std::chrono::seconds(60));

    // Every audio element has loaded its WAV.
    const json players = browser.Eval(R"(Promise.all([...document.querySelectorAll('audio')].map(a =>
        a.readyState >= 1 ? a : new Promise((ok, bad) => { a.onloadedmetadata = () => ok(a); a.onerror = () => bad(a.error); })))
        .then(list => list.map(a => ({id: a.id, duration: a.duration, w: a.getBoundingClientRect().width}))))");
    // One player for each pack. The script waits for the metadata of every audio element, which is
    // enough to know its duration; a load error rejects the promise, and Eval turns that into an
    // exception.
    ASSERT_EQ(players.size(), 2u) << players.dump();
    for (const json& p : players) {
        SCOPED_TRACE(p.dump());
        // The length of the demo drive in seconds. The seek check further down expects half of it,
        // 14.5, so the two numbers must change together.
        EXPECT_NEAR(p["duration"].get<double>(), 29.0, 0.01);
        EXPECT_GT(p["w"].get<double>(), 200.0);
    }

    // Charts, tables and findings are there and have a real size. Each row
    // names what it looks for.
    struct Expect {
        const char* name;
        const char* selector;
        int atLeast;
        double minWidth;
        double minHeight;
    };
    // Every element a selector matches must reach the minimum size, not just the first atLeast of
    // them. The cursors have a minimum width of 0, so only their height is really tested.
    const Expect expects[] = {
        {"ChartsOfRunA", "#charts-A canvas.chart", 7, 400, 60},
        {"ChartsOfRunB", "#charts-B canvas.chart", 7, 400, 60},
        {"FrameRateCharts", "#fps-check canvas.chart", 2, 800, 100},
        {"FrameRateTable", "#fps-check table tr", 4, 300, 10},
        {"LayerAndPitchTables", ".run table", 4, 150, 40},
        {"Findings", "#findings", 1, 800, 40},
        {"FindingsOrCleanForEachPack", "#findings table, #findings .finding-none", 2, 300, 10},
        {"LogoOfPackB", "#findings .logo-found", 1, 300, 10},
        {"Cursors", ".stack .cursor", 3, 0, 200},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.name);
        const json boxes =
            browser.Eval(std::string("[...document.querySelectorAll('") + e.selector +
                         "')].map(x => { const r = x.getBoundingClientRect(); return [r.width, r.height]; })");
        // The count comes first because the loop below would pass without checking anything if the
        // selector matched no element.
        ASSERT_GE(static_cast<int>(boxes.size()), e.atLeast) << boxes.dump();
        for (const json& b : boxes) {
            EXPECT_GE(b[0].get<double>(), e.minWidth) << boxes.dump();
            EXPECT_GE(b[1].get<double>(), e.minHeight) << boxes.dump();
        }
    }
    // Comparing the whole array also proves that exactly one logo line exists: pack B was given an
    // fmod.txd above and pack A was not.
    EXPECT_EQ(browser.Eval("[...document.querySelectorAll('#findings .logo-found')].map(x => x.textContent)"),
              json::array({"Logo: fmod.txd holds the texture \"fmod\", 128 x 64 pixels: shown on menu page 3."}));
    // The spectrogram is drawn, not blank: its plot area holds many colours.
    const json colours = browser.Eval(R"((() => {
        const c = document.querySelector('#charts-A canvas[data-title^="Spectrogram"]'), g = c.getContext('2d');
        const d = g.getImageData(80, 30, c.width - 100, c.height - 50).data, seen = new Set();
        for (let i = 0; i < d.length; i += 4 * 37) seen.add(d[i] << 16 | d[i + 1] << 8 | d[i + 2]);
        return seen.size; })())");
    // The script looks at every 37th pixel, four bytes each, and packs red, green and blue into
    // one number for the set. A plot area of one flat colour would give a count of 1.
    EXPECT_GT(colours.get<int>(), 50);

    // A second of playback moves player A's cursors (its own charts and the
    // frame-rate check) and not player B's.
    const std::string cursors = "[...document.querySelectorAll('.stack .cursor')].map(c => parseFloat(c.style.left))";
    // The cursors come in document order: index 0 belongs to A's charts, 1 to B's and 2 to the
    // frame-rate check. The comparisons below rely on that order.
    const json before = browser.Eval(cursors);
    // Eval awaits the async function, so it returns only after playback has stopped. The two
    // nested animation frames give the page a chance to draw the cursor at its final position
    // before it is read again. Playing without a user gesture depends on the autoplay switch
    // passed when the browser starts.
    const json played = browser.Eval(R"((async () => {
        const a = document.getElementById('player-A');
        await a.play();
        await new Promise(ok => setTimeout(ok, 1200));
        a.pause();
        await new Promise(ok => requestAnimationFrame(() => requestAnimationFrame(ok)));
        return a.currentTime; })())",
                                     std::chrono::seconds(30));
    const json after = browser.Eval(cursors);
    // Well under the 1.2 seconds waited, which leaves room for a slow start of the audio.
    EXPECT_GT(played.get<double>(), 0.5) << "the audio did not play";
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 3u);
    // The positions are CSS pixels, so the cursor must have moved more than 10 pixels to the
    // right.
    EXPECT_GT(after[0].get<double>(), before[0].get<double>() + 10) << "A's cursor " << before.dump() << after.dump();
    EXPECT_GT(after[2].get<double>(), before[2].get<double>() + 10)
        << "frame-rate cursor " << before.dump() << after.dump();
    // Exact equality is intended: B was not played, so its cursor should not have been touched at
    // all.
    EXPECT_EQ(after[1].get<double>(), before[1].get<double>()) << "B's cursor moved";

    // A click half-way across B's speed chart seeks player B to mid-drive.
    const json box = browser.Eval(R"((() => {
        const c = document.querySelector('#charts-B canvas[data-title="Speed and gear"]');
        c.scrollIntoView({block: 'center'});
        const r = c.getBoundingClientRect();
        return {x: r.left + 56 + (r.width - 56 - 12) / 2, y: r.top + r.height / 2}; })())");
    // The point lies in the middle of the plot area, which excludes 56 pixels on the left and 12
    // on the right. For a chart 668 pixels wide that is 56 + 600 / 2 = 356 from its left edge. The
    // event goes to whatever is at that point of the viewport, hence the scroll into view
    // beforehand.
    for (const char* type : {"mousePressed", "mouseReleased"}) {
        browser.Call("Input.dispatchMouseEvent",
                     {{"type", type}, {"x", box["x"]}, {"y", box["y"]}, {"button", "left"}, {"clickCount", 1}});
    }
    const json seeked = browser.Eval("document.getElementById('player-B').currentTime");
    // Half of the 29 seconds. On a plot 600 pixels wide the tolerance of 0.3 seconds is about 6
    // pixels.
    EXPECT_NEAR(seeked.get<double>(), 14.5, 0.3);

    // The A/B switch: B pauses, A goes on from B's moment.
    const json switched = browser.Eval(R"((async () => {
        const a = document.getElementById('player-A'), b = document.getElementById('player-B');
        await b.play();
        document.getElementById('switch-ab').click();
        await new Promise(ok => setTimeout(ok, 100));
        return {aPlaying: !a.paused, bPaused: b.paused, a: a.currentTime, b: b.currentTime}; })())");
    EXPECT_TRUE(switched["aPlaying"].get<bool>()) << switched.dump();
    EXPECT_TRUE(switched["bPaused"].get<bool>()) << switched.dump();
    // A had stopped near the start of the drive and B stands near 14.5 seconds, so the two can
    // only agree if the switch carried B's time over. The tolerance covers what A plays during the
    // 100 ms wait.
    EXPECT_NEAR(switched["a"].get<double>(), switched["b"].get<double>(), 0.3) << switched.dump();
    // Stops A so that its cursor stands still while the pictures are taken.
    browser.Eval("document.getElementById('player-A').pause()");

    // The screenshot, from the top of the page.
    browser.Eval("window.scrollTo(0, 0)");
    const json shot = browser.Call("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}});
    const std::optional<std::string> png = rtest::DecodeBase64(shot["data"].get<std::string>());
    ASSERT_TRUE(png.has_value());
    // A floor on the size, to catch an image with next to nothing in it.
    ASSERT_GT(png->size(), 10000u);
    std::ofstream(artefacts / "report.png", std::ios::binary) << *png;
    // The pack check's section alone (its findings and the logo line).
    const json sectionBox =
        browser.Eval(R"((() => { const r = document.getElementById('findings').getBoundingClientRect();
        return [r.left + scrollX, r.top + scrollY, r.width, r.height]; })())");
    // The clip is given in page coordinates, while getBoundingClientRect measures from the
    // viewport; that is why the script adds the scroll offsets.
    const json section = browser.Call("Page.captureScreenshot", {{"format", "png"},
                                                                 {"captureBeyondViewport", true},
                                                                 {"clip",
                                                                  {{"x", sectionBox[0]},
                                                                   {"y", sectionBox[1]},
                                                                   {"width", sectionBox[2]},
                                                                   {"height", sectionBox[3]},
                                                                   {"scale", 1}}}});
    // This picture is only for a person to look at, so data that does not decode is passed over
    // without failing the test.
    if (const auto sectionPng = rtest::DecodeBase64(section["data"].get<std::string>()))
        std::ofstream(artefacts / "report-findings.png", std::ios::binary) << *sectionPng;

    // Read last, so that errors raised by the playback, the click and the switch count as well as
    // those from loading. Each one is reported as a failure of its own.
    const std::vector<std::string> errors = PageErrors(browser.Events());
    for (const std::string& e : errors) ADD_FAILURE() << e;
}

// Names that would switch the browser's tokenizer inside a script element
// ("<!--<script>" in a pack folder, a file in the pack, the drive file) may
// not blank the page; and a page that plays the WAVs beside it (whose names
// hold the same) loads them.
TEST_F(ReportInBrowser, HostileNamesLeaveThePageWholeAndAudioBesideItPlays) {
    const std::optional<fs::path> chromium = rtest::FindChromium();
    if (!chromium) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";

    const std::string hostile = "<!--<script>";  // a name can hold no "/" of "</script>"
    // The space in the folder name also puts the shell quoting and the URL encoding below to the
    // test.
    const fs::path folder = dir_ / ("out " + hostile);
    fs::create_directories(folder);
    const fs::path packA = dir_ / ("a" + hostile), packB = dir_ / ("b" + hostile);
    const std::string sim = rtest::ShellQuote(RUSKELT_SIM_EXE);
    ASSERT_EQ(Shell(sim + " make-demo-pack " + rtest::ShellQuote(packA.string()) + " > /dev/null"), 0);
    ASSERT_EQ(Shell(sim + " make-demo-pack " + rtest::ShellQuote(packB.string()) + " > /dev/null"), 0);
    // The content is no WAV data, so the pack check has something to report about this file, and
    // its name must then show up in the findings text read below.
    rtest::WriteFile(packA / "rskt" / "411" / (hostile + ".wav"), "not a sound");  // a finding names it
    const fs::path drive = dir_ / (hostile + "drive.toml");
    // The demo drive is copied under the hostile name because the report's title shows the name of
    // the drive file.
    rtest::WriteFile(drive, rtest::ReadFile(fs::path(RUSKELT_SOURCE_DIR) / "examples" / "drives" / "demo.toml"));
    const fs::path html = folder / ("report" + hostile + ".html");
    const fs::path wav = folder / ("demo" + hostile + ".wav");
    ASSERT_EQ(Shell(sim + " render " + rtest::ShellQuote(drive.string()) + " --pack " +
                    rtest::ShellQuote(packA.string()) + " --out " + rtest::ShellQuote(wav.string()) + " --report " +
                    rtest::ShellQuote(html.string()) + " --report-audio beside --compare " +
                    rtest::ShellQuote(packB.string()) + " > /dev/null"),
              0);
    // The file is searched as raw text, before any browser parses it, so the sequence must not
    // occur anywhere in it, scripts and data included.
    const std::string page = rtest::ReadFile(html);
    EXPECT_EQ(page.find("<!--<script>"), std::string::npos) << "escaped in the data";
    EXPECT_EQ(page.find("id=\"audio-"), std::string::npos) << "no audio inside the page";
    // A bound on the size backs up the search for the id: audio embedded under some other id would
    // swell the page.
    EXPECT_LT(page.size(), 2000000u);

    rtest::DevToolsBrowser browser(*chromium, dir_ / "profile",
                                   fs::path(RUSKELT_BINARY_DIR) / "test-artefacts" / "report-hostile-chromium.log");
    browser.OpenPage();
    browser.Call("Runtime.enable");
    browser.Call("Log.enable");
    browser.Call("Page.enable");
    std::string url = "file://";
    // Everything but letters, digits and /-._~ is percent-encoded, byte by byte: a space becomes
    // %20 and "<" becomes %3C. The cast to unsigned char matters because isalnum is undefined for
    // negative values, and a negative byte would print as more than two hex digits.
    for (const char c : html.string()) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || std::string("/-._~").find(c) != std::string::npos) {
            url += c;
        } else {
            // Room for the percent sign, two digits and the closing NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            url += hex;
        }
    }
    browser.Call("Page.navigate", {{"url", url}});
    browser.WaitEvent("Page.loadEventFired", std::chrono::seconds(60));

    const json seen = browser.Eval(R"((() => ({
        ready: document.body.dataset.ready || '',
        title: document.querySelector('h1') ? document.querySelector('h1').textContent : '',
        labels: [...document.querySelectorAll('.run .label')].map(l => l.textContent),
        findings: document.getElementById('findings') ? document.getElementById('findings').textContent : '',
        models: document.getElementById('models') ? document.getElementById('models').textContent : ''
    }))())");
    // The script puts an empty string in place of a missing element, so a page that was cut short
    // fails these comparisons with its contents printed, rather than with a script exception.
    EXPECT_EQ(seen["ready"], "1") << seen.dump();
    // textContent holds the text after parsing, so the name has to read exactly as it is on disk,
    // with no escapes left visible.
    EXPECT_EQ(seen["title"], "Render report: " + hostile + "drive.toml") << seen.dump();
    ASSERT_EQ(seen["labels"].size(), 2u) << seen.dump();
    EXPECT_EQ(seen["labels"][0], "A: " + packA.string()) << seen.dump();
    EXPECT_NE(seen["findings"].get<std::string>().find(hostile + ".wav"), std::string::npos) << seen.dump();
    EXPECT_EQ(seen["models"], "Models: the drive drives model 411; the pack has 411") << seen.dump();

    const json players = browser.Eval(R"(Promise.all([...document.querySelectorAll('audio')].map(a =>
        a.readyState >= 1 ? a : new Promise((ok, bad) => { a.onloadedmetadata = () => ok(a); a.onerror = () => bad(String(a.error && a.error.message)); })))
        .then(list => list.map(a => a.duration)))");
    // Here the durations come from the WAV files beside the page, so they also prove that the
    // page's links to those hostile names resolve.
    ASSERT_EQ(players.size(), 2u) << players.dump();
    for (const json& d : players) EXPECT_NEAR(d.get<double>(), 29.0, 0.01) << players.dump();

    // A page can look complete and still have logged an error, so the events are checked here too.
    const std::vector<std::string> errors = PageErrors(browser.Events());
    for (const std::string& e : errors) ADD_FAILURE() << e;
}

}  // namespace
