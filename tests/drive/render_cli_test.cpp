// ruskelt-sim's make-demo-pack and render verbs as a user runs them: each run
// a process of its own, so that two runs are compared the way a user would
// compare them (same bytes), refusals come with a clear message and exit 2,
// and nothing but the result lines is printed when stderr is not a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

using rtest::ReadFile;
using rtest::ShellQuote;

// What one finished process left behind. exit stays -1 unless the process ended by itself, so a
// crash can't pass for an exit code of 0 or 2.
struct Ran {
    int exit = -1;
    std::string out;
    std::string err;
};

// The tests share one scratch folder for the whole suite, so what one test writes is still there
// for the next. Tests that look at a folder's content work in a subfolder of their own.
class RenderCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps two test processes running side by side apart. Ids get reused, so a
        // folder of the same name from an earlier process is cleared first.
        base_ = fs::path(::testing::TempDir()) / ("ruskelt-render-cli-test-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_);
    }
    static void TearDownTestSuite() { fs::remove_all(base_); }

    // Runs ruskelt-sim with the arguments (each one quoted), stdin empty.
    static Ran Sim(const std::vector<std::string>& args) {
        std::string cmd = ShellQuote(RUSKELT_SIM_EXE);
        for (const std::string& a : args) cmd += " " + ShellQuote(a);
        // Each call overwrites these two files, so the texts are read into the result before
        // returning, and two calls must not overlap.
        const fs::path out = base_ / "stdout.txt", err = base_ / "stderr.txt";
        // Sending both streams to files also means that stderr is no terminal, which the check for
        // the missing progress bar relies on.
        cmd += " </dev/null >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
        int status = std::system(cmd.c_str());
        Ran r;
        // std::system returns a wait status, not an exit code: an exit with 2 has to be unpacked
        // by WEXITSTATUS. A death by signal, or a failure to start the shell, gives -1.
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadFile(out);
        r.err = ReadFile(err);
        return r;
    }

    // Runs before each test. A fatal failure here skips the test body, so a binary without the
    // verbs gives this one explanation instead of a string of puzzling mismatches.
    void SetUp() override {
        Ran help = Sim({"--help"});
        ASSERT_TRUE(help.out.find("render") != std::string::npos &&
                    help.out.find("make-demo-pack") != std::string::npos)
            << "ruskelt-sim lacks the 'render' or 'make-demo-pack' verb: sim/cli/main.cpp must call "
               "simcli::AddRenderVerb and simcli::AddMakeDemoPackVerb (sim/cli/drive_verbs.h)\n"
            << help.out;
    }

    // Static because SetUpTestSuite and Sim, both static, use it without a test object.
    static fs::path base_;
};

fs::path RenderCli::base_;

// Built from the source folder, so the tests don't depend on the directory they are started from.
const fs::path kDemo = fs::path(RUSKELT_SOURCE_DIR) / "examples" / "drives" / "demo.toml";

// Renders twice with identical arguments and compares the WAV, the telemetry and the log. Channel
// handles in the log are left unmasked, since a fresh process is expected to log the same ones.
TEST_F(RenderCli, TwoRunsOfTheDemoGiveTheSameBytes) {
    Ran pack = Sim({"make-demo-pack", (base_ / "pack").string(), "--model", "411"});
    ASSERT_EQ(pack.exit, 0) << pack.err;
    EXPECT_NE(pack.out.find((base_ / "pack" / "rskt" / "411" / "engine.wav").string()), std::string::npos) << pack.out;
    EXPECT_NE(pack.out.find((base_ / "pack" / "rskt" / "test.wav").string()), std::string::npos) << pack.out;

    // The WAV, the telemetry and the log of the first run, in that order. They are kept in memory
    // because the second run writes to the same paths.
    std::string first[3];
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        // The path must be the same in both runs: the game folder follows from it and the log
        // names that folder, so another name would make the logs differ.
        const fs::path out = base_ / "demo.wav";
        Ran r = Sim({"render", kDemo.string(), "--pack", (base_ / "pack").string(), "--out", out.string(),
                     "--telemetry", (base_ / "demo.csv").string()});
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "") << "no progress bar when stderr is not a terminal";
        EXPECT_NE(r.out.find("wav: " + out.string()), std::string::npos) << r.out;
        // Without --game-dir the game folder lies beside the WAV and takes its name without the
        // extension: demo.wav gives demo-game.
        const fs::path log = base_ / "demo-game" / "Ruskelt_log.txt";
        EXPECT_NE(r.out.find("log: " + log.string()), std::string::npos) << r.out;
        // The log's time stamp is wall-clock time and would differ between runs. multiline lets ^
        // match at the start of each line; without it only the first line would lose its stamp.
        static const std::regex stamp(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4} : )",
                                      std::regex::multiline);
        std::string now[3] = {ReadFile(out), ReadFile(base_ / "demo.csv"),
                              std::regex_replace(ReadFile(log), stamp, "")};
        // The first run has nothing to be compared with, so it is only recorded.
        if (run == 0) {
            for (int i = 0; i < 3; ++i) first[i] = now[i];
            continue;
        }
        // A mismatch here with backfire rolls that differ in the logs means
        // the vehicle lay at another address in the second process.
        EXPECT_TRUE(now[0] == first[0]) << "WAV differs";
        // The two texts are compared with EXPECT_EQ, which prints the differing lines; the WAV
        // above is compared as a bool, which keeps binary data out of the test's output.
        EXPECT_EQ(now[1], first[1]) << "telemetry";
        EXPECT_EQ(now[2], first[2]) << "log";
    }
}

// A table of command lines that must be refused. Each must exit with 2, give its reason on stderr,
// print nothing on stdout and leave no WAV.
TEST_F(RenderCli, RefusalsSayWhyAndExit2) {
    fs::create_directories(base_ / "empty-pack");
    const fs::path bad = base_ / "bad.toml";
    // The faulty throttle stands on the ninth line of this text and in its first segment, hence
    // ":9:" and "segment[1]" in the expected message; adding a line above it shifts the number.
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // run reads it.
    std::ofstream(bad) << "[vehicle]\nmodel_id = 411\nshift_up = [20]\nacceleration = 1\nbraking = 1\ntop_speed = 1\n"
                          "[[segment]]\nduration = 1\nthrottle = 2\n";
    // A copy, because one case names the drive as its own telemetry output: if that were not
    // refused, the demo in the source tree would be overwritten.
    const fs::path good = base_ / "good.toml";
    rtest::WriteFile(good, ReadFile(kDemo));
    // message is a part of the expected stderr, not the whole of it.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"malformed drive",
         {"render", bad.string(), "--pack", base_.string(), "--out", (base_ / "x.wav").string()},
         "drive refused: " + bad.string() + ":9: 'segment[1].throttle' must be between 0 and 1"},
        {"missing drive",
         {"render", (base_ / "none.toml").string(), "--pack", base_.string(), "--out", (base_ / "x.wav").string()},
         "drive refused: the drive file \"" + (base_ / "none.toml").string() + "\" does not exist"},
        // Neither may block nor be read without end.
        {"drive is a FIFO",
         {"render", (base_ / "fifo.toml").string(), "--pack", base_.string(), "--out", (base_ / "x.wav").string()},
         "drive refused: the drive file \"" + (base_ / "fifo.toml").string() + "\" is a FIFO, not a regular file"},
        {"drive is /dev/zero",
         {"render", "/dev/zero", "--pack", base_.string(), "--out", (base_ / "x.wav").string()},
         "drive refused: the drive file \"/dev/zero\" is a device, not a regular file"},
        {"drive too large",
         {"render", (base_ / "huge.toml").string(), "--pack", base_.string(), "--out", (base_ / "x.wav").string()},
         "huge.toml\" is larger than 1 MiB (it holds 1048577 bytes)"},
        {"missing pack",
         {"render", kDemo.string(), "--pack", (base_ / "nopack").string(), "--out", (base_ / "x.wav").string()},
         "render refused: the pack folder \"" + (base_ / "nopack").string() + "\" (--pack) does not exist"},
        {"pack without rskt",
         {"render", kDemo.string(), "--pack", (base_ / "empty-pack").string(), "--out", (base_ / "x.wav").string()},
         "has no \"rskt\" folder"},
        {"pack is the rskt folder itself",
         {"render", kDemo.string(), "--pack", (base_ / "rskt").string() + "/", "--out", (base_ / "x.wav").string()},
         "the pack folder \"" + (base_ / "rskt").string() +
             "\" (--pack) is itself a sound root (it holds the model folders): "
             "give the folder that holds it, \"" +
             base_.string() + "\""},
        {"pack with RSKT",
         {"render", kDemo.string(), "--pack", (base_ / "upper").string(), "--out", (base_ / "x.wav").string()},
         "has no \"rskt\" folder but \"RSKT\": the plugin looks for \"rskt\" in lower case"},
        {"telemetry over the drive",
         {"render", good.string(), "--pack", base_.string(), "--out", (base_ / "x.wav").string(), "--telemetry",
          good.string()},
         "render refused: the telemetry \"" + good.string() + "\" (--telemetry) is the input \"" + good.string() +
             "\": refused to write over it"},
        {"plot into the pack",
         {"render", kDemo.string(), "--pack", base_.string(), "--out", (base_ / "x.wav").string(), "--plot",
          (base_ / "rskt" / "411" / "engine.wav").string()},
         "render refused: the plot \"" + (base_ / "rskt" / "411" / "engine.wav").string() +
             "\" (--plot) would lie in the pack's \"" + (base_ / "rskt").string() +
             "\": refused to write into the pack"},
        {"a FIFO in the pack",
         {"render", kDemo.string(), "--pack", (base_ / "fifo-pack").string(), "--out", (base_ / "x.wav").string(),
          "--game-dir", (base_ / "x-game").string()},
         "render refused: the pack's \"rskt/411/idle.wav\" is a FIFO, not a regular file"},
        {"unwritable output",
         {"render", kDemo.string(), "--pack", base_.string(), "--out", (base_ / "no" / "x.wav").string()},
         "cannot write the WAV"},
        {"output not named .wav",
         {"render", kDemo.string(), "--pack", base_.string(), "--out", (base_ / "x.wa").string()},
         "ruskelt-sim render: --out: \"" + (base_ / "x.wa").string() + "\" does not end in .wav"},
        {"unknown option",
         {"render", kDemo.string(), "--pack", base_.string(), "--out", (base_ / "x.wav").string(), "--loud"},
         "ruskelt-sim render: unknown option --loud"},
        {"missing option", {"render", kDemo.string(), "--out", (base_ / "x.wav").string()}, "--pack is required"},
    };
    // The table above holds only paths; what they name is created here, before the first run. This
    // folder also makes base_ itself pass as a pack, so that cases using it are refused for the
    // reason they test and not for a lacking pack.
    fs::create_directories(base_ / "rskt");
    fs::create_directories(base_ / "upper" / "RSKT" / "411");
    // mkfifo fails if the name is taken, while removing a missing file is no error.
    fs::remove(base_ / "fifo.toml");
    fs::create_directories(base_ / "fifo-pack" / "rskt" / "411");
    fs::remove(base_ / "fifo-pack" / "rskt" / "411" / "idle.wav");
    // Asserted, because without the FIFO the case would no longer test what its name says.
    ASSERT_EQ(::mkfifo((base_ / "fifo-pack" / "rskt" / "411" / "idle.wav").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((base_ / "fifo.toml").c_str(), 0600), 0);
    // 1 << 20 is 1048576 bytes, exactly 1 MiB; one more gives the 1048577 in the message. Filled
    // with '#', the file is a single TOML comment, so its size is the one thing to object to.
    std::ofstream(base_ / "huge.toml") << std::string((1 << 20) + 1, '#');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ran r = Sim(c.args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // x.wav is not removed between cases, so one case that wrongly writes it makes the later
        // ones fail too: look at the first failure.
        EXPECT_FALSE(fs::exists(base_ / "x.wav"));
        // x-game is the default game folder for x.wav. The excepted case names it with --game-dir
        // and is not held to leaving none behind. The std::string makes this a comparison of text
        // and not of pointers.
        if (c.name != std::string("a FIFO in the pack")) {
            EXPECT_FALSE(fs::exists(base_ / "x-game"));
        }
        // Cleared so that a folder left by one case is not blamed on the next.
        fs::remove_all(base_ / "x-game");
    }
    // Zero lies just below the accepted range of 1 to 1000 frames per second.
    Ran fps =
        Sim({"render", kDemo.string(), "--pack", base_.string(), "--out", (base_ / "x.wav").string(), "--fps", "0"});
    EXPECT_EQ(fps.exit, 2);
    EXPECT_FALSE(fs::exists(base_ / "x-game"));
}

// Renders with the same --out at once: each has a game folder of its own,
// the WAV is one render's whole output, and no temporary file is left.
TEST_F(RenderCli, RendersAtOnceEachHaveTheirOwnGameFolderAndAWholeWav) {
    // Made again here so that the test also passes when run by itself; it must succeed as well
    // where an earlier test has already made the pack.
    ASSERT_EQ(Sim({"make-demo-pack", (base_ / "pack").string(), "--model", "411"}).exit, 0);
    // A folder of its own, so that the scan for leftover files below sees nothing from other
    // tests.
    const fs::path dir = base_ / "at-once";
    fs::create_directories(dir);
    const fs::path out = dir / "demo.wav";
    Ran alone = Sim({"render", kDemo.string(), "--pack", (base_ / "pack").string(), "--out", out.string()});
    ASSERT_EQ(alone.exit, 0) << alone.err;
    // Read now, because the renders below write to the same path. It is the reference for every
    // later check of the WAV in this test.
    const std::string expected = ReadFile(out);

    std::string cmd;
    for (int i = 0; i < 4; ++i) {
        cmd += ShellQuote(RUSKELT_SIM_EXE) + " render " + ShellQuote(kDemo.string()) + " --pack " +
               ShellQuote((base_ / "pack").string()) + " --out " + ShellQuote(out.string()) + " --report " +
               ShellQuote((dir / ("page" + std::to_string(i) + ".html")).string()) + " >" +
               ShellQuote((dir / ("out" + std::to_string(i))).string()) + " 2>&1; echo $? >" +
               ShellQuote((dir / ("rc" + std::to_string(i))).string()) + " &\n";
    }
    ASSERT_EQ(rtest::Shell(cmd + "wait"), 0);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("render " + std::to_string(i));
        // echo ends the exit code with a newline, so success reads "0\n". The other file holds
        // both output streams and is shown as the reason on failure.
        EXPECT_EQ(ReadFile(dir / ("rc" + std::to_string(i))), "0\n") << ReadFile(dir / ("out" + std::to_string(i)));
        const std::string page = ReadFile(dir / ("page" + std::to_string(i) + ".html"));
        EXPECT_NE(page.rfind("</html>"), std::string::npos) << "a whole page";
    }
    EXPECT_TRUE(ReadFile(out) == expected) << "the WAV is one whole render";
    // Looks at the entries of this folder alone, without going down into the game folders.
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_NE(e.path().extension().string(), ".part") << e.path();
    }
    // While another render holds the default game folder, a render takes
    // the next one.
    {
        // The folder exists since the first render. flock ties the lock to this opening of it, so
        // a process that opens the folder anew is kept out even though it inherits this
        // descriptor. The lock lasts until the close after the run.
        const int fd = ::open((dir / "demo-game").c_str(), O_RDONLY | O_DIRECTORY);
        // Covers a failed open as well, since flock on -1 fails.
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        Ran beside = Sim({"render", kDemo.string(), "--pack", (base_ / "pack").string(), "--out", out.string()});
        ::close(fd);
        EXPECT_EQ(beside.exit, 0) << beside.err;
        EXPECT_NE(beside.out.find("log: " + (dir / "demo-game-2" / "Ruskelt_log.txt").string()), std::string::npos)
            << beside.out;
        // The other game folder must not change the sound.
        EXPECT_TRUE(ReadFile(out) == expected);
    }
    // A folder given by name and held by another render is refused.
    Ran held = Sim({"render", kDemo.string(), "--pack", (base_ / "pack").string(), "--out", out.string(), "--game-dir",
                    (dir / "held").string()});
    // This run has to succeed first: it creates the folder that is then locked.
    ASSERT_EQ(held.exit, 0) << held.err;
    const int fd = ::open((dir / "held").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    Ran busy = Sim({"render", kDemo.string(), "--pack", (base_ / "pack").string(), "--out", out.string(), "--game-dir",
                    (dir / "held").string()});
    ::close(fd);
    EXPECT_EQ(busy.exit, 2);
    // The whole of stderr is compared. Unlike with the default folder, there is no move to a "-2"
    // name here, since the user asked for this very folder.
    EXPECT_EQ(busy.err, "ruskelt-sim: render refused: the game folder \"" + (dir / "held").string() +
                            "\" is in use by another render; give another --game-dir, or wait for that one\n");
    EXPECT_TRUE(ReadFile(out) == expected);
}

// A disk that takes no more (a file size limit stands in for it): exit 2
// with the reason, and the WAV of the render before is as it was.
TEST_F(RenderCli, AFullDiskFailsTheRenderWithTheReasonAndKeepsTheOldWav) {
    ASSERT_EQ(Sim({"make-demo-pack", (base_ / "pack").string(), "--model", "411"}).exit, 0);
    const fs::path out = base_ / "full" / "demo.wav";
    fs::create_directories(out.parent_path());
    // Any recognisable text will do, as it is only compared afterwards and never read as a WAV.
    rtest::WriteFile(out, "the older render");
    // Writing past the limit raises SIGXFSZ, which would kill the renderer; ignored, a setting
    // that survives exec, it lets the write fail with an error instead. In POSIX units of 512
    // bytes the limit is 12000 * 512 = 6144000 bytes, less than the demo's 29 seconds of stereo
    // float samples need. exec puts the renderer in the shell's place, so the status checked is
    // its own.
    const std::string cmd = "trap '' XFSZ; ulimit -f 12000; exec " + ShellQuote(RUSKELT_SIM_EXE) + " render " +
                            ShellQuote(kDemo.string()) + " --pack " + ShellQuote((base_ / "pack").string()) +
                            " --out " + ShellQuote(out.string()) + " >/dev/null 2>" +
                            ShellQuote((base_ / "full" / "err").string());
    EXPECT_EQ(rtest::Shell(cmd), 2);
    const std::string err = ReadFile(base_ / "full" / "err");
    // rfind with position 0 can match only at the start, so this tests for a prefix. The wording
    // is "failed", not "refused", though the exit code is the same.
    EXPECT_EQ(err.rfind("ruskelt-sim: render failed: cannot write \"" + out.string() + "\": ", 0), 0u) << err;
    // The system's own text for EFBIG.
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(out), "the older render");
    // The failed render must also clean up its partly written file.
    for (const auto& e : fs::directory_iterator(out.parent_path())) {
        EXPECT_NE(e.path().extension().string(), ".part") << e.path();
    }
}

// A drive whose model the pack lacks is still rendered, with a warning; --model replaces the
// drive's model and the warning goes away.
TEST_F(RenderCli, TheModelDrivenAndThePacksModelsAreNamedAndModelPicksAnother) {
    ASSERT_EQ(Sim({"make-demo-pack", (base_ / "pack560").string(), "--model", "560"}).exit, 0);
    // An empty folder is enough for 562 to be listed among the pack's models.
    fs::create_directories(base_ / "pack560" / "rskt" / "562");
    const std::vector<std::string> render = {
        "render", kDemo.string(), "--pack", (base_ / "pack560").string(), "--out", (base_ / "m.wav").string()};
    Ran lacking = Sim(render);
    ASSERT_EQ(lacking.exit, 0) << lacking.err;
    EXPECT_NE(lacking.out.find("models: the drive drives model 411; the pack has 560 and 562\n"), std::string::npos)
        << lacking.out;
    // Compared whole, so any further line on stderr would fail the test.
    EXPECT_EQ(lacking.err,
              "ruskelt-sim: warning: the drive drives model 411; the pack has 560 and 562: model 411 "
              "plays no sound of its own in this render (give --model 560 to drive one the pack has)\n");

    std::vector<std::string> other = render;
    // The output path stays the same and the second run overwrites the first WAV; that does no
    // harm, because the levels compared below come from the printed result lines.
    other.insert(other.end(), {"--model", "560"});
    Ran driven = Sim(other);
    ASSERT_EQ(driven.exit, 0) << driven.err;
    EXPECT_EQ(driven.err, "");
    EXPECT_NE(driven.out.find("models: the drive drives model 560; the pack has 560 and 562\n"), std::string::npos)
        << driven.out;
    // The engine sounds: far louder than the test sound alone.
    auto peak = [](const std::string& out) { return std::stod(out.substr(out.find("peak: ") + 6)); };
    EXPECT_GT(peak(driven.out), 2 * peak(lacking.out));
}

}  // namespace
