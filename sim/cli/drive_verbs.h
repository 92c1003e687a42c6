// The verbs of ruskelt-sim that hear a sound pack: rendering a drive to WAV
// and making the demo pack. Each adds its subcommand, as the verbs of
// verbs.h do, and stores the process's exit code in `exitCode`.
#pragma once

#include <CLI/CLI.hpp>

namespace simcli {

// `ruskelt-sim render DRIVE --pack DIR --out OUT.wav [--fps N] [--plot SVG]
//  [--telemetry CSV] [--game-dir DIR] [--pcm16] [--plugin PATH]
//  [--report HTML] [--stems DIR] [--compare PACK_B]`
void AddRenderVerb(CLI::App& app, int& exitCode);

// `ruskelt-sim make-demo-pack DIR [--model ID]`
void AddMakeDemoPackVerb(CLI::App& app, int& exitCode);

}  // namespace simcli
