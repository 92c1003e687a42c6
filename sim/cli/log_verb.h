// `ruskelt-sim log`: reads a Ruskelt_log.txt and says what went right and wrong.
#pragma once

#include <CLI/CLI.hpp>

namespace simcli {

// `ruskelt-sim log PATH/Ruskelt_log.txt [--json] [--html OUT.html]`
void AddLogVerb(CLI::App& app, int& exitCode);

}  // namespace simcli
