/*
 * Renders outside text as one quoted line of bounded length for messages. Both path helpers end in
 * QuoteExcerpt with a wider limit, so cutting and escaping are decided in one place.
 */
#include "host/excerpt.h"

#include <cstdio>

namespace simhost {

std::string QuoteExcerpt(std::string_view text, char quote, std::size_t max) {
    // `max` counts bytes of the input, not of the result: with a max of 2, three ESC bytes give
    // two four-character escapes, then "...", the closing quote and (3 bytes).
    std::size_t keep = text.size();
    if (keep > max) {
        keep = max;
        // Not in the middle of a UTF-8 sequence.
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    }
    std::string out(1, quote);
    for (std::size_t i = 0; i < keep; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += static_cast<char>(c);
        }
    }
    if (keep < text.size()) out += "...";
    out += quote;
    if (keep < text.size()) out += " (" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string QuotePath(const std::filesystem::path& path) { return QuoteExcerpt(path.string(), '"', 240); }

std::string NamePath(std::string_view what, const std::filesystem::path& path, std::string_view option) {
    std::string named = what.empty() ? QuotePath(path) : "the " + std::string(what) + " " + QuotePath(path);
    if (!option.empty()) named += " (" + std::string(option) + ")";
    return named;
}

}  // namespace simhost
