// `ruskelt-sim make-txd LOGO.png --out fmod.txd`: the logo's texture
// dictionary in the game's own binary form, made from a PNG image.
#pragma once

#include <CLI/CLI.hpp>

namespace simcli {

void AddMakeTxdVerb(CLI::App& app, int& exitCode);

}  // namespace simcli
