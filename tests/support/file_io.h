// Whole-file reads and shell quoting, for test programs that read what they
// or a child process wrote. Small enough to live inline, so that programs
// which do not link the test support library can use them too.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace rtest {

// The whole file, or an empty string when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `s` as one word for /bin/sh: in single quotes, each single quote spelled '\''.
inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace rtest
