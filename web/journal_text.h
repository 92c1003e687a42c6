// The audio engine's journal as text, one line per call, for comparing the
// browser's render with the native one (the same function on both sides).
#pragma once

#include <string>
#include <vector>

#include "audio/engine.h"

namespace ruskeltweb {

// "seq call kind#id (name=value, ...) -> result {name=value, ...}", one line
// per entry, each ending in a newline.
std::string JournalText(const std::vector<simaudio::JournalEntry>& journal);

}  // namespace ruskeltweb
