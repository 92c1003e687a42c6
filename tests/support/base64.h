// A base64 reader for tests (RFC 4648, padded, no line breaks): nullopt for
// anything else, so that a test sees a malformed encoding rather than bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rtest {

inline std::optional<std::string> DecodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=' && i + 2 >= text.size()) {
            ++padding;
            continue;
        }
        if (v < 0 || padding > 0) return std::nullopt;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Padding only where the last group is short, and no stray bits.
    const std::size_t tail = (text.size() - padding) % 4;
    if ((padding == 0) != (tail == 0) || (tail != 0 && tail + padding != 4)) return std::nullopt;
    if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace rtest
