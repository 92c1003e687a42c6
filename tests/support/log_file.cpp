/*
 * Turns the raw bytes of the log into stamped lines and bare messages that a test can compare. The
 * line and message readers all go through ReadLogLines, which cuts the text at CR LF and lets
 * SplitLine part stamp from message. Nothing is cached: a call reads the file again and shows it
 * as it is then. MaskTimestamps works on text handed to it and shares only the stamp check.
 */
#include "support/log_file.h"

#include <array>
#include <cctype>

#include "core/log.h"
#include "support/file_io.h"

namespace rtest {

namespace {

constexpr std::size_t kStampLength = 24;
constexpr std::string_view kSeparator = " : ";

// `count` keeps the search off the empty slots that the seven day names leave in a twelve-slot
// array.
bool OneOf(std::string_view word, const std::array<std::string_view, 12>& names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (names[i] == word) return true;
    }
    return false;
}

// The cast is needed because std::isdigit is undefined for negative values, which a non-ASCII char
// can have.
bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

LogLine SplitLine(std::string_view line) {
    // The length test must come first: 24 + 3 = 27 characters keep both substr starts in range. A
    // line of exactly 27 gives an empty message.
    if (line.size() >= kStampLength + kSeparator.size() && IsLogTimestamp(line.substr(0, kStampLength)) &&
        line.substr(kStampLength, kSeparator.size()) == kSeparator) {
        return {std::string(line.substr(0, kStampLength)), std::string(line.substr(kStampLength + kSeparator.size()))};
    }
    return {std::string(), std::string(line)};
}

}  // namespace

bool IsLogTimestamp(std::string_view t) {
    static constexpr std::array<std::string_view, 12> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The exact length makes the fixed indexes below, up to 23, valid.
    if (t.size() != kStampLength) return false;
    if (!OneOf(t.substr(0, 3), kDays, 7) || t[3] != ' ' || !OneOf(t.substr(4, 3), kMonths, 12) || t[7] != ' ') {
        return false;
    }
    // Day of the month: a space or a digit, then a digit.
    if (!(t[8] == ' ' || Digit(t[8])) || !Digit(t[9]) || t[10] != ' ') return false;
    // Only the shape is tested, not the range, so "99:99:99" passes.
    for (std::size_t i : {11u, 12u, 14u, 15u, 17u, 18u, 20u, 21u, 22u, 23u}) {
        if (!Digit(t[i])) return false;
    }
    return t[13] == ':' && t[16] == ':' && t[19] == ' ';
}

std::string ReadLogBytes() { return ReadFile(kLogFileName); }

std::vector<LogLine> ReadLogLines() {
    const std::string bytes = ReadLogBytes();
    std::vector<LogLine> lines;
    std::size_t start = 0;
    // Text ending in CR LF leaves `start` at the size, so no empty last line is added; a lone LF
    // stays inside its message.
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(SplitLine(std::string_view(bytes).substr(start)));
            break;
        }
        lines.push_back(SplitLine(std::string_view(bytes).substr(start, end - start)));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> LogMessages() { return LogMessagesFrom(0); }

std::vector<std::string> LogMessagesFrom(std::size_t from) {
    std::vector<std::string> messages;
    const std::vector<LogLine> lines = ReadLogLines();
    // A `from` at or past the line count gives an empty list.
    for (std::size_t i = from; i < lines.size(); ++i) messages.push_back(lines[i].message);
    return messages;
}

std::size_t LogLineCount() { return ReadLogLines().size(); }

int CountMessages(const std::vector<std::string>& messages, std::string_view message) {
    int count = 0;
    for (const std::string& m : messages) count += (m == message) ? 1 : 0;
    return count;
}

int CountMessagesStartingWith(const std::vector<std::string>& messages, std::string_view prefix) {
    int count = 0;
    for (const std::string& m : messages) count += m.starts_with(prefix) ? 1 : 0;
    return count;
}

std::string MaskTimestamps(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // `end` moves past the LF, so line endings are copied unchanged.
        end = (end == std::string::npos) ? text.size() : end + 1;
        std::string_view line = std::string_view(text).substr(start, end - start);
        if (line.size() >= kStampLength && IsLogTimestamp(line.substr(0, kStampLength))) {
            out += "<time>";
            line.remove_prefix(kStampLength);
        }
        out += line;
        start = end;
    }
    return out;
}

}  // namespace rtest
