// `ruskelt-sim check PACK [--model N ...] [--json] [--strict]`: checks a sound
// pack the way the plugin will see it (sim/check). Exit 0 without errors, 1
// with an error (with --strict, a warning counts as one), 2 on bad usage.
#pragma once

#include <CLI/CLI.hpp>

namespace simcli {

void AddCheckVerb(CLI::App& app, int& exitCode);

}  // namespace simcli
