// `ruskelt-sim check` as a user runs it: the exit codes, the report on
// stdout, and the JSON form.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "pack_fixture.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace checktest {
namespace {

// What one run of the tool left behind: its exit code and its stdout. The status stays -1 when the
// pipe could not be opened or the command did not exit normally, so it matches none of the codes
// 0, 1 and 2 the tests expect.
struct SimRun {
    int status = -1;
    std::string out;
};

// The command line goes through a shell, so `args` is pasted in as it stands: a caller quotes any
// path first, as Pack() does. Stderr is dropped, which leaves stdout as the only text a test can
// look at.
SimRun Sim(const std::string& args) {
    SimRun r;
    const std::string command = rtest::ShellQuote(RUSKELT_SIM_EXE) + " " + args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buf[4096];
    // The output is drained to its end before pclose; closing the pipe earlier could end the tool
    // with SIGPIPE and spoil its exit code.
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code, and WEXITSTATUS means something only once
    // WIFEXITED holds.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The report with its wrapped lines joined: runs of white space as one space.
std::string Flat(const std::string& text) {
    std::string out;
    // A space or newline is skipped when the result already ends in a space, so "Rename it\n
    // to" becomes "Rename it to". Tabs are copied as they are.
    for (char c : text) {
        const bool space = c == ' ' || c == '\n';
        if (space && !out.empty() && out.back() == ' ') continue;
        out += space ? ' ' : c;
    }
    return out;
}

// Gives each test a freshly written clean pack to damage. The folder name carries the process id,
// so test processes running at the same time do not disturb each other; tests within one process
// reuse the path one after another.
class CheckVerb : public ::testing::Test {
protected:
    void SetUp() override {
        pack_ = fs::path(::testing::TempDir()) / ("ruskelt_check_verb_" + std::to_string(::getpid()));
        // Clears what an earlier run or table row left behind; a path that does not exist is no
        // error here.
        fs::remove_all(pack_);
        WriteCleanPack(pack_);
    }
    void TearDown() override { fs::remove_all(pack_); }
    std::string Pack() const { return rtest::ShellQuote(pack_.string()); }
    fs::path pack_;
};

TEST_F(CheckVerb, ExitCodesFollowTheWorstFinding) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> breakIt;
        const char* flags;
        int exit;
    };
    // Notes never fail the check, warnings fail it only with --strict, and errors fail it without
    // any flag.
    const Case cases[] = {
        {"clean", [](const fs::path&) {}, "", 0},
        {"clean, strict", [](const fs::path&) {}, "--strict", 0},
        {"a note only, strict", [](const fs::path& p) { fs::remove(p / "fmod.txd"); }, "--strict", 0},
        {"a warning", [](const fs::path& p) { fs::remove(p / "rskt/411/idle.wav"); }, "", 0},
        {"a warning, strict", [](const fs::path& p) { fs::remove(p / "rskt/411/idle.wav"); }, "--strict", 1},
        {"an error", [](const fs::path& p) { rtest::WriteFile(p / "rskt/411/engine.wav", "text"); }, "", 1},
        {"another model asked for", [](const fs::path&) {}, "--model 412", 1},
        {"the model asked for", [](const fs::path&) {}, "--model 411", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own clean pack. Without this call the broken engine.wav of the "an
        // error" row would still be there for the last row, which expects 0.
        SetUp();
        c.breakIt(pack_);
        const SimRun r = Sim("check " + Pack() + " " + c.flags);
        EXPECT_EQ(r.status, c.exit) << "row \"" << c.name << "\"\n" << r.out;
    }
}

TEST_F(CheckVerb, ReportNamesEachFindingAndTheCount) {
    // Only the letter case changes, so the sound must count as misnamed, with a single warning and
    // exit code 0.
    fs::rename(pack_ / "rskt/411/engine.wav", pack_ / "rskt/411/Engine.WAV");
    const SimRun r = Sim("check " + Pack());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("rskt/411/idle.wav"), std::string::npos) << r.out;  // the measured sounds
    EXPECT_NE(r.out.find("warning  file-name-case  rskt/411/Engine.WAV"), std::string::npos) << r.out;
    // The advice is searched in the flattened text because the report may wrap the sentence at any
    // space; the finding line above is matched with its exact column spacing.
    EXPECT_NE(Flat(r.out).find("Rename it to engine.wav."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 errors, 1 warning, 0 notes."), std::string::npos) << r.out;
}

TEST_F(CheckVerb, JsonHoldsTheFindings) {
    fs::remove(pack_ / "rskt/test.wav");
    rtest::WriteFile(pack_ / "rskt/411/backfire.wav", "not a wave file\n");
    const SimRun r = Sim("check --json " + Pack());
    EXPECT_EQ(r.status, 1);
    // Malformed or trailing text makes parse throw, which fails the test.
    const nlohmann::json j = nlohmann::json::parse(r.out);  // one object, nothing else on stdout
    ASSERT_TRUE(j.at("findings").is_array());
    const std::regex kebab("[a-z0-9]+(-[a-z0-9]+)*");
    std::vector<std::string> codes;
    // at() throws on an absent key, so a finding without severity, code, message or file fails the
    // test too.
    for (const auto& f : j.at("findings")) {
        ASSERT_TRUE(f.is_object());
        const std::string severity = f.at("severity");
        EXPECT_TRUE(severity == "error" || severity == "warning" || severity == "info") << severity;
        const std::string code = f.at("code");
        EXPECT_TRUE(std::regex_match(code, kebab)) << code;
        EXPECT_FALSE(f.at("message").get<std::string>().empty());
        codes.push_back(code + " " + f.at("file").get<std::string>());
    }
    // The error first: by severity, then by file.
    EXPECT_EQ(codes, (std::vector<std::string>{"not-a-wav rskt/411/backfire.wav", "missing-test-wav rskt/test.wav"}));
}

// A report that cannot be written is no verdict: exit 2 with the reason.
TEST_F(CheckVerb, AReportThatCannotBeWrittenExitsTwo) {
    for (const char* flags : {"", "--json"}) {
        // The file lies beside the pack, not in it, so the check does not see it. TearDown does
        // not reach it either, hence the removal at the end of the loop.
        const std::string err = pack_.string() + ".err";
        // /dev/full opens normally but refuses every write with ENOSPC, so the tool can notice the
        // failure only by checking its writes or the final flush.
        const int status = rtest::Shell(rtest::ShellQuote(RUSKELT_SIM_EXE) + " check " + flags + " " + Pack() +
                                        " > /dev/full 2> " + rtest::ShellQuote(err));
        EXPECT_EQ(status, 2) << flags;
        EXPECT_NE(rtest::ReadFile(err).find("No space left on device"), std::string::npos) << rtest::ReadFile(err);
        fs::remove(err);
    }
}

// A folder the check cannot list is said so (and is an error), never taken
// for an empty one. Permissions do not hold for root, so as root the check
// runs as the user nobody.
TEST_F(CheckVerb, AFolderThatCannotBeListedIsAnError) {
    // Stays empty for an ordinary user; otherwise it is a command prefix whose trailing space
    // separates it from the tool's path.
    std::string asUser;
    if (::geteuid() == 0) {
        if (rtest::Shell("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "running as root without setpriv";
        asUser = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
        fs::permissions(pack_, fs::perms::all);  // the temporary folder nobody must reach
    }
    const std::pair<const char*, const char*> cases[] = {{"rskt/411", "The folder cannot be listed"},
                                                         {"rskt", "rskt/ cannot be listed"}};
    for (const auto& [folder, says] : cases) {
        SCOPED_TRACE(folder);
        fs::permissions(pack_ / folder, fs::perms::none);
        SimRun r;
        {
            const std::string command =
                asUser + rtest::ShellQuote(RUSKELT_SIM_EXE) + " check " + Pack() + " 2>/dev/null";
            FILE* pipe = ::popen(command.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
            const int status = ::pclose(pipe);
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Access comes back before the results are judged, since the next row and TearDown must be
        // able to enter the folder again.
        fs::permissions(pack_ / folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        EXPECT_EQ(r.status, 1) << r.out;
        // The newline pins the end of the name: in the "rskt" row, a finding about rskt/411 does
        // not match.
        EXPECT_NE(r.out.find(std::string("error    folder-unreadable  ") + folder + "\n"), std::string::npos) << r.out;
        EXPECT_NE(Flat(r.out).find(says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("empty-model-folder"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("no-model-folders"), std::string::npos) << r.out;
    }
}

// Names from a downloaded pack reach the terminal with their control bytes
// shown, not obeyed; the JSON escapes them as JSON does.
TEST_F(CheckVerb, ControlBytesInNamesAreShownEscaped) {
    // ESC ] 0 ; text BEL is the sequence that sets a terminal's window title.
    fs::create_directories(pack_ / "rskt" / "\x1b]0;owned\x07");
    // Byte 0x9B is the one-byte form of ESC [, so with 2J it would clear the screen. The literal
    // is split because a \x escape takes in every hex digit that follows, and the 2 would join it.
    fs::copy_file(pack_ / "rskt/411/idle.wav", pack_ / "rskt/411" /
                                                   "idle\x9b"
                                                   "2J.wav");
    const SimRun r = Sim("check " + Pack());
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    EXPECT_EQ(r.out.find('\x9b'), std::string::npos);
    EXPECT_NE(r.out.find("rskt/\\x1B]0;owned\\x07"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("idle\\x9B2J.wav"), std::string::npos) << r.out;
    const SimRun j = Sim("check --json " + Pack());
    EXPECT_EQ(j.out.find('\x1b'), std::string::npos);
    EXPECT_NE(j.out.find("\\u001b]0;owned\\u0007"), std::string::npos) << j.out;
}

TEST_F(CheckVerb, BadUsageExitsTwo) {
    // Exit code 2 means that no verdict was reached, unlike 1, which reports findings. The id
    // 70000 is a valid number but exceeds 65535.
    const std::pair<const char*, std::string> cases[] = {
        {"no such folder", "check " + rtest::ShellQuote((pack_ / "nowhere").string())},
        {"a file, not a folder", "check " + rtest::ShellQuote((pack_ / "fmod.txd").string())},
        {"no pack", "check"},
        {"model id above 16 bits", "check " + Pack() + " --model 70000"},
        {"model id not a number", "check " + Pack() + " --model car"},
        {"unknown option", "check " + Pack() + " --loud"},
    };
    for (const auto& [name, args] : cases) {
        const SimRun r = Sim(args);
        EXPECT_EQ(r.status, 2) << "row \"" << name << "\"";
        EXPECT_EQ(r.out, "") << "row \"" << name << "\": nothing on stdout";
    }
}

}  // namespace
}  // namespace checktest
