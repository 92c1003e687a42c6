// ruskelt-sim run, as a user runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

using rtest::ReadFile;
using rtest::ShellQuote;

// The log with its 24-character time stamps cut off each line.
std::string Messages(const std::string& log) {
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // 27 is the 24 characters of the stamp plus the 3 of " : ". A line of 27 characters or
        // fewer is kept whole, so an unstamped short line still shows up in a comparison.
        out += (line.size() > 27 ? line.substr(27) : line) + "\n";
    }
    return out;
}

// What one run of the program left behind. An exitCode of -1 matches none of the codes the tests
// expect (0, 1 and 2), so a run that never ended normally cannot pass for one that did.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class SimCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("ruskelt_cli_" + std::to_string(::getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        // Unlike a game folder, this one must exist before Run, since the shell opens the stdout
        // and stderr files in it.
        fs::create_directories(dir_);
    }
    // Kept after a failure, to look at.
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // Runs the program through the shell, waits for it to end and returns its exit code and both
    // outputs. Every argument is quoted, so paths with spaces reach the program whole. The two
    // output files are overwritten by the next call, but the Outcome holds its own copies, so
    // earlier results stay valid.
    Outcome Run(const std::vector<std::string>& args) {
        std::string command = ShellQuote(RUSKELT_SIM_EXE);
        for (const std::string& a : args) command += " " + ShellQuote(a);
        command += " >" + ShellQuote((dir_ / "stdout").string()) + " 2>" + ShellQuote((dir_ / "stderr").string());
        const int status = std::system(command.c_str());
        Outcome o;
        // system() returns a wait status, not the exit code: on Linux an exit with 2 comes back as
        // 512, and WEXITSTATUS turns it into 2 again.
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.out = ReadFile(dir_ / "stdout");
        o.err = ReadFile(dir_ / "stderr");
        return o;
    }

    fs::path dir_;
};

const std::string kBasic = std::string(RUSKELT_SOURCE_DIR) + "/examples/basic.toml";

// The examples' own commands put the trace in the game folder that run makes.
TEST_F(SimCliTest, ATraceInTheGameFolderTheRunMakesIsWritten) {
    // Not created here: the run must make the folder before it opens the trace inside it.
    const fs::path game = dir_ / "new-game";
    const Outcome o = Run({"run", kBasic, "--game-dir", game.string(), "--trace", (game / "trace.jsonl").string()});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_FALSE(ReadFile(game / "trace.jsonl").empty());
    // Deeper than the game folder is a folder no one makes: refused, and nothing made.
    const fs::path other = dir_ / "other-game";
    const Outcome deeper =
        Run({"run", kBasic, "--game-dir", other.string(), "--trace", (other / "sub" / "trace.jsonl").string()});
    EXPECT_EQ(deeper.exitCode, 2);
    EXPECT_NE(deeper.err.find("does not exist"), std::string::npos) << deeper.err;
    // The trace path has to be checked before the game folder is made, or the refused run would
    // leave an empty folder behind.
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(SimCliTest, BasicExampleRunsAndWritesTheSameTraceEveryTime) {
    const fs::path game = dir_ / "game";
    const Outcome first = Run({"run", kBasic, "--game-dir", game.string(), "--trace", (dir_ / "t1.jsonl").string()});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("log: " + (game / "Ruskelt_log.txt").string()), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("trace: " + (dir_ / "t1.jsonl").string()), std::string::npos) << first.out;
    EXPECT_TRUE(fs::exists(game / "rskt" / "411" / "idle.wav"));  // the pack was installed

    const std::string trace = ReadFile(dir_ / "t1.jsonl");
    std::istringstream lines(trace);
    std::string line;
    int frames = 0, loads = 0, unloads = 0, draws = 0, stops = 0;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(line.size() >= 2 && line.front() == '{' && line.back() == '}') << line;
        // rfind with position 0 can match only at the start of the line, so it tests for a prefix,
        // and the bool adds 0 or 1. The closing quote in the prefix keeps out longer kinds that
        // merely begin with the same word. The load record is compared whole because it has no
        // other field.
        frames += line.rfind("{\"kind\":\"frame\"", 0) == 0;
        loads += line == "{\"kind\":\"load\"}";
        unloads += line.rfind("{\"kind\":\"unload\"", 0) == 0;
        draws += line.rfind("{\"kind\":\"draw\"", 0) == 0;
        stops += line.rfind("{\"kind\":\"stop_game_sound\"", 0) == 0;
    }
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(draws, 1);  // the logo on menu page 3
    EXPECT_EQ(stops, 3);  // the three game sounds of the car

    // Same game folder, same scenario: the same trace bytes and the same log
    // messages (only the time stamps may differ).
    const std::string firstLog = Messages(ReadFile(game / "Ruskelt_log.txt"));
    const Outcome second = Run({"run", kBasic, "--game-dir", game.string(), "--trace", (dir_ / "t2.jsonl").string()});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(ReadFile(dir_ / "t2.jsonl"), trace);
    EXPECT_EQ(Messages(ReadFile(game / "Ruskelt_log.txt")), firstLog);
    // Messages ends each line with "\n", so the match fixes the end of the number: model=4110
    // would not be accepted.
    EXPECT_NE(firstLog.find("MuteGameVehicleAudio: done model=411\n"), std::string::npos) << firstLog;
}

TEST_F(SimCliTest, MalformedScenarioIsRefusedWithItsLineBeforeAnythingRuns) {
    const fs::path scenario = dir_ / "bad.toml";
    std::ofstream(scenario)
        << "[[vehicles]]\nname = \"car\"\nmodelId = 411\n\n[[steps]]\nplayer = \"van\"\nframes = 3\n";
    const Outcome o = Run({"run", scenario.string(), "--game-dir", (dir_ / "game").string()});
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find(scenario.string() + ":6:"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("unknown vehicle \"van\""), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir_ / "game"));
}

TEST_F(SimCliTest, RefusesAMissingPluginAndAGameFolderThatCannotBeMade) {
    const Outcome noPlugin =
        Run({"run", kBasic, "--game-dir", (dir_ / "game").string(), "--plugin", (dir_ / "none.so").string()});
    EXPECT_EQ(noPlugin.exitCode, 2);
    // Compared whole rather than searched, so a second message or a different wording fails too.
    EXPECT_EQ(noPlugin.err, "ruskelt-sim: run refused: the plugin module \"" + (dir_ / "none.so").string() +
                                "\" (--plugin) does not exist\n");

    // A file in the place of the parent folder makes the creation fail for any user, root
    // included.
    std::ofstream(dir_ / "file") << "x";
    const Outcome noDir = Run({"run", kBasic, "--game-dir", (dir_ / "file" / "game").string()});
    EXPECT_EQ(noDir.exitCode, 2);
    EXPECT_NE(noDir.err.find("cannot create the game folder"), std::string::npos) << noDir.err;

    const Outcome noScenario = Run({"run", (dir_ / "none.toml").string(), "--game-dir", (dir_ / "game").string()});
    EXPECT_EQ(noScenario.exitCode, 2);
    EXPECT_EQ(noScenario.err, "ruskelt-sim: scenario refused: the scenario file \"" + (dir_ / "none.toml").string() +
                                  "\" does not exist\n");

    // The trace is never written over the scenario it runs.
    const fs::path copy = dir_ / "frames.toml";
    rtest::WriteFile(copy, "[[steps]]\nframes = 1\n");
    const Outcome overInput =
        Run({"run", copy.string(), "--game-dir", (dir_ / "game").string(), "--trace", copy.string()});
    EXPECT_EQ(overInput.exitCode, 2);
    EXPECT_EQ(overInput.err, "ruskelt-sim: run refused: the trace \"" + copy.string() + "\" (--trace) is the input \"" +
                                 copy.string() + "\": refused to write over it\n");
    // Opening the trace for writing would already have emptied the scenario, so unchanged contents
    // show that the refusal came first.
    EXPECT_EQ(ReadFile(copy), "[[steps]]\nframes = 1\n");

    // A FIFO in the scenario's pack is named, never read (it would block).
    fs::create_directories(dir_ / "fifo-pack" / "rskt" / "411");
    // An assertion, because without the FIFO the run below would not meet the case at all. Opening
    // a FIFO for reading waits for a writer, and none comes here: a program that tried it would
    // hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir_ / "fifo-pack" / "rskt" / "411" / "idle.wav").c_str(), 0600), 0);
    rtest::WriteFile(dir_ / "fifo.toml", "pack = \"fifo-pack\"\n[[steps]]\nframes = 1\n");
    const Outcome fifo = Run({"run", (dir_ / "fifo.toml").string(), "--game-dir", (dir_ / "game").string()});
    EXPECT_EQ(fifo.exitCode, 2);
    EXPECT_NE(fifo.err.find("the pack's \"rskt/411/idle.wav\" is a FIFO, not a regular file"), std::string::npos)
        << fifo.err;
}

// Exit code 1 means that the run took place and the plugin misbehaved, while 2 is kept for runs
// refused at the outset. The trace must therefore exist here, with the fault recorded in the same
// words as on stderr.
TEST_F(SimCliTest, PluginFaultsAndAModuleThatStaysLoadedExitWithOne) {
    const fs::path scenario = dir_ / "frames.toml";
    std::ofstream(scenario) << "[[steps]]\nframes = 2\n";
    const Outcome o = Run({"run", scenario.string(), "--game-dir", (dir_ / "game").string(), "--plugin",
                           RUSKELT_FAULTY_PLUGIN, "--trace", (dir_ / "t.jsonl").string()});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("plugin fault: exception escaped a after handler of frame: faulty plugin frame"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("stayed loaded after dlclose"), std::string::npos) << o.err;
    const std::string trace = ReadFile(dir_ / "t.jsonl");
    EXPECT_NE(
        trace.find("{\"kind\":\"fault\",\"what\":\"exception escaped a after handler of frame: faulty plugin frame\"}"),
        std::string::npos)
        << trace;
}

// The plugin's static destruction must release every system, sound and
// channel it made: here the library refuses to release the system, so the
// system and the test sound (left to the system) stay alive.
TEST_F(SimCliTest, AudioLeftAliveAfterTheUnloadIsAPluginFault) {
    const fs::path scenario = dir_ / "leak.toml";
    // The fault makes the engine answer System::release with an error. The startup event is needed
    // so that the plugin creates its system at all, and the frames follow it.
    std::ofstream(scenario) << "pack = "
                            << "\"" << RUSKELT_SOURCE_DIR << "/examples/basic-pack\"\n"
                            << "[[faults]]\ncall = \"System::release\"\nanswer = \"error\"\nresult = 28\n"
                            << "[[steps]]\nevent = \"startup\"\n[[steps]]\nframes = 2\n";
    const Outcome o =
        Run({"run", scenario.string(), "--game-dir", (dir_ / "game").string(), "--trace", (dir_ / "t.jsonl").string()});
    EXPECT_EQ(o.exitCode, 1);
    const std::string what = "after the unload the audio engine still holds 1 system(s), 1 sound(s) and 0 channel(s)";
    EXPECT_NE(o.err.find("ruskelt-sim: plugin fault: " + what), std::string::npos) << o.err;
    // The fault closes the unload's part of the trace, after the shut-down's calls.
    const std::string trace = ReadFile(dir_ / "t.jsonl");
    const std::string record = "{\"kind\":\"fault\",\"what\":\"" + what + "\"}\n";
    // Guards the subtraction below: the sizes are unsigned, so a trace shorter than the record
    // would wrap round to a huge position and substr would throw.
    ASSERT_GE(trace.size(), record.size());
    EXPECT_EQ(trace.substr(trace.size() - record.size()), record) << trace;
    EXPECT_NE(trace.find("{\"kind\":\"unload\""), std::string::npos);
}

// A pack and a game folder inside one another are refused before anything
// is made or copied, symbolic links resolved.
TEST_F(SimCliTest, APackAndAGameFolderInsideOneAnotherAreRefused) {
    fs::create_directories(dir_ / "pack" / "rskt");
    // The text of this path does not contain the game folder's path, so only a check that resolves
    // the link can see that the pack holds it.
    fs::create_symlink("/", dir_ / "root-link");
    fs::create_directories(dir_ / "real-game");
    fs::create_directory_symlink(dir_ / "real-game", dir_ / "game-link");
    // One pairing of pack and game folder, with the part of the message that tells which of the
    // two holds the other.
    struct PackCase {
        const char* name;
        std::string pack;  // as the scenario names it, beside the scenario file
        fs::path gameDir;
        const char* says;
    };
    // In the last row "game-link/pack" resolves to real-game/pack, which lies inside the game
    // folder, so the message is turned round. A pack that is the game folder itself counts as
    // holding it.
    const PackCase cases[] = {
        {"the pack is a link to /", "root-link", dir_ / "game", "holds the game folder"},
        {"the game folder inside the pack", "pack", dir_ / "pack" / "game", "holds the game folder"},
        {"the game folder is the pack", "pack", dir_ / "pack", "holds the game folder"},
        {"the pack inside the game folder, through a link", "game-link/pack", dir_ / "real-game",
         "holds the pack folder"},
    };
    // The last case needs its pack to exist, so that it is refused for where it lies and not for
    // being absent.
    fs::create_directories(dir_ / "real-game" / "pack" / "rskt");
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path scenario = dir_ / "pack.toml";
        // Each case overwrites the same scenario file. It lies in dir_, so the relative pack names
        // lead to the folders and links made above.
        std::ofstream(scenario) << "pack = \"" << c.pack << "\"\n[[steps]]\nframes = 1\n";
        const Outcome o = Run({"run", scenario.string(), "--game-dir", c.gameDir.string()});
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find("cannot copy the pack: "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(dir_ / "game"));
        EXPECT_FALSE(fs::exists(dir_ / "pack" / "game"));
        // The pack and real-game folders exist beforehand, so their presence proves nothing; the
        // absent module does.
        EXPECT_FALSE(fs::exists(c.gameDir / "libruskelt.so")) << "nothing installed";
    }
}

// Usage errors exit 2 as the docs say (not CLI11's own codes), each saying
// what was wrong; --help and --version answer 0 on stdout.
TEST_F(SimCliTest, UsageErrorsExit2AndVersionPrints) {
    // out and err are searched for in the real output, not compared whole, so a row gives only the
    // part that matters, such as the name of the wrong option.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {"no verb",
         {},
         2,
         "",
         "ruskelt-sim: no command given; the commands are run, render, make-demo-pack, check, log"},
        {"an unknown verb", {"fly"}, 2, "", "ruskelt-sim: unknown command 'fly'; the commands are run, render"},
        {"an unknown option", {"run", kBasic, "--game-dir", (dir_ / "g").string(), "--fast"}, 2, "", "--fast"},
        {"a missing argument", {"run"}, 2, "", "scenario is required"},
        {"a missing option value", {"run", kBasic, "--game-dir"}, 2, "", "--game-dir"},
        {"a bad number", {"make-demo-pack", (dir_ / "p").string(), "--model", "car"}, 2, "", "--model"},
        {"--version", {"--version"}, 0, "ruskelt-sim 0.1.0\n", ""},
        {"--help", {"--help"}, 0, "Subcommands:", ""},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.exitCode, c.exitCode) << "case '" << c.name << "': " << o.err;
        EXPECT_NE(o.out.find(c.out), std::string::npos) << "case '" << c.name << "': " << o.out;
        EXPECT_NE(o.err.find(c.err), std::string::npos) << "case '" << c.name << "': " << o.err;
    }
    // The rows with an unknown option and a bad number name these folders, so finding neither
    // shows that the arguments are checked before anything is made.
    EXPECT_FALSE(fs::exists(dir_ / "g"));
    EXPECT_FALSE(fs::exists(dir_ / "p"));
}

// Installed as the README says (cmake --install into a prefix), ruskelt-sim
// runs from there and finds its plugin module without --plugin.
TEST_F(SimCliTest, InstalledIntoAPrefixItRunsAndFindsThePlugin) {
    const fs::path prefix = dir_ / "prefix";
    // cmake --install copies what is already built and builds nothing, so the build must be
    // complete before this test, with cmake on the PATH. A status of 0 can only be a normal exit
    // with 0, so it needs no decoding. The "2>&1" stands after the file redirection so that errors
    // reach the file too.
    ASSERT_EQ(std::system(("cmake --install " + ShellQuote(RUSKELT_BINARY_DIR) + " --prefix " +
                           ShellQuote(prefix.string()) + " >" + ShellQuote((dir_ / "install.out").string()) + " 2>&1")
                              .c_str()),
              0)
        << ReadFile(dir_ / "install.out");
    ASSERT_TRUE(fs::exists(prefix / "bin" / "ruskelt-sim"));
    ASSERT_TRUE(fs::exists(prefix / "lib" / "ruskelt" / "libruskelt.so"));
    // Run is of no use here, as it starts the program from RUSKELT_SIM_EXE. This command starts
    // the installed copy and leaves out --plugin, so the module has to be found without help.
    const std::string run = ShellQuote((prefix / "bin" / "ruskelt-sim").string()) + " run " + ShellQuote(kBasic) +
                            " --game-dir " + ShellQuote((dir_ / "game").string()) + " >" +
                            ShellQuote((dir_ / "run.out").string()) + " 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0) << ReadFile(dir_ / "run.out");
    // The line stands in the plugin's own log, so it shows that a module was really loaded and got
    // as far as starting its audio, which the exit code alone would not tell.
    EXPECT_NE(ReadFile(dir_ / "game" / "Ruskelt_log.txt").find("FMOD init result r=0"), std::string::npos);
}

}  // namespace
