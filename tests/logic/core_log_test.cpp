// The diagnostic log: file life, line form, message limit and time stamps.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "core/log.h"
#include "support/log_file.h"
#include "support/temp_folder.h"

namespace {

using rtest::LogMessages;
using rtest::ReadLogBytes;
using rtest::ReadLogLines;

class LogTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every test has a temporary folder of its own,
    // created before the body and destroyed after it.
    rtest::TempFolder temp_;
};

TEST_F(LogTest, StartLogEmptiesTheFileAndEveryLineEndsInCrLf) {
    rtest::WriteFile(kLogFileName, "lines of an earlier session\n");
    StartLog();
    // This line belongs to the first session and must be gone after the second StartLog, just like
    // the text written by hand above.
    Log("first %d %s", 1, "x");
    // A second load: only its own lines remain.
    StartLog();
    Log("value=%d name=%s", -7, "idle");

    // The raw bytes are read as well as the parsed lines, since the line endings have to be
    // checked exactly.
    const std::string bytes = ReadLogBytes();
    const auto lines = ReadLogLines();
    ASSERT_EQ(lines.size(), 2u) << bytes;
    EXPECT_EQ(lines[0].message, "Log started");
    EXPECT_EQ(lines[1].message, "value=-7 name=idle");
    for (const auto& line : lines) EXPECT_TRUE(rtest::IsLogTimestamp(line.stamp)) << line.stamp;
    // Stamp, " : ", message, CR LF: nothing more, no bare LF anywhere.
    EXPECT_EQ(bytes.size(), (24 + 3 + 11 + 2) + (24 + 3 + 18 + 2));
    EXPECT_EQ(bytes.substr(24, 3), " : ");
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            EXPECT_EQ(bytes[i - 1], '\r') << "bare LF at " << i;
        }
    }
}

TEST_F(LogTest, MessagesAreCutAt1023Characters) {
    struct Case {
        std::size_t length;
        std::size_t kept;
    };
    for (const Case c : {Case{1022, 1022}, Case{1023, 1023}, Case{1024, 1023}, Case{5000, 1023}}) {
        SCOPED_TRACE("message of " + std::to_string(c.length) + " characters");
        // Each case starts without a file, so exactly one line is expected. In the first round
        // there is nothing to remove, which is not an error for this call.
        std::filesystem::remove(kLogFileName);
        // One character fewer than the case's length, because the format adds the "!". At 1023 the
        // "!" is the last character kept; at 1024 it is the one cut off.
        const std::string message(c.length - 1, 'm');
        Log("%s!", message.c_str());
        const auto lines = ReadLogLines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string expected = (message + "!").substr(0, c.kept);
        EXPECT_EQ(lines[0].message, expected);
    }
}

TEST_F(LogTest, TimeStampHasTheAsctimeFormWithTheDayPaddedBySpace) {
    struct Case {
        int year, month, day, weekday, hour, minute, second;
        const char* expected;
    };
    const Case cases[] = {
        {2023, 6, 7, 3, 9, 5, 3, "Wed Jun  7 09:05:03 2023"},
        {2023, 6, 17, 6, 23, 59, 59, "Sat Jun 17 23:59:59 2023"},
        {2024, 1, 1, 1, 0, 0, 0, "Mon Jan  1 00:00:00 2024"},
        {1999, 12, 31, 5, 12, 30, 0, "Fri Dec 31 12:30:00 1999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::tm when{};
        // std::tm counts years from 1900 and months from 0, while the table uses calendar numbers.
        when.tm_year = c.year - 1900;
        when.tm_mon = c.month - 1;
        when.tm_mday = c.day;
        // The weekday is given and not computed, so a row's weekday and date have to agree by
        // hand.
        when.tm_wday = c.weekday;
        when.tm_hour = c.hour;
        when.tm_min = c.minute;
        when.tm_sec = c.second;
        const std::string stamp = FormatLogTimestamp(when);
        EXPECT_EQ(stamp, c.expected);
        EXPECT_EQ(stamp.size(), 24u);
        EXPECT_TRUE(rtest::IsLogTimestamp(stamp));
    }
}

// The stamp is kept for the lines of one second: it must be made afresh when
// the clock moves on (or back), and never be one second's stamp for another.
TEST_F(LogTest, TheStampFollowsTheClockFromOneSecondToTheNext) {
    const std::time_t t0 = 1700000000;  // a Tuesday afternoon in November 2023 (UTC)
    const std::time_t steps[] = {t0, t0, t0 + 1, t0 + 1, t0 + 2, t0, t0 + 60, t0 + 86400};
    for (const std::time_t now : steps) {
        SCOPED_TRACE("at " + std::to_string(static_cast<long long>(now - t0)) + " s");
        std::tm local{};
        ASSERT_NE(localtime_r(&now, &local), nullptr);
        char stamp[24];
        LogTimestamp(now, stamp);
        EXPECT_EQ(std::string(stamp, 24), FormatLogTimestamp(local));
    }
}

// As root a read-only file is still writable, so a folder of the log's name
// stands in for a log that cannot be opened.
TEST_F(LogTest, ALogThatCannotBeOpenedLosesItsLinesSilently) {
    std::filesystem::create_directory(kLogFileName);
    StartLog();
    Log("lost %d", 1);
    EXPECT_TRUE(std::filesystem::is_directory(kLogFileName));
    // The folder is still empty, so neither call created a file inside it.
    EXPECT_TRUE(std::filesystem::is_empty(kLogFileName));

    // Once the way is clear again, lines are written (no "Log started": only StartLog writes that).
    std::filesystem::remove(kLogFileName);
    // This works without another StartLog, so the earlier failure to open the file leaves no
    // lasting state behind.
    Log("kept %d", 2);
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"kept 2"});
}

TEST_F(LogTest, ALogRemovedWhileRunningIsCreatedAnewWithoutStartLine) {
    StartLog();
    Log("before");
    std::filesystem::remove(kLogFileName);
    // Log finds its file by name again for this call instead of writing on to the removed one.
    // Both lines are present at the end, so the second call appends and does not empty the file.
    Log("after");
    Log("and on");
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"after", "and on"}));
}

}  // namespace
