// `render --report/--stems/--compare` as a user runs them: the stems add up
// to the rendered WAV, the page refers to nothing outside itself, and misuse
// is refused before anything runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "drive/wav_file.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

using rtest::ShellQuote;

// The outcome of one command line. The exit code stays -1 unless the process ended by itself, so a
// crash can match neither the 0 nor the 2 that the tests expect.
struct Ran {
    int exit = -1;
    std::string err;
};

class ReportCli : public ::testing::Test {
protected:
    // Runs once for the whole suite, since making the pack is shared work. The process id in the
    // folder name keeps test processes running side by side out of each other's files.
    static void SetUpTestSuite() {
        base_ = fs::path(::testing::TempDir()) / ("ruskelt-report-cli-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_);
        ASSERT_EQ(std::system((ShellQuote(RUSKELT_SIM_EXE) + " make-demo-pack " + ShellQuote((base_ / "pack").string()) +
                               " > /dev/null").c_str()),
                  0);
    }
    static void TearDownTestSuite() { fs::remove_all(base_); }

    // Runs the program through the shell and waits for it. Calls share demo.wav and stderr.txt, so
    // a test must read what it needs before it renders again. The extra text goes in unquoted,
    // which lets it hold several options; paths within it must be quoted by the caller.
    static Ran Render(const std::string& extra) {
        const fs::path err = base_ / "stderr.txt";
        const std::string cmd = ShellQuote(RUSKELT_SIM_EXE) + " render " +
                                ShellQuote(std::string(RUSKELT_SOURCE_DIR) + "/examples/drives/demo.toml") + " --pack " +
                                ShellQuote((base_ / "pack").string()) + " --out " +
                                ShellQuote((base_ / "demo.wav").string()) + " " + extra + " > /dev/null 2> " +
                                ShellQuote(err.string());
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code: on Linux an exit code of 2 arrives
        // as 512, hence the macros.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, rtest::ReadFile(err)};
    }

    static fs::path base_;
};

fs::path ReportCli::base_;

TEST_F(ReportCli, StemsAddUpToTheRenderAndEachHoldsItsLayer) {
    const fs::path stems = base_ / "stems";
    ASSERT_EQ(Render("--stems " + ShellQuote(stems.string())).exit, 0);
    const simdrive::WavData mix = simdrive::ReadWav(base_ / "demo.wav");
    // Summed in double, so that adding five float stems brings in no rounding that would eat into
    // the tolerance below.
    std::vector<double> sum(mix.samples.size(), 0.0);
    struct Layer {
        const char* name;
        double minRms;  // the demo drive plays every layer
    };
    // The floors catch what the sum cannot: a layer that landed in another layer's stem would
    // leave its own file silent while the total still matched.
    const Layer layers[] = {{"idle", 1e-3}, {"engine", 1e-2}, {"wind", 1e-3}, {"one-shots", 1e-3}, {"other", 1e-4}};
    for (const Layer& l : layers) {
        SCOPED_TRACE(l.name);
        const simdrive::WavData stem = simdrive::ReadWav(stems / (std::string(l.name) + ".wav"));
        ASSERT_EQ(stem.channels, 2);
        ASSERT_EQ(stem.sampleRate, 48000);
        // Must hold before the loop, which uses one index for both the stem and the sum.
        ASSERT_EQ(stem.samples.size(), mix.samples.size());
        double energy = 0.0;
        for (std::size_t i = 0; i < stem.samples.size(); ++i) {
            sum[i] += stem.samples[i];
            energy += static_cast<double>(stem.samples[i]) * stem.samples[i];
        }
        // The RMS is taken over the interleaved samples of both channels together. A floor of 1e-2
        // is about -40 dB of full scale.
        EXPECT_GT(std::sqrt(energy / static_cast<double>(stem.samples.size())), l.minRms);
    }
    // The tolerance is under one 16-bit step (1/32768, about 3e-5). ASSERT stops at the first bad
    // sample instead of reporting thousands.
    for (std::size_t i = 0; i < sum.size(); ++i) ASSERT_NEAR(sum[i], mix.samples[i], 1e-5) << "sample " << i;
}

TEST_F(ReportCli, PageRefersToNothingOutsideItself) {
    const fs::path html = base_ / "page.html";
    ASSERT_EQ(Render("--report " + ShellQuote(html.string())).exit, 0);
    const std::string page = rtest::ReadFile(html);
    // Without this an empty page would pass the absence checks that follow.
    ASSERT_GT(page.size(), 100000u);
    // A plain text search over the whole page, so these strings may not turn up in its scripts or
    // quoted logs either.
    for (const char* outside : {"src=", "href=", "<link", "@import", "url(", "http://", "https://"}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    EXPECT_NE(page.find("id=\"audio-0\""), std::string::npos);
    // The plugin's log is Windows-1252 (the demo pack has no fmod.txd, so it
    // says "texture n\xE3o encontrada"); the page holds it as UTF-8.
    EXPECT_NE(page.find("texture n\xC3\xA3o encontrada"), std::string::npos);
    // The UTF-8 form has the bytes C3 A3 before the "o", so it cannot match this single E3.
    EXPECT_EQ(page.find("texture n\xE3o"), std::string::npos);
}

TEST_F(ReportCli, ACompareReportIsTheSameEveryRunButForTheLogsTimeStamps) {
    // Pack B's run has a game folder of its own beside the render's, kept, so
    // that its log (which names that folder) reads the same every run.
    const auto page = [&](const char* name) {
        const fs::path html = base_ / name;
        const Ran r = Render("--report " + ShellQuote(html.string()) + " --compare " + ShellQuote((base_ / "pack").string()));
        // EXPECT, because gtest's ASSERT macros return void and cannot be used in a lambda that
        // returns a string.
        EXPECT_EQ(r.exit, 0) << r.err;
        // Matches weekday, month, day (padded with a space or a digit), time and year up to the "
        // : ", and the whole stamp becomes "T : ".
        static const std::regex stamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} : ");
        return std::regex_replace(rtest::ReadFile(html), stamp, "T : ");
    };
    const std::string first = page("first.html");
    const std::string second = page("second.html");
    // Two empty pages would be equal too.
    ASSERT_GT(first.size(), 100000u);
    // EXPECT_TRUE on the comparison keeps gtest from printing both pages in full; the message
    // gives the offset of the first difference instead.
    EXPECT_TRUE(first == second) << "the two pages differ from byte "
                                 << std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first - first.begin();
    EXPECT_TRUE(fs::exists(base_ / "demo-game-B" / "Ruskelt_log.txt"));
}

TEST_F(ReportCli, MisuseIsRefusedBeforeAnythingRuns) {
    fs::create_directories(base_ / "not-a-pack");
    // The compare run's folder is the game folder's name plus "-B", so passing "taken" as
    // --game-dir leads to this one, which already holds a foreign file.
    fs::create_directories(base_ / "taken-B");
    std::ofstream(base_ / "taken-B" / "notes.txt") << "not a render's\n";
    struct Case {
        const char* name;
        std::string args;
        const char* message;
    };
    // Render itself passes demo.wav as --out, which is why naming that file as the report
    // collides.
    const Case cases[] = {
        {"CompareWithoutReport", "--compare " + ShellQuote((base_ / "pack").string()), "--compare needs --report"},
        {"CompareWithNoRskt", "--report " + ShellQuote((base_ / "r.html").string()) + " --compare " +
                                  ShellQuote((base_ / "not-a-pack").string()),
         "has no \"rskt\" folder"},
        {"CompareGameFolderTaken", "--game-dir " + ShellQuote((base_ / "taken").string()) + " --report " +
                                       ShellQuote((base_ / "r.html").string()) + " --compare " +
                                       ShellQuote((base_ / "pack").string()),
         "was not made by a render"},
        {"ReportInAMissingFolder", "--report " + ShellQuote((base_ / "nowhere" / "r.html").string()), "no folder"},
        {"ReportIsTheWav", "--report " + ShellQuote((base_ / "demo.wav").string()), "would be the same file"},
        {"StemsIsAFile", "--stems " + ShellQuote((base_ / "pack" / "rskt" / "test.wav").string()), "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A page left by an earlier case would otherwise fail the last check here.
        fs::remove(base_ / "r.html");
        const Ran r = Render(c.args);
        EXPECT_EQ(r.exit, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(base_ / "r.html"));
    }
}

}  // namespace
