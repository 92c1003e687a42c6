// ruskelt-sim's command line as a newcomer meets it: what it says to a wrong
// word, a bad number or an option given twice, and exit codes that tell the
// truth when an output cannot be written.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

struct Ran {
    int exit = -1;
    std::string out;
    std::string err;
};

class CliWords : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("ruskelt_cli_words_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs ruskelt-sim; its standard output goes to `stdoutTo` (a file of the
    // test's own unless given, e.g. /dev/full).
    Ran Sim(const std::vector<std::string>& args, std::string stdoutTo = "") {
        std::string command = rtest::ShellQuote(RUSKELT_SIM_EXE);
        for (const std::string& a : args) command += " " + rtest::ShellQuote(a);
        const bool own = stdoutTo.empty();
        if (own) stdoutTo = (dir_ / "stdout").string();
        command +=
            " </dev/null >" + rtest::ShellQuote(stdoutTo) + " 2>" + rtest::ShellQuote((dir_ / "stderr").string());
        Ran r;
        r.exit = rtest::Shell(command);
        r.out = own ? rtest::ReadFile(stdoutTo) : "";
        r.err = rtest::ReadFile(dir_ / "stderr");
        return r;
    }

    fs::path dir_;
};

const std::string kCommands = "the commands are run, render, make-demo-pack, check, log";

TEST_F(CliWords, EachWrongWordSaysWhatItGotAndWhatExists) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string err;  // a part of stderr ("" when stderr must be empty)
        std::string out;  // a part of stdout
    };
    const std::string drive = std::string(RUSKELT_SOURCE_DIR) + "/examples/drives/demo.toml";
    const Case cases[] = {
        {{"help"}, 0, "", "Usage: ruskelt-sim [OPTIONS] SUBCOMMAND"},
        {{"help", "render"}, 0, "", "Usage: ruskelt-sim render [OPTIONS] drive"},
        {{"help", "rander"}, 2, "ruskelt-sim: no command 'rander'; " + kCommands, ""},
        {{"render", "--help"}, 0, "", "Usage: ruskelt-sim render [OPTIONS] drive"},
        {{"-v"}, 0, "", "ruskelt-sim "},
        {{"render", drive, "--pack", "p", "--out", "a.wav", "--fps", "abc"}, 2, "--fps: 'abc' is not a number", ""},
        {{"render", drive, "--pack", "p", "--out", "a.wav", "--fps", "5000"},
         2,
         "--fps: 5000 is out of range (1 to 1000)",
         ""},
        {{"render", drive, "--pack", "p", "--out", "a.wav", "--model", "4x1"}, 2, "--model: '4x1' is not a number", ""},
        {{"make-demo-pack", "p", "--model", "-3"}, 2, "--model: -3 is out of range (0 to 65535)", ""},
        {{"render", drive, "--pack", "p", "--out", "a.wav", "--out=b.wav"},
         2,
         "ruskelt-sim render: --out is given 2 times (a.wav, b.wav): give it once",
         ""},
        {{"log", "a.txt", "--html", "a.html", "--html", "b.html"},
         2,
         "ruskelt-sim log: --html is given 2 times (a.html, b.html): give it once",
         ""},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += " " + a;
        SCOPED_TRACE("ruskelt-sim" + name);
        const Ran r = Sim(c.args);
        EXPECT_EQ(r.exit, c.exit);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(RUSKELT_BINARY_DIR), std::string::npos) << "the binary's path shown: " << r.out;
    }
}

TEST_F(CliWords, AnOutputThatCannotBeWrittenOrWouldOverwriteAnInputExits2) {
    const fs::path log = dir_ / "Ruskelt_log.txt";
    const std::string logText = rtest::ReadFile(fs::path(RUSKELT_SOURCE_DIR) / "tests" / "golden" / "full.log");
    ASSERT_FALSE(logText.empty());
    rtest::WriteFile(log, logText);
    const std::string pack = std::string(RUSKELT_SOURCE_DIR) + "/examples/full-pack";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdoutTo;
        std::string err;
    };
    const Case cases[] = {
        {"check to a full disk",
         {"check", "--json", pack},
         "/dev/full",
         "ruskelt-sim: check: cannot write to the standard output: No space left on device"},
        {"log --json to a full disk",
         {"log", "--json", log.string()},
         "/dev/full",
         "ruskelt-sim: cannot write to the standard output: No space left on device"},
        {"log text to a full disk",
         {"log", log.string()},
         "/dev/full",
         "ruskelt-sim: cannot write to the standard output: No space left on device"},
        {"the page over the log",
         {"log", log.string(), "--html", log.string()},
         "",
         "ruskelt-sim: log refused: " + log.string() + " is the input " + log.string() + ": refused to write over it"},
        {"the page into no folder",
         {"log", log.string(), "--html", (dir_ / "none" / "log.html").string()},
         "",
         "ruskelt-sim: log refused: cannot write " + (dir_ / "none" / "log.html").string() +
             ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran r = Sim(c.args, c.stdoutTo);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.err, c.err + "\n");
        EXPECT_EQ(r.out, "") << "nothing printed before the refusal";
        EXPECT_EQ(rtest::ReadFile(log), logText) << "the log is as it was";
    }
}

}  // namespace
