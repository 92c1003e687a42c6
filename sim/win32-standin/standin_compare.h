// Comparing the stand-in's run with the native simulator's: the plugin's log
// line for line and the trace (audio calls and host effects) record for
// record, after masking what differs by platform alone: the log's time
// stamps, pointer values, and the game folder (a POSIX path natively, a
// drive path under wine, in both its plain and its JSON-escaped form).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace StandinCompare {

struct Side {
    std::vector<std::string> lines;
    std::vector<std::string> gameFolders;  // each ending in its separator
};

// The file's lines without their line ends (LF or CR LF); false if unreadable.
bool ReadLines(const std::filesystem::path& file, std::vector<std::string>& lines);

std::string MaskLogLine(const std::string& line, const std::vector<std::string>& gameFolders);
std::string MaskTraceLine(const std::string& line, const std::vector<std::string>& gameFolders);

// Differences between two masked line lists, at most `limit` of them
// described ("what line N: native ... / wine ..."), plus a count line.
std::vector<std::string> Differences(const char* what, const std::vector<std::string>& native,
                                     const std::vector<std::string>& ours, std::size_t limit);

}  // namespace StandinCompare
