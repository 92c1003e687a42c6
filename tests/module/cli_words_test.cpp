// ruskelt-sim's command line as a newcomer meets it: what it says to a wrong
// word, a bad number or an option given twice, the same words from every
// verb for the same mistake, and exit codes that tell the truth when an
// output cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

// Runs the real ruskelt-sim program through a shell and judges it from outside, by exit code,
// standard output and standard error. Each test builds a table of cases, passes every row's
// arguments to Sim, and compares the Ran it returns with the expected words. The files the cases
// name live mostly in dir_, a folder made anew for each test, and rows of one table share it, so a
// row that wrote something could change what later rows see.
struct Ran {
    // Starts at a value no case expects, so a result that was not filled in cannot pass for a
    // success or a refusal.
    int exit = -1;
    // Stays empty when the caller sent standard output elsewhere.
    std::string out;
    std::string err;
};

// Gives each test an empty folder of its own and a way to run the program with its output caught
// in that folder. Only the paths are shared state, so runs within a test must follow one another.
class CliWords : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = fs::path(::testing::TempDir()) / ("ruskelt_cli_words_" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left behind if it ended before
        // its TearDown.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Removes the FIFO and the dangling link as entries; links are not followed, so nothing
    // outside the folder is touched.
    void TearDown() override { fs::remove_all(dir_); }

    // Runs ruskelt-sim; its standard output goes to `stdoutTo` (a file of the
    // test's own unless given, e.g. /dev/full).
    Ran Sim(const std::vector<std::string>& args, std::string stdoutTo = "") {
        std::string command = rtest::ShellQuote(RUSKELT_SIM_EXE);
        // Each argument is quoted on its own, so spaces or shell characters in a path reach the
        // program unchanged and as one word.
        for (const std::string& a : args) command += " " + rtest::ShellQuote(a);
        // Has to be settled before the next line fills in the default path, after which stdoutTo
        // is no longer empty.
        const bool own = stdoutTo.empty();
        if (own) stdoutTo = (dir_ / "stdout").string();
        // Input from /dev/null means a program that reads it sees end of file at once instead of
        // waiting for a terminal. The > redirections empty both files first, so no text from the
        // previous run remains.
        command +=
            " </dev/null >" + rtest::ShellQuote(stdoutTo) + " 2>" + rtest::ShellQuote((dir_ / "stderr").string());
        Ran r;
        r.exit = rtest::Shell(command);
        // A target chosen by the caller is not read back: /dev/full, for one, yields zero bytes
        // without end when read.
        r.out = own ? rtest::ReadFile(stdoutTo) : "";
        // Standard error goes to the test's own file in either case, so the message can be checked
        // even when standard output cannot be written.
        r.err = rtest::ReadFile(dir_ / "stderr");
        return r;
    }

    // Root of everything the tests write themselves; it is valid from SetUp to TearDown.
    fs::path dir_;
};

// Looked for as a part of standard error, so anything the program prints after "log" is not
// compared.
const std::string kCommands = "the commands are run, render, make-demo-pack, check, log";

// Each refusal class in one wording, whichever verb meets it: the thing named
// with its path quoted (and the option that gave it), then what is wrong.
TEST_F(CliWords, EveryVerbWordsEachRefusalAlike) {
    const fs::path d = dir_;
    // The full path of a name in the test folder, as it is passed on the command line.
    auto at = [&](const std::string& name) { return (d / name).string(); };
    // The same path in double quotes, the form in which a refusal names it. Using the one name for
    // both argument and expected text keeps the two in step.
    auto q = [&](const std::string& name) { return "\"" + at(name) + "\""; };
    fs::create_directories(d / "folder");
    // A folder whose name ends in .wav gets past the check on the --out ending, so the run reaches
    // the refusal for being a folder.
    fs::create_directories(d / "folder.wav");
    // A pack with an empty model folder exists, so rows that use it are refused for their own
    // mistake and not for a missing pack.
    fs::create_directories(d / "pack" / "rskt" / "411");
    rtest::WriteFile(d / "file", "not a folder");
    rtest::WriteFile(d / "s.toml", "[[steps]]\nevent = \"startup\"\n");
    // The value begins at the eighth character of the first line, which is why the expected
    // message carries :1:8. The relative name is resolved against the folder of the scenario file.
    rtest::WriteFile(d / "nopack.toml", "pack = \"nopack\"\n");
    // A copy, because one row names this file as an output too; should the refusal fail, the
    // example in the source tree stays whole. The log and the image below are copied for the same
    // reason.
    rtest::WriteFile(d / "drive.toml",
                     rtest::ReadFile(fs::path(RUSKELT_SOURCE_DIR) / "examples" / "drives" / "demo.toml"));
    rtest::WriteFile(d / "log.txt", rtest::ReadFile(fs::path(RUSKELT_SOURCE_DIR) / "tests" / "golden" / "full.log"));
    rtest::WriteFile(d / "logo.png",
                     rtest::ReadFile(fs::path(RUSKELT_SOURCE_DIR) / "examples" / "placeholder-logo.png"));
    // Opening a FIFO for reading waits until someone writes, so a program that opened it before
    // looking at its type would hang here. It is readable by its owner, which rules out missing
    // permission as the cause of the refusal.
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    // The link's target is not created, so the link exists as an entry while no folder can be
    // reached through it.
    fs::create_symlink(d / "nowhere", d / "dangling");

    // This and the next three are complete command lines; a row adds its one mistake to them. Rows
    // that need a different input or leave an option out spell the whole line themselves.
    const std::vector<std::string> run = {"run", at("s.toml"), "--game-dir", at("g")};
    const std::vector<std::string> render = {"render", at("drive.toml"), "--pack", at("pack"), "--out", at("o.wav")};
    const std::vector<std::string> log = {"log", at("log.txt")};
    const std::vector<std::string> txd = {"make-txd", at("logo.png"), "--out", at("o.txd")};
    // Takes the base by value, so adding to it leaves the shared command line as it was for the
    // next row.
    auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // The wording for mistakes in the command line itself: the verb comes before the colon and a
    // second line points to the help. Refusals about files have the form "ruskelt-sim: VERB
    // refused: ..." and no such second line.
    auto usage = [](const std::string& verb, const std::string& words) {
        return "ruskelt-sim " + verb + ": " + words + "\nRun 'ruskelt-sim " + verb + " --help' for more.\n";
    };
    struct Case {
        std::string name;  // verb: class
        // The words after the program's name; Sim puts the executable in front.
        std::vector<std::string> args;
        std::string err;  // the whole of stderr
    };
    // Grouped by the kind of mistake, with the same kind tried on several verbs. For a trace at
    // none/t.jsonl the message names both the file and its folder none, which must not be created
    // on the way. In the last row the link stops the folder from being made, so the verb says
    // "failed" with the system's reason instead of "refused"; the exit code is still 2.
    const Case cases[] = {
        // An input that is not there.
        {"run: missing scenario",
         {"run", at("none.toml"), "--game-dir", at("g")},
         "ruskelt-sim: scenario refused: the scenario file " + q("none.toml") + " does not exist\n"},
        {"run: missing plugin", with(run, {"--plugin", at("none.so")}),
         "ruskelt-sim: run refused: the plugin module " + q("none.so") + " (--plugin) does not exist\n"},
        {"run: missing pack folder",
         {"run", at("nopack.toml"), "--game-dir", at("g")},
         "ruskelt-sim: scenario refused: " + at("nopack.toml") + ":1:8: the pack folder " + q("nopack") +
             " does not exist\n"},
        {"render: missing drive",
         {"render", at("none.toml"), "--pack", at("pack"), "--out", at("o.wav")},
         "ruskelt-sim: drive refused: the drive file " + q("none.toml") + " does not exist\n"},
        {"render: missing pack folder",
         {"render", at("drive.toml"), "--pack", at("none"), "--out", at("o.wav")},
         "ruskelt-sim: render refused: the pack folder " + q("none") + " (--pack) does not exist\n"},
        {"render: missing plugin", with(render, {"--plugin", at("none.so")}),
         "ruskelt-sim: render refused: the plugin module " + q("none.so") + " (--plugin) does not exist\n"},
        {"render: missing pack to compare", with(render, {"--report", at("r.html"), "--compare", at("none")}),
         "ruskelt-sim: render refused: the pack to compare with " + q("none") + " (--compare) does not exist\n"},
        {"check: missing pack folder",
         {"check", at("none")},
         "ruskelt-sim: check refused: the pack folder " + q("none") +
             " does not exist (give the folder that holds rskt/)\n"},
        {"log: missing log",
         {"log", at("none.txt")},
         "ruskelt-sim: log refused: the log " + q("none.txt") + " does not exist\n"},
        {"make-txd: missing image",
         {"make-txd", at("none.png"), "--out", at("o.txd")},
         "ruskelt-sim: make-txd refused: the image " + q("none.png") + " does not exist\n"},
        // A folder where a file is wanted, and the reverse.
        {"run: scenario is a folder",
         {"run", at("folder"), "--game-dir", at("g")},
         "ruskelt-sim: scenario refused: the scenario file " + q("folder") + " is a folder, not a regular file\n"},
        {"run: plugin is a folder", with(run, {"--plugin", at("folder")}),
         "ruskelt-sim: run refused: the plugin module " + q("folder") +
             " (--plugin) is a folder, not a regular file\n"},
        {"run: game folder is a file",
         {"run", at("s.toml"), "--game-dir", at("file")},
         "ruskelt-sim: run refused: the game folder " + q("file") + " (--game-dir) is a file, not a folder\n"},
        {"render: drive is a folder",
         {"render", at("folder"), "--pack", at("pack"), "--out", at("o.wav")},
         "ruskelt-sim: drive refused: the drive file " + q("folder") + " is a folder, not a regular file\n"},
        {"render: pack folder is a file",
         {"render", at("drive.toml"), "--pack", at("file"), "--out", at("o.wav")},
         "ruskelt-sim: render refused: the pack folder " + q("file") + " (--pack) is a file, not a folder\n"},
        {"render: game folder is a file", with(render, {"--game-dir", at("file")}),
         "ruskelt-sim: render refused: the game folder " + q("file") + " is a file, not a folder\n"},
        {"render: stems folder is a file", with(render, {"--stems", at("file")}),
         "ruskelt-sim: render refused: the stems folder " + q("file") + " (--stems) is a file, not a folder\n"},
        {"check: pack folder is a file",
         {"check", at("file")},
         "ruskelt-sim: check refused: the pack folder " + q("file") +
             " is a file, not a folder (give the folder that holds rskt/)\n"},
        {"log: log is a folder",
         {"log", at("folder")},
         "ruskelt-sim: log refused: the log " + q("folder") + " is a folder, not a regular file\n"},
        {"make-txd: image is a folder",
         {"make-txd", at("folder"), "--out", at("o.txd")},
         "ruskelt-sim: make-txd refused: the image " + q("folder") + " is a folder, not a regular file\n"},
        {"make-demo-pack: pack folder is a file",
         {"make-demo-pack", at("file")},
         "ruskelt-sim: make-demo-pack refused: the pack folder " + q("file") + " is a file, not a folder\n"},
        // A FIFO or a device: refused unread.
        {"run: scenario is a FIFO",
         {"run", at("fifo"), "--game-dir", at("g")},
         "ruskelt-sim: scenario refused: the scenario file " + q("fifo") + " is a FIFO, not a regular file\n"},
        {"render: drive is /dev/zero",
         {"render", "/dev/zero", "--pack", at("pack"), "--out", at("o.wav")},
         "ruskelt-sim: drive refused: the drive file \"/dev/zero\" is a device, not a regular file\n"},
        {"log: log is a FIFO",
         {"log", at("fifo")},
         "ruskelt-sim: log refused: the log " + q("fifo") + " is a FIFO, not a regular file\n"},
        {"make-txd: image is /dev/zero",
         {"make-txd", "/dev/zero", "--out", at("o.txd")},
         "ruskelt-sim: make-txd refused: the image \"/dev/zero\" is a device, not a regular file\n"},
        // An output whose folder is missing, or that is a folder.
        {"run: trace into no folder", with(run, {"--trace", at("none/t.jsonl")}),
         "ruskelt-sim: run refused: cannot write the trace " + q("none/t.jsonl") + " (--trace): its folder " +
             q("none") + " does not exist\n"},
        {"render: WAV into no folder",
         {"render", at("drive.toml"), "--pack", at("pack"), "--out", at("none/o.wav")},
         "ruskelt-sim: render refused: cannot write the WAV " + q("none/o.wav") + " (--out): its folder " + q("none") +
             " does not exist\n"},
        {"render: plot into no folder", with(render, {"--plot", at("none/p.svg")}),
         "ruskelt-sim: render refused: cannot write the plot " + q("none/p.svg") + " (--plot): its folder " +
             q("none") + " does not exist\n"},
        {"render: report into no folder", with(render, {"--report", at("none/r.html")}),
         "ruskelt-sim: render refused: cannot write the report " + q("none/r.html") + " (--report): its folder " +
             q("none") + " does not exist\n"},
        {"render: stems into no folder", with(render, {"--stems", at("none/s")}),
         "ruskelt-sim: render refused: cannot make the stems folder " + q("none/s") + " (--stems): its folder " +
             q("none") + " does not exist\n"},
        {"log: page into no folder", with(log, {"--html", at("none/l.html")}),
         "ruskelt-sim: log refused: cannot write the page " + q("none/l.html") + " (--html): its folder " + q("none") +
             " does not exist\n"},
        {"make-txd: dictionary into no folder",
         {"make-txd", at("logo.png"), "--out", at("none/o.txd")},
         "ruskelt-sim: make-txd refused: cannot write the dictionary " + q("none/o.txd") + " (--out): its folder " +
             q("none") + " does not exist\n"},
        {"run: trace is a folder", with(run, {"--trace", at("folder")}),
         "ruskelt-sim: run refused: cannot write the trace " + q("folder") + " (--trace): it is a folder\n"},
        {"render: WAV is a folder",
         {"render", at("drive.toml"), "--pack", at("pack"), "--out", at("folder.wav")},
         "ruskelt-sim: render refused: cannot write the WAV " + q("folder.wav") + " (--out): it is a folder\n"},
        {"render: report is a folder", with(render, {"--report", at("folder")}),
         "ruskelt-sim: render refused: cannot write the report " + q("folder") + " (--report): it is a folder\n"},
        {"log: page is a folder", with(log, {"--html", at("folder")}),
         "ruskelt-sim: log refused: cannot write the page " + q("folder") + " (--html): it is a folder\n"},
        {"make-txd: dictionary is a folder",
         {"make-txd", at("logo.png"), "--out", at("folder")},
         "ruskelt-sim: make-txd refused: cannot write the dictionary " + q("folder") + " (--out): it is a folder\n"},
        // An output that is an input.
        {"run: trace over the scenario", with(run, {"--trace", at("s.toml")}),
         "ruskelt-sim: run refused: the trace " + q("s.toml") + " (--trace) is the input " + q("s.toml") +
             ": refused to write over it\n"},
        {"render: telemetry over the drive", with(render, {"--telemetry", at("drive.toml")}),
         "ruskelt-sim: render refused: the telemetry " + q("drive.toml") + " (--telemetry) is the input " +
             q("drive.toml") + ": refused to write over it\n"},
        {"render: report over the drive", with(render, {"--report", at("drive.toml")}),
         "ruskelt-sim: render refused: the report " + q("drive.toml") + " (--report) is the input " + q("drive.toml") +
             ": refused to write over it\n"},
        {"log: page over the log", with(log, {"--html", at("log.txt")}),
         "ruskelt-sim: log refused: the page " + q("log.txt") + " (--html) is the input " + q("log.txt") +
             ": refused to write over it\n"},
        {"make-txd: dictionary over the image",
         {"make-txd", at("logo.png"), "--out", at("logo.png")},
         "ruskelt-sim: make-txd refused: the dictionary " + q("logo.png") + " (--out) is the input " + q("logo.png") +
             ": refused to write over it\n"},
        // A bad value, an unknown option, a missing value or option.
        {"render: --fps not a number", with(render, {"--fps", "abc"}), usage("render", "--fps: 'abc' is not a number")},
        {"render: --report-audio not a choice", with(render, {"--report", at("r.html"), "--report-audio", "loud"}),
         usage("render", "--report-audio: 'loud' is not one of inline, beside")},
        {"render: --out not a WAV",
         {"render", at("drive.toml"), "--pack", at("pack"), "--out", at("o.mp3")},
         usage("render", "--out: " + q("o.mp3") + " does not end in .wav")},
        {"check: --model not a number",
         {"check", at("pack"), "--model", "x"},
         usage("check", "--model: 'x' is not a number")},
        {"make-demo-pack: --model out of range",
         {"make-demo-pack", at("p"), "--model", "-1"},
         usage("make-demo-pack", "--model: -1 is out of range (0 to 65535)")},
        {"run: unknown option", with(run, {"--loud"}), usage("run", "unknown option --loud")},
        {"render: unknown option", with(render, {"--loud"}), usage("render", "unknown option --loud")},
        {"render: an argument too many", with(render, {"more"}), usage("render", "unexpected argument 'more'")},
        {"check: unknown option", {"check", at("pack"), "--loud"}, usage("check", "unknown option --loud")},
        {"log: unknown option", with(log, {"--loud"}), usage("log", "unknown option --loud")},
        {"make-txd: unknown option", with(txd, {"--loud"}), usage("make-txd", "unknown option --loud")},
        {"make-demo-pack: unknown option",
         {"make-demo-pack", at("p"), "--loud"},
         usage("make-demo-pack", "unknown option --loud")},
        {"no command: unknown option",
         {"--loud"},
         "ruskelt-sim: unknown option --loud; give a command first: run, render, make-demo-pack, check, log, "
         "make-txd.\nRun 'ruskelt-sim help' for more.\n"},
        {"run: --game-dir without a value",
         {"run", at("s.toml"), "--game-dir"},
         usage("run", "--game-dir needs a value")},
        {"render: --pack without a value",
         {"render", at("drive.toml"), "--out", at("o.wav"), "--pack"},
         usage("render", "--pack needs a value")},
        {"log: --html without a value", with(log, {"--html"}), usage("log", "--html needs a value")},
        {"make-txd: --out without a value",
         {"make-txd", at("logo.png"), "--out"},
         usage("make-txd", "--out needs a value")},
        {"run: no --game-dir", {"run", at("s.toml")}, usage("run", "--game-dir is required")},
        {"render: no --pack",
         {"render", at("drive.toml"), "--out", at("o.wav")},
         usage("render", "--pack is required")},
        {"check: no pack", {"check"}, usage("check", "pack is required")},
        {"log: no log", {"log"}, usage("log", "log is required")},
        {"make-txd: no --out", {"make-txd", at("logo.png")}, usage("make-txd", "--out is required")},
        {"make-demo-pack: no folder", {"make-demo-pack"}, usage("make-demo-pack", "dir is required")},
        // A folder the system will not make (a link to nowhere on its way): its reason, in our words.
        {"make-demo-pack: folder cannot be made",
         {"make-demo-pack", at("dangling") + "/p"},
         "ruskelt-sim: make-demo-pack failed: cannot make " + q("dangling/p/rskt/411") + ": File exists\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs in the folder prepared above, which is not rebuilt between rows.
        const Ran r = Sim(c.args);
        EXPECT_EQ(r.exit, 2);
        // Compared whole, including the final line break, so an extra warning or a second message
        // also fails the row.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "") << "nothing printed before the refusal";
        // Names that the rows' outputs could bring into being and that the set-up does not create.
        // Looking after every row, not once at the end, ties a stray file to the command that made
        // it.
        for (const char* made : {"g", "o.wav", "o-game", "o.txd", "p", "r.html", "none"}) {
            EXPECT_FALSE(fs::exists(d / made)) << made << " was made";
        }
    }
}

// Checks single words of help, version and error texts by looking for a part, so the rest of a
// long help page may change freely. Names such as p and a.wav are relative to the working
// directory; the rows that use them all expect a refusal, and so no output there.
TEST_F(CliWords, EachWrongWordSaysWhatItGotAndWhatExists) {
    struct Case {
        std::vector<std::string> args;
        // Asking for help or the version is a success and gives 0; a mistake gives 2.
        int exit;
        std::string err;  // a part of stderr ("" when stderr must be empty)
        // Unlike err, an empty text here demands nothing, because an empty string is found in any
        // string.
        std::string out;  // a part of stdout
    };
    // The drive file exists, so the bad option is what the program has to complain about.
    const std::string drive = std::string(RUSKELT_SOURCE_DIR) + "/examples/drives/demo.toml";
    // The number rows separate text from range: 4x1 starts with a digit but is refused as a whole,
    // 5000 is a number above the limit of 1000, and -3 is taken as the value of --model, not as
    // another option. In the repeated --out row one is written with a space and one with an equals
    // sign; both count, and both values are quoted in the order given.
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
        // Joins the arguments with spaces, so a failure shows the command much as one would type
        // it.
        for (const std::string& a : c.args) name += " " + a;
        SCOPED_TRACE("ruskelt-sim" + name);
        const Ran r = Sim(c.args);
        EXPECT_EQ(r.exit, c.exit);
        // Successful rows must leave standard error quite empty; the others need only contain the
        // expected part.
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        // Sim starts the program by its full path, so a usage text built from that path would show
        // the build folder of one machine instead of the plain name.
        EXPECT_EQ(r.out.find(RUSKELT_BINARY_DIR), std::string::npos) << "the binary's path shown: " << r.out;
    }
}

// Two kinds of trouble with one demand, exit code 2 and an untouched log. Every write to /dev/full
// fails for want of space. As output is often buffered, such an error may show only when the
// buffer is flushed at the end, so a program that did not check there would still report success.
TEST_F(CliWords, AnOutputThatCannotBeWrittenOrWouldOverwriteAnInputExits2) {
    const fs::path log = dir_ / "Ruskelt_log.txt";
    const std::string logText = rtest::ReadFile(fs::path(RUSKELT_SOURCE_DIR) / "tests" / "golden" / "full.log");
    // Without this an unreadable source log would give an empty copy, and the comparison after
    // each row would hold with nothing in it.
    ASSERT_FALSE(logText.empty());
    // The rows work on this copy, since one of them names the log as the page to write.
    rtest::WriteFile(log, logText);
    const std::string pack = std::string(RUSKELT_SOURCE_DIR) + "/examples/full-pack";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Empty lets Sim catch standard output in its own file.
        std::string stdoutTo;
        // The whole message without its line break, which the comparison adds.
        std::string err;
    };
    // The /dev/full rows are correct commands whose only trouble is the output, among them help
    // and version, which need no input file. The last two rows are refused for their --html path
    // and leave standard output in the test folder.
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
        {"help to a full disk",
         {"render", "--help"},
         "/dev/full",
         "ruskelt-sim: cannot write to the standard output: No space left on device"},
        {"the version to a full disk",
         {"--version"},
         "/dev/full",
         "ruskelt-sim: cannot write to the standard output: No space left on device"},
        {"help VERB to a full disk",
         {"help", "log"},
         "/dev/full",
         "ruskelt-sim: cannot write to the standard output: No space left on device"},
        {"the page over the log",
         {"log", log.string(), "--html", log.string()},
         "",
         "ruskelt-sim: log refused: the page \"" + log.string() + "\" (--html) is the input \"" + log.string() +
             "\": refused to write over it"},
        {"the page into no folder",
         {"log", log.string(), "--html", (dir_ / "none" / "log.html").string()},
         "",
         "ruskelt-sim: log refused: cannot write the page \"" + (dir_ / "none" / "log.html").string() +
             "\" (--html): its folder \"" + (dir_ / "none").string() + "\" does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran r = Sim(c.args, c.stdoutTo);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.err, c.err + "\n");
        // Carries weight for the two rows with an empty stdoutTo; for /dev/full Sim returns an
        // empty text without reading.
        EXPECT_EQ(r.out, "") << "nothing printed before the refusal";
        // Read again after every row, so a page written over the log, or a log emptied before the
        // refusal, is pinned to its command.
        EXPECT_EQ(rtest::ReadFile(log), logText) << "the log is as it was";
    }
}

}  // namespace
