// The log doctor's page as a browser shows it: headless Chromium loads it,
// must log nothing on its console, and its rendered DOM must hold the
// findings. The screenshot stays in the build folder to look at.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

using rtest::ReadFile;
using rtest::Shell;
using rtest::ShellQuote;

struct Browser {
    std::string dom;
    std::vector<std::string> console;  // what the page wrote on its console (errors included)
};

// Loads `page` in headless Chromium: its DOM after loading, its console, and
// (with `screenshot`) a picture of it.
Browser Load(const fs::path& page, const fs::path& work, const fs::path& screenshot = {}) {
    const fs::path profile = work / "chromium-profile";
    fs::remove_all(profile);
    std::string flags =
        " --headless --disable-gpu --no-first-run --disable-background-networking"
        " --disable-component-update --disable-sync --enable-logging=stderr --v=0"
        " --user-data-dir=" +
        ShellQuote(profile.string());
    if (::geteuid() == 0) flags += " --no-sandbox";
    const std::string url = ShellQuote("file://" + fs::absolute(page).string());
    Browser b;
    const int code = Shell("timeout 120 chromium" + flags + " --dump-dom " + url + " >" +
                           ShellQuote((work / "dom.html").string()) + " 2>" + ShellQuote((work / "stderr").string()));
    EXPECT_EQ(code, 0) << ReadFile(work / "stderr");
    b.dom = ReadFile(work / "dom.html");
    std::istringstream err(ReadFile(work / "stderr"));
    for (std::string line; std::getline(err, line);)
        if (line.find(":CONSOLE") != std::string::npos) b.console.push_back(line);
    if (!screenshot.empty()) {
        fs::remove(screenshot);
        EXPECT_EQ(Shell("timeout 120 chromium" + flags + " --window-size=1100,1400 --screenshot=" +
                        ShellQuote(screenshot.string()) + " " + url + " >/dev/null 2>&1"),
                  0);
    }
    return b;
}

TEST(LogDoctorPageTest, FullScenarioPageRendersItsFindings) {
    const fs::path work = fs::path(RUSKELT_BINARY_DIR) / "artefacts" / "log-doctor";
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string sim = ShellQuote(RUSKELT_SIM_EXE);
    ASSERT_EQ(Shell(sim + " run " + ShellQuote(std::string(RUSKELT_SOURCE_DIR) + "/examples/full.toml") +
                    " --game-dir " + ShellQuote((work / "game").string()) + " >/dev/null"),
              0);
    // 1: the log has problems (model 412's sounds).
    ASSERT_EQ(Shell(sim + " log " + ShellQuote((work / "game" / "Ruskelt_log.txt").string()) + " --html " +
                    ShellQuote((work / "log.html").string()) + " >/dev/null"),
              1);

    const fs::path png = work / "log-doctor.png";
    const Browser b = Load(work / "log.html", work, png);
    EXPECT_TRUE(b.console.empty()) << "the page wrote on the console: " << b.console.front();
    for (const char* want :
         {"id=\"fixes\"", "The sound backfire.wav of model 412 was refused", "id=\"startup\"", "The plugin started.",
          "id=\"fmod\"", "FMOD started (FMOD init result r=0).", "id=\"models\"", "<td>411</td>", "<td>412</td>",
          "FMOD_ERR_FORMAT (19)", "id=\"strip\"", "<circle class=\"k-pause\"", "id=\"timeline\"",
          "the player paused the game", "the plugin shut down"})
        EXPECT_NE(b.dom.find(want), std::string::npos) << "the page lacks " << want;
    ASSERT_TRUE(fs::exists(png));
    EXPECT_EQ(ReadFile(png).substr(1, 3), "PNG");
    EXPECT_GT(fs::file_size(png), 10000u);  // a page, not a blank
}

// A player's log as Notepad saves it again (UTF-16 with its mark), from a
// game without fmod.txd whose player never got into a vehicle, with an
// escape sequence in a line: the page says how the file was stored, gives
// the logo's note (and still "Nothing" to fix), shows the control escaped,
// and has no table without rows.
TEST(LogDoctorPageTest, AResavedLogWithoutModelsReadsWell) {
    const fs::path work = fs::path(RUSKELT_BINARY_DIR) / "artefacts" / "log-doctor-resaved";
    fs::remove_all(work);
    fs::create_directories(work);
    std::string text;
    int second = 0;
    for (const char* m :
         {"Log started", "Ruskelt: supported game executable (0x53EC8B55)",
          "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...", "FMOD init result r=0",
          "LoadFMODLogo: txd carregado mas texture n\u00E3o encontrada", "[trainer] \x1B]0;owned\x07",
          "ShutdownAudio: process exiting, FMOD left to the system", "RuskeltPlugin destructed"}) {
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "Sun Dec 20 21:00:%02d 2026 : ", second++);
        text += std::string(stamp) + m + "\r\n";
    }
    // UTF-8 source text to UTF-16 LE (all of it in the first plane).
    std::string le = "\xFF\xFE";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned u = c;
        if (c >= 0xC0) {
            u = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            i += 2;
        } else {
            ++i;
        }
        le += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    }
    std::ofstream(work / "Ruskelt_log.txt", std::ios::binary) << le;
    ASSERT_EQ(Shell(ShellQuote(RUSKELT_SIM_EXE) + " log " + ShellQuote((work / "Ruskelt_log.txt").string()) +
                    " --html " + ShellQuote((work / "log.html").string()) + " >/dev/null"),
              0);
    const Browser b = Load(work / "log.html", work, work / "log-doctor-resaved.png");
    EXPECT_TRUE(b.console.empty()) << "the page wrote on the console: " << b.console.front();
    for (const char* want : {"Saved again as UTF-16 LE", "Nothing: the plugin, FMOD and every sound folder worked.",
                             "<li class=\"note\"><b>note:</b> No FMOD logo in the menu",
                             "<code>ruskelt-sim make-txd LOGO.png --out fmod.txd</code>", "None: no vehicle was driven",
                             "[trainer] \\x1B]0;owned\\x07", "Pauses are not in the log"})
        EXPECT_NE(b.dom.find(want), std::string::npos) << "the page lacks " << want << " in:\n" << b.dom;
    EXPECT_EQ(b.dom.find("<table id=\"models\""), std::string::npos) << "an empty table of models";
    EXPECT_EQ(b.dom.find('\x1B'), std::string::npos) << "a raw control byte in the page";
}

// The console check itself: a page that logs an error must be caught.
TEST(LogDoctorPageTest, ConsoleErrorsAreSeen) {
    const fs::path work = fs::path(::testing::TempDir()) / ("ruskelt_page_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    std::ofstream(work / "bad.html") << "<!DOCTYPE html><html><body><p>x</p><script>missingFunction();</script>"
                                        "</body></html>";
    const Browser b = Load(work / "bad.html", work);
    ASSERT_EQ(b.console.size(), 1u);
    EXPECT_NE(b.console[0].find("missingFunction"), std::string::npos);
    fs::remove_all(work);
}

}  // namespace
