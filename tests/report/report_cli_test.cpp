// `render --report/--stems/--compare` as a user runs them: the stems add up
// to the rendered WAV, the page refers to nothing outside itself, and misuse
// is refused before anything runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drive/wav_file.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

using rtest::ShellQuote;

// The exit code and standard error of one finished command.
struct Ran {
    // Stays -1 when the command did not exit by itself, a value no real exit code (0 to 255) can
    // have.
    int exit = -1;
    std::string err;
};

// All tests of the suite share one folder and one demo pack, made once because the pack never
// changes between them. The files a render writes there are overwritten by the next test, so each
// test must read its results before it renders again.
class ReportCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. A folder left by an earlier process with the same id is removed first.
        base_ = fs::path(::testing::TempDir()) / ("ruskelt-report-cli-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_);
        ASSERT_EQ(std::system((ShellQuote(RUSKELT_SIM_EXE) + " make-demo-pack " +
                               ShellQuote((base_ / "pack").string()) + " > /dev/null")
                                  .c_str()),
                  0);
    }
    static void TearDownTestSuite() { fs::remove_all(base_); }

    // Renders the demo drive through the shell and waits for it. `extra` goes into the command as
    // it stands, so it can hold several options, and callers must quote the paths in it
    // themselves. Each call writes demo.wav and stderr.txt anew.
    static Ran Render(const std::string& extra) {
        const fs::path err = base_ / "stderr.txt";
        const std::string cmd = ShellQuote(RUSKELT_SIM_EXE) + " render " +
                                ShellQuote(std::string(RUSKELT_SOURCE_DIR) + "/examples/drives/demo.toml") +
                                " --pack " + ShellQuote((base_ / "pack").string()) + " --out " +
                                ShellQuote((base_ / "demo.wav").string()) + " " + extra + " > /dev/null 2> " +
                                ShellQuote(err.string());
        const int status = std::system(cmd.c_str());
        // std::system gives a wait status, not an exit code: an exit with 2 arrives as 512 on
        // Linux, and WEXITSTATUS turns it back into 2.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, rtest::ReadFile(err)};
    }

    static fs::path base_;
};

fs::path ReportCli::base_;

TEST_F(ReportCli, StemsAddUpToTheRenderAndEachHoldsItsLayer) {
    const fs::path stems = base_ / "stems";
    ASSERT_EQ(Render("--stems " + ShellQuote(stems.string())).exit, 0);
    const simdrive::WavData mix = simdrive::ReadWav(base_ / "demo.wav");
    // Sums are held in double, so adding five stems brings no rounding that matters beside the
    // 1e-5 tolerance below.
    std::vector<double> sum(mix.samples.size(), 0.0);
    struct Layer {
        const char* name;
        double minRms;  // the demo drive plays every layer
    };
    const Layer layers[] = {{"idle", 1e-3}, {"engine", 1e-2}, {"wind", 1e-3}, {"one-shots", 1e-3}, {"other", 1e-4}};
    for (const Layer& l : layers) {
        SCOPED_TRACE(l.name);
        const simdrive::WavData stem = simdrive::ReadWav(stems / (std::string(l.name) + ".wav"));
        ASSERT_EQ(stem.channels, 2);
        ASSERT_EQ(stem.sampleRate, 48000);
        // This must stop the test, because the loop below indexes `sum` by the stem's length and a
        // longer stem would write past its end.
        ASSERT_EQ(stem.samples.size(), mix.samples.size());
        double energy = 0.0;
        for (std::size_t i = 0; i < stem.samples.size(); ++i) {
            sum[i] += stem.samples[i];
            energy += static_cast<double>(stem.samples[i]) * stem.samples[i];
        }
        // The root mean square over both channels; a silent stem gives 0 and fails. An empty one
        // gives 0/0, a NaN, which fails too, since no comparison with NaN holds.
        EXPECT_GT(std::sqrt(energy / static_cast<double>(stem.samples.size())), l.minRms);
    }
    // The tolerance is about a third of one 16-bit step (1/32768, near 3.1e-5). ASSERT stops at
    // the first sample that is off rather than reporting thousands.
    for (std::size_t i = 0; i < sum.size(); ++i) ASSERT_NEAR(sum[i], mix.samples[i], 1e-5) << "sample " << i;
}

TEST_F(ReportCli, PageRefersToNothingOutsideItself) {
    const fs::path html = base_ / "page.html";
    ASSERT_EQ(Render("--report " + ShellQuote(html.string())).exit, 0);
    const std::string page = rtest::ReadFile(html);
    // The searches below pass when a string is absent, so an empty or stunted page would satisfy
    // them; the size rules that out.
    ASSERT_GT(page.size(), 100000u);
    // The search runs over the raw text of the page, so it also covers scripts and embedded data,
    // not just tags.
    for (const char* outside : {"src=", "href=", "<link", "@import", "url(", "http://", "https://"}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    EXPECT_NE(page.find("id=\"audio-0\""), std::string::npos);
    // The demo's shifts land a frame apart at different rates: no alarm.
    EXPECT_NE(page.find("\"verdict\":\"The frame rates agree: "), std::string::npos);
    // The plugin's log is Windows-1252 (the demo pack has no fmod.txd, so it
    // says "texture n\xE3o encontrada"); the page holds it as UTF-8.
    EXPECT_NE(page.find("texture n\xC3\xA3o encontrada"), std::string::npos);
    // The UTF-8 form of 0xE3 is the two bytes C3 A3, so this looks for the raw single byte and
    // does not match the converted text.
    EXPECT_EQ(page.find("texture n\xE3o"), std::string::npos);
}

TEST_F(ReportCli, ACompareReportIsTheSameEveryRunButForTheLogsTimeStamps) {
    // Pack B's run has a game folder of its own beside the render's, kept, so
    // that its log (which names that folder) reads the same every run.
    const auto page = [&](const char* name) {
        const fs::path html = base_ / name;
        // Pack B is the same pack as the render's own, which is enough here: the test is about
        // repeatability, not about differences between packs.
        const Ran r =
            Render("--report " + ShellQuote(html.string()) + " --compare " + ShellQuote((base_ / "pack").string()));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda must
        // return a string.
        EXPECT_EQ(r.exit, 0) << r.err;
        // Matches a stamp of the form "Www Mmm dd hh:mm:ss yyyy : ", where a one-digit day may be
        // padded with a space. Each one becomes "T : ", so the rest of the page can be compared
        // byte for byte.
        static const std::regex stamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} : ");
        return std::regex_replace(rtest::ReadFile(html), stamp, "T : ");
    };
    const std::string first = page("first.html");
    const std::string second = page("second.html");
    ASSERT_GT(first.size(), 100000u);
    // Compared with == inside EXPECT_TRUE so that a failure prints an offset and not two whole
    // pages. The four-iterator mismatch copes with pages of unequal length: if one is the start of
    // the other, the offset is the shorter one's size.
    EXPECT_TRUE(first == second) << "the two pages differ from byte "
                                 << std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first -
                                        first.begin();
    EXPECT_TRUE(fs::exists(base_ / "demo-game-B" / "Ruskelt_log.txt"));
}

TEST_F(ReportCli, MisuseIsRefusedBeforeAnythingRuns) {
    fs::create_directories(base_ / "not-a-pack");
    fs::create_directories(base_ / "taken-B");
    // With "--game-dir taken", pack B's run would use "taken-B", which already holds a file that
    // no render put there.
    std::ofstream(base_ / "taken-B" / "notes.txt") << "not a render's\n";
    struct Case {
        const char* name;
        std::string args;
        std::string message;
    };
    // Each case pairs its arguments with a part of the message expected on standard error. The
    // module's path is joined to the text around it at compile time, so RUSKELT_PLUGIN_MODULE must
    // be a string literal.
    const Case cases[] = {
        {"CompareWithoutReport", "--compare " + ShellQuote((base_ / "pack").string()), "--compare needs --report"},
        {"CompareWithNoRskt",
         "--report " + ShellQuote((base_ / "r.html").string()) + " --compare " +
             ShellQuote((base_ / "not-a-pack").string()),
         "has no \"rskt\" folder"},
        {"CompareGameFolderTaken",
         "--game-dir " + ShellQuote((base_ / "taken").string()) + " --report " +
             ShellQuote((base_ / "r.html").string()) + " --compare " + ShellQuote((base_ / "pack").string()),
         "was not made by a render"},
        {"ReportInAMissingFolder", "--report " + ShellQuote((base_ / "nowhere" / "r.html").string()),
         "(--report): its folder \"" + (base_ / "nowhere").string() + "\" does not exist"},
        {"ReportIsTheWav", "--report " + ShellQuote((base_ / "demo.wav").string()), "would be the same file"},
        {"StemsIsAFile", "--stems " + ShellQuote((base_ / "pack" / "rskt" / "test.wav").string()),
         "(--stems) is a file, not a folder"},
        {"ReportOverTheModule", "--report " + ShellQuote(RUSKELT_PLUGIN_MODULE),
         "is the input \"" RUSKELT_PLUGIN_MODULE "\": refused to write over it"},
        {"ReportIntoThePack", "--report " + ShellQuote((base_ / "pack" / "rskt" / "r.html").string()),
         "refused to write into the pack"},
        {"ReportAudioWithoutReport", "--report-audio beside", "--report-audio needs --report"},
        {"StemsOverThePacksSounds", "--stems " + ShellQuote((base_ / "pack" / "rskt" / "411").string()),
         "refused to write into the pack"},
        {"ReportAudioUnknown", "--report " + ShellQuote((base_ / "r.html").string()) + " --report-audio nearby",
         "--report-audio: 'nearby' is not one of inline, beside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears a page left by an earlier case, so that the check at the end speaks for this case
        // alone. Removing a file that is not there is no error.
        fs::remove(base_ / "r.html");
        const Ran r = Render(c.args);
        EXPECT_EQ(r.exit, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(base_ / "r.html"));
    }
}

// The report's child processes (the frame-rate runs, the pack check) die
// with it: killed while they run, a report leaves none behind.
TEST_F(ReportCli, ChildProcessesDoNotOutliveAKilledReport) {
    // An hour of driving keeps the report's children busy long enough to be seen and killed in the
    // middle of their work.
    const fs::path drive = base_ / "hour.toml";
    rtest::WriteFile(drive,
                     "[vehicle]\nmodel_id = 411\nshift_up = [22, 38]\nacceleration = 20\nbraking = 45\n"
                     "top_speed = 100\n[[segment]]\nduration = 3600\nthrottle = 0.5\n");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // The strings must live until execl has read their pointers. The program is started
        // without a shell, so `pid` is the render itself and its children are the ones listed
        // below. If execl fails, _exit(127) ends the copy without running the test program's exit
        // handlers.
        const std::string out = (base_ / "hour.wav").string(), html = (base_ / "hour.html").string(),
                          pack = (base_ / "pack").string(), file = drive.string();
        ::execl(RUSKELT_SIM_EXE, RUSKELT_SIM_EXE, "render", file.c_str(), "--pack", pack.c_str(), "--out", out.c_str(),
                "--report", html.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Linux lists here the children started by the process's main thread, as ids separated by
    // spaces.
    const auto children = [pid] {
        std::vector<pid_t> list;
        std::istringstream in(
            rtest::ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
        for (pid_t c = 0; in >> c;) list.push_back(c);
        return list;
    };
    std::vector<pid_t> kids;
    // Polls until two children are seen, for at least ten seconds (2000 waits of 5 ms) before
    // giving up.
    for (int i = 0; i < 2000 && kids.size() < 2; ++i) {
        kids = children();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Checked only after the kill and the wait, so that a failure here does not leave the
    // hour-long render running.
    ASSERT_GE(kids.size(), 2u) << "the report's children were never seen";
    // The state letter follows the program name, which stands in brackets and may itself hold a
    // ")", hence the search from the end. In "812 (sim) Z 1" the last ")" is at 8 and the state at
    // 10. A zombie (Z) has already ended and counts as gone, as does an empty text.
    const auto alive = [](pid_t c) {
        const std::string stat = rtest::ReadFile("/proc/" + std::to_string(c) + "/stat");
        const std::size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    };
    // A second, where a child left alone would run on for several (an hour's
    // drive at another frame rate).
    for (pid_t c : kids) {
        bool gone = false;
        for (int i = 0; i < 200 && !gone; ++i) {
            gone = !alive(c);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(gone) << "child " << c << " outlived the report";
    }
}

// A long drive's page says before the render that it will be large, and
// names the way to a small one, which plays the WAV beside it.
TEST_F(ReportCli, ALargePageIsAnnouncedAndTheAudioCanStayBesideIt) {
    const fs::path drive = base_ / "long.toml";
    rtest::WriteFile(drive,
                     "[vehicle]\nmodel_id = 411\nshift_up = [22, 38]\nacceleration = 20\nbraking = 45\n"
                     "top_speed = 100\n[[segment]]\nduration = 240\nthrottle = 0.5\n");
    // Like Render, but for the long drive and always with a report. Both runs write the same
    // long.html, so the first page must be measured before the second run.
    const auto run = [&](const std::string& extra) {
        const fs::path err = base_ / "stderr.txt";
        const std::string cmd = ShellQuote(RUSKELT_SIM_EXE) + " render " + ShellQuote(drive.string()) + " --pack " +
                                ShellQuote((base_ / "pack").string()) + " --out " +
                                ShellQuote((base_ / "long.wav").string()) + " --report " +
                                ShellQuote((base_ / "long.html").string()) + " " + extra + " > /dev/null 2> " +
                                ShellQuote(err.string());
        // Braces evaluate their items from left to right, so the command has finished before its
        // error file is read.
        return Ran{rtest::Shell(cmd), rtest::ReadFile(err)};
    };
    const Ran inlined = run("");
    ASSERT_EQ(inlined.exit, 0) << inlined.err;
    const std::string about = "ruskelt-sim: warning: the report page will be about ";
    // rfind from position 0 can match only at the start. The warning must come first, since the
    // number is read right after this text.
    ASSERT_EQ(inlined.err.rfind(about, 0), 0u) << inlined.err;
    EXPECT_NE(inlined.err.find(" MiB, nearly all of it the audio held inside it; --report-audio beside makes a small "
                               "page that plays the WAV beside it\n"),
              std::string::npos)
        << inlined.err;
    // stod stops at the first character that is not part of the number: "12.3 MiB" gives 12.3,
    // times 1048576 is about 12.9 million bytes.
    const double said = std::stod(inlined.err.substr(about.size())) * (1 << 20);
    // The foretold size may be off by 5 percent: for 100 MiB, a page of 95 to 105 MiB passes.
    EXPECT_NEAR(static_cast<double>(fs::file_size(base_ / "long.html")), said, 0.05 * said) << "the size foretold";

    const Ran beside = run("--report-audio beside");
    ASSERT_EQ(beside.exit, 0) << beside.err;
    // A small page brings no size warning, nor anything else on standard error.
    EXPECT_EQ(beside.err, "");
    const std::string page = rtest::ReadFile(base_ / "long.html");
    EXPECT_LT(page.size(), 4u << 20);
    // The page names the WAV without a folder, as the two lie side by side.
    EXPECT_NE(page.find("\"audioFile\":\"long.wav\""), std::string::npos);
}

}  // namespace
