/*
 * Turns the text form of a texture dictionary into a list of names and sizes, and back again.
 * ReadTxdFile loads the bytes and hands them to ParseTxd, which cuts them into lines, checks the
 * first against kTxdMagic and passes the others through SplitFields and ParseSide. One malformed
 * line rejects the whole text, so a caller gets the complete list or nothing.
 */
#include "host/txd_file.h"

#include <charconv>
#include <fstream>
#include <system_error>
#include <sstream>

namespace simhost {
namespace {

constexpr int kMaxTextureSide = 65536;

// A side length: decimal digits only, 1 to kMaxTextureSide.
bool ParseSide(std::string_view text, int& out) {
    // Six characters leave room for one leading zero (065536) and keep the value at 999999 or
    // below, well inside an int.
    if (text.empty() || text.size() > 6) return false;
    // from_chars would accept a minus sign; this loop turns it away.
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return false;
    if (value < 1 || value > kMaxTextureSide) return false;
    out = value;
    return true;
}

// Splits on single spaces; an empty field (two spaces in a row, a leading
// or trailing space) makes the line malformed.
std::optional<std::vector<std::string_view>> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        // For "a " the second search starts at the end of the line, where substr still yields an
        // empty view, so the trailing space is caught.
        const std::size_t space = line.find(' ', start);
        const std::string_view field = line.substr(start, space == std::string_view::npos ? space : space - start);
        if (field.empty()) return std::nullopt;
        fields.push_back(field);
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return fields;
}

}  // namespace

std::optional<std::vector<TxdTextureInfo>> ParseTxd(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // A final newline adds no empty line; a blank line anywhere else does, and that fails the
        // text.
        start = end + 1;
    }
    // The magic line alone is a valid dictionary: the result is then an empty list, not nullopt.
    if (lines.empty() || lines.front() != kTxdMagic) return std::nullopt;

    std::vector<TxdTextureInfo> textures;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = SplitFields(lines[i]);
        if (!fields || fields->size() != 4 || (*fields)[0] != "texture") return std::nullopt;
        TxdTextureInfo info;
        info.name = std::string((*fields)[1]);
        if (!ParseSide((*fields)[2], info.width) || !ParseSide((*fields)[3], info.height)) return std::nullopt;
        textures.push_back(std::move(info));
    }
    return textures;
}

std::optional<std::vector<TxdTextureInfo>> ReadTxdFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ParseTxd(text.str());
}

std::string FormatTxd(const std::vector<TxdTextureInfo>& textures) {
    std::ostringstream out;
    out << kTxdMagic << '\n';
    for (const TxdTextureInfo& t : textures) out << "texture " << t.name << ' ' << t.width << ' ' << t.height << '\n';
    return out.str();
}

}  // namespace simhost
