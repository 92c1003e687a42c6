/*
 * Turns two runs' output files into lists of comparable lines and reports where they disagree. The
 * caller reads each file, masks every line with its own side's folders, then compares the two
 * lists by position. Nothing is kept between calls except one compiled pattern.
 */
#include "standin_compare.h"

#include <fstream>
#include <iterator>
#include <regex>

namespace StandinCompare {
namespace {

constexpr std::size_t kStampLength = 24;  // the asctime form without its newline

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // An empty string is found at every position, so without this return the loop would insert
    // `to` forever.
    if (from.empty()) return;
    // Searching resumes after the inserted text, so a replacement is never itself replaced.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string JsonEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// A pointer in a "name=%p" field, as glibc prints it (0x..., (nil)) or as
// the Windows build does (eight hex digits).
const std::regex& PointerPattern() {
    static const std::regex pattern(R"(=(0x[0-9a-fA-F]+\b|\(nil\)|[0-9A-Fa-f]{8}\b))");
    return pattern;
}

}  // namespace

bool ReadLines(const std::filesystem::path& file, std::vector<std::string>& lines) {
    // Binary mode leaves CR LF untranslated, so the CR is stripped below on any platform.
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    lines.clear();
    std::size_t start = 0;
    // A final newline adds no empty line, but blank lines inside count: "a\r\n\nb\n" gives "a",
    // "", "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return !in.bad();
}

std::string MaskLogLine(const std::string& line, const std::vector<std::string>& gameFolders) {
    std::string masked = line;
    if (masked.size() >= kStampLength + 3 && masked.compare(kStampLength, 3, " : ") == 0) {
        masked.replace(0, kStampLength, "<time>");
    }
    for (const std::string& folder : gameFolders) ReplaceAll(masked, folder, "<game>");
    return std::regex_replace(masked, PointerPattern(), "=<ptr>");
}

std::string MaskTraceLine(const std::string& line, const std::vector<std::string>& gameFolders) {
    std::string masked = line;
    for (const std::string& folder : gameFolders) ReplaceAll(masked, JsonEscaped(folder), "<game>");
    return masked;
}

std::vector<std::string> Differences(const char* what, const std::vector<std::string>& native,
                                     const std::vector<std::string>& ours, std::size_t limit) {
    std::vector<std::string> out;
    std::size_t count = 0;
    const std::size_t n = std::max(native.size(), ours.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string* a = i < native.size() ? &native[i] : nullptr;
        const std::string* b = i < ours.size() ? &ours[i] : nullptr;
        if (a != nullptr && b != nullptr && *a == *b) continue;
        // The count rises past the limit too, so the closing line gives the full total; equal
        // lists return an empty vector.
        if (count++ < limit) {
            out.push_back(std::string(what) + " line " + std::to_string(i + 1) + ":\n  native: " +
                          (a ? *a : std::string("(none)")) + "\n  wine:   " + (b ? *b : std::string("(none)")));
        }
    }
    if (count > 0) {
        out.push_back(std::string(what) + ": " + std::to_string(count) + " of " + std::to_string(n) +
                      " lines differ (native " + std::to_string(native.size()) + ", wine " +
                      std::to_string(ours.size()) + ")");
    }
    return out;
}

}  // namespace StandinCompare
