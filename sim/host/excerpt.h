// A piece of someone's input quoted in a message: short, whatever its length,
// and with its control bytes shown escaped, so that a refusal of a 1 MB key
// is one line and a name holding ESC cannot drive the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace simhost {

// `text` between `quote`s: control bytes as \xNN (and a backslash doubled);
// beyond `max` bytes, cut at a character's start, followed by "..." and how
// long the whole was: "aaaaaaaa..." (1048576 bytes).
std::string QuoteExcerpt(std::string_view text, char quote = '"', std::size_t max = 48);

}  // namespace simhost
