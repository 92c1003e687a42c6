// Reading the plugin's log ("Ruskelt_log.txt" in the working directory).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rtest {

struct LogLine {
    std::string stamp;    // the 24-character time stamp, empty if the line has none
    std::string message;  // what follows " : " (the whole line if there is no stamp)
};

// The raw bytes of the log; empty when there is no log file.
std::string ReadLogBytes();
// The lines of the log, split at CR LF. A trailing part without CR LF is
// returned as a last line too (a broken line end shows up in the message).
std::vector<LogLine> ReadLogLines();
// Only the messages, in order.
std::vector<std::string> LogMessages();
// The messages from line index `from` on (see LogLineCount).
std::vector<std::string> LogMessagesFrom(std::size_t from);
std::size_t LogLineCount();
// How many messages equal `message`, or start with `prefix`.
int CountMessages(const std::vector<std::string>& messages, std::string_view message);
int CountMessagesStartingWith(const std::vector<std::string>& messages, std::string_view prefix);

// True when `text` has the asctime form "Www Mmm dd hh:mm:ss yyyy".
bool IsLogTimestamp(std::string_view text);
// The log text with every line's time stamp replaced by "<time>".
std::string MaskTimestamps(const std::string& text);

}  // namespace rtest
