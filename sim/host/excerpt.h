// A piece of someone's input quoted in a message: short, whatever its length,
// and with its control bytes shown escaped, so that a refusal of a 1 MB key
// is one line and a name holding ESC cannot drive the terminal.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace simhost {

// `text` between `quote`s: control bytes as \xNN (and a backslash doubled);
// beyond `max` bytes, cut at a character's start, followed by "..." and how
// long the whole was: "aaaaaaaa..." (1048576 bytes).
std::string QuoteExcerpt(std::string_view text, char quote = '"', std::size_t max = 48);

// A path named in a message: quoted as an excerpt, cut only past 240 bytes
// (a path runs longer than a key or a name), so that most show whole.
std::string QuotePath(const std::filesystem::path& path);

// How a refusal names a file or folder: `the WHAT "PATH" (--OPTION)`, the
// option when one gave it; only the quoted path when `what` is empty.
std::string NamePath(std::string_view what, const std::filesystem::path& path, std::string_view option = {});

}  // namespace simhost
