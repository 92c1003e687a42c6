// The files the tools read and write: only regular files are read, never past
// a limit; outputs appear whole or not at all, never over an input, and a
// write error (a full disk) is reported with its reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "host/input_file.h"
#include "host/output_file.h"

namespace fs = std::filesystem;
using simhost::InputFile;
using simhost::OutputFile;

namespace {

// Runs the input and output file code against real FIFOs, links, devices and folders, and checks
// the wording of its refusals. The fixture gives each of its tests a fresh folder in dir_, which
// Make fills, Slurp reads back and Entries lists, so a test sees both a file's content and what
// was left beside it. Cases that change the whole process, such as a file size limit or a replaced
// standard output, run in a death test's child, which answers through stderr and its exit code.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ruskelt-files-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
        // writable buffer.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The unnamed stream is destroyed at the end of its statement, so the bytes are flushed and
    // the file closed before the path is returned.
    fs::path Make(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }
    static std::string Slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every entry of the folder: no temporary file may be left behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(Files, OnlyARegularFileIsOpenedAndNothingElseBlocksOrIsRead) {
    // Nobody opens this FIFO for writing, so a blocking open for reading would wait for good: a
    // mistake here shows as a hang, not as a failed check.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    fs::create_symlink("/dev/zero", dir_ / "zero-link");
    fs::create_symlink(dir_ / "fifo", dir_ / "fifo-link");
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    struct Case {
        fs::path path;
        const char* reason;
    };
    // A link is judged by what it leads to: the link to the FIFO gets the FIFO's reason, and the
    // dangling one counts as missing.
    const Case cases[] = {
        {dir_ / "fifo", "is a FIFO, not a regular file"},  // would block a plain open
        {dir_ / "fifo-link", "is a FIFO, not a regular file"},
        {dir_ / "folder", "is a folder, not a regular file"},
        {"/dev/zero", "is a device, not a regular file"},  // would be read forever
        {dir_ / "zero-link", "is a device, not a regular file"},
        {dir_ / "missing", "does not exist"},
        {dir_ / "dangling", "does not exist"},
        {Make("plain", "x") / "below", "does not exist (a part of its path is not a folder)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        InputFile file(c.path);
        EXPECT_FALSE(file.ok());
        EXPECT_EQ(file.fd(), -1);
        EXPECT_EQ(file.reason(), c.reason);
        try {
            simhost::ReadInputFile(c.path, 1024);
            ADD_FAILURE() << "read";
        } catch (const simhost::InputFileError& e) {
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(std::string(e.what()), c.path.string() + ": " + c.reason);
        }
    }
    // A regular file reached through a link is read, and blocking again.
    fs::create_symlink(Make("real", "bytes"), dir_ / "real-link");
    InputFile file(dir_ / "real-link");
    ASSERT_TRUE(file.ok()) << file.reason();
    // On an error F_GETFL gives -1, which has every bit set, so the check fails then too.
    EXPECT_EQ(::fcntl(file.fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(file.size(), 5u);
}

TEST_F(Files, AReadStopsAtItsLimitAndSaysHowLargeTheFileIs) {
    const fs::path p = Make("hundred", std::string(100, 'a'));
    std::string bytes;
    {
        InputFile file(p);
        // The limit is inclusive: 100 bytes pass a limit of 100 and fail one of 99.
        EXPECT_TRUE(file.ReadAll(100, bytes));
        EXPECT_EQ(bytes, std::string(100, 'a'));
    }
    {
        InputFile file(p);
        EXPECT_FALSE(file.ReadAll(99, bytes));
        // bytes still held the 100 characters read above, so this shows that a refused read
        // empties the caller's string.
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(file.reason(), "is larger than 99 bytes (it holds 100 bytes)");
    }
    EXPECT_EQ(simhost::FormatBytes(16u << 20), "16 MiB");
    EXPECT_EQ(simhost::FormatBytes(1536), "1.5 KiB");
    {
        // A file that grows after it was opened is still cut at the limit.
        InputFile file(p);
        // The file was opened at 100 bytes, under the limit of 120, and now holds 150. The size
        // seen at opening would let it through, so the bytes actually read have to be held to the
        // limit as well.
        std::ofstream(p, std::ios::binary | std::ios::app) << std::string(50, 'b');
        EXPECT_FALSE(file.ReadAll(120, bytes));
        EXPECT_EQ(file.reason(), "is larger than 120 bytes (it holds more than 120 bytes)");
        InputFile again(p);
        EXPECT_TRUE(again.ReadAll(150, bytes));
        EXPECT_EQ(bytes.size(), 150u);
    }
}

TEST_F(Files, AStreamEndsAtItsLimitAndTellsThatTheFileHeldMore) {
    const fs::path p = Make("lines", "one\ntwo\nthree\n");
    struct Case {
        uint64_t limit;
        std::string lines;
        bool exceeded;
    };
    // The file is 4 + 4 + 6 = 14 bytes, so a limit of 14 is not exceeded. A limit of 6 ends after
    // "one\ntw", and getline hands out the cut "tw" like a full line: only exceeded() or ok()
    // tells the difference.
    const Case cases[] = {{100, "one|two|three|", false}, {14, "one|two|three|", false}, {6, "one|tw|", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        InputFile file(p);
        std::istream& in = file.Stream(c.limit);
        std::string line, seen;
        while (std::getline(in, line)) seen += line + "|";
        EXPECT_EQ(seen, c.lines);
        EXPECT_EQ(file.exceeded(), c.exceeded);
        EXPECT_EQ(file.ok(), !c.exceeded) << file.reason();
    }
}

TEST_F(Files, AnOutputAppearsWholeOnCommitAndAFailureLeavesTheOldFile) {
    const fs::path target = Make("out.txt", "old");
    {
        OutputFile out(target);
        ASSERT_TRUE(out.ok()) << out.reason();
        // A rename can replace a file in one step only within one file system; sharing the folder
        // keeps the temporary on the target's.
        EXPECT_EQ(out.temporary().parent_path(), target.parent_path());
        out.Stream() << "new ";
        out.Write("text");
        EXPECT_EQ(Slurp(target), "old");  // a reader meanwhile sees the old file
        EXPECT_TRUE(out.Commit()) << out.reason();
    }
    EXPECT_EQ(Slurp(target), "new text");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
    {
        OutputFile out(target);
        out.Write("half");
    }  // never committed: dropped
    EXPECT_EQ(Slurp(target), "new text");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});

    OutputFile nowhere(dir_ / "no-such-folder" / "x.txt");
    EXPECT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.reason(), "cannot write \"" + (dir_ / "no-such-folder" / "x.txt").string() + "\": its folder \"" +
                                    (dir_ / "no-such-folder").string() + "\" does not exist");
    EXPECT_FALSE(nowhere.Commit());
}

TEST_F(Files, AWriteErrorIsReportedWithItsReasonAndTheOldFileStays) {
    const fs::path target = Make("out.bin", "old");
    // A file size limit stands in for a full disk: the write fails the same way.
    const auto writeTooMuch = [&target] {
        // By default SIGXFSZ kills a process that writes past its limit. Ignored, it lets the
        // write fail with EFBIG, "File too large".
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{};
        // A lowered hard limit cannot be raised again without privilege, but it binds only the
        // child in which EXPECT_EXIT runs this lambda.
        small.rlim_cur = small.rlim_max = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        OutputFile out(target);
        out.Stream() << std::string(10000, 'x');
        const bool committed = out.Commit();
        std::fprintf(stderr, "%s|%s", committed ? "committed" : "refused", out.reason().c_str());
        // _Exit runs no destructors, so out is never destroyed in the child. The Entries() check
        // below thus shows that the temporary goes away without the destructor's help.
        std::_Exit(committed ? 0 : 2);
    };
    EXPECT_EXIT(writeTooMuch(), ::testing::ExitedWithCode(2), "refused\\|cannot write \".*out.bin\": File too large");
    EXPECT_EQ(Slurp(target), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.bin"});
}

TEST_F(Files, AnOutputThatIsAnInputIsRefused) {
    const fs::path log = Make("log.txt", "log");
    const fs::path other = Make("other.txt", "other");
    fs::create_hard_link(log, dir_ / "hard");
    fs::create_symlink(log, dir_ / "soft");
    fs::create_directory(dir_ / "sub");
    struct Case {
        fs::path output;
        bool refused;
    };
    // The refused rows all lead to log.txt: by its own name, through "..", by a hard link and by a
    // symbolic link. Comparing path text would miss three of the four. new.html does not exist yet
    // and must pass.
    const Case cases[] = {
        {log, true},           {dir_ / "sub" / ".." / "log.txt", true},
        {dir_ / "hard", true}, {dir_ / "soft", true},
        {other, false},        {dir_ / "new.html", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.string());
        // "unrelated" does not exist; it must neither match nor keep log, which comes after it,
        // from being checked.
        const std::string why = simhost::OutputOverInput(c.output, {dir_ / "unrelated", log});
        EXPECT_EQ(!why.empty(), c.refused) << why;
        if (c.refused) {
            EXPECT_EQ(why,
                      "\"" + c.output.string() + "\" is the input \"" + log.string() + "\": refused to write over it");
        }
    }
}

TEST(StdoutWriteError, AFullStandardOutputIsReportedAndAWorkingOneIsNot) {
    // dup2 replaces the standard output of the whole process, hence the child. Writes to /dev/full
    // fail with ENOSPC, but texts this short can wait in the buffers of std::cout and stdio, so
    // the error may come up only when they are flushed.
    EXPECT_EXIT(
        {
            const int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, STDOUT_FILENO);
            std::cout << "findings\n";
            std::printf("more\n");
            const std::string why = simhost::StdoutWriteError();
            std::fprintf(stderr, "[%s]", why.c_str());
            std::_Exit(why.empty() ? 0 : 2);
        },
        ::testing::ExitedWithCode(2), "\\[cannot write to the standard output: No space left on device\\]");
    // Through the watched stream, with more than fits its buffer: the
    // first failing write's reason is kept.
    EXPECT_EXIT(
        {
            const int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, STDOUT_FILENO);
            simhost::WatchStdout();
            std::cout << std::string(300000, 'x') << "\n";
            const std::string why = simhost::StdoutWriteError();
            std::fprintf(stderr, "[%s]", why.c_str());
            std::_Exit(why.empty() ? 0 : 2);
        },
        ::testing::ExitedWithCode(2), "\\[cannot write to the standard output: No space left on device\\]");
    EXPECT_EXIT(
        {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            std::cout << "findings\n";
            std::_Exit(simhost::StdoutWriteError().empty() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
