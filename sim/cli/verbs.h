// The verbs of ruskelt-sim. A verb is one function that adds its subcommand
// to the application; main() calls each. The subcommand's callback stores the
// process's exit code in `exitCode`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace simcli {

// `ruskelt-sim run SCENARIO --game-dir DIR [--plugin PATH] [--trace FILE]`
void AddRunVerb(CLI::App& app, int& exitCode);

// Exit codes shared by the verbs.
inline constexpr int kExitOk = 0;
inline constexpr int kExitPluginFault = 1;  // the run happened but the plugin misbehaved
inline constexpr int kExitRefused = 2;      // nothing ran: bad input or environment

// Parses the command line and runs the chosen verb. Usage errors (no
// command, an unknown one, an option given twice, unknown option, missing
// argument, bad value) print what was wrong and answer kExitRefused, as does
// standard output that could not be written; `help [COMMAND]`, --help and
// -v/--version answer kExitOk.
int ParseAndRun(CLI::App& app, int argc, char** argv, const int& exitCode);

// A whole number from lo to hi: "'abc' is not a number", "5000 is out of
// range (1 to 1000)".
CLI::Validator NumberIn(long long lo, long long hi);

// One of these words: "'loud' is not one of inline, beside".
CLI::Validator OneOf(std::vector<std::string> words);

// libruskelt.so beside the running executable, or else in ../lib/ruskelt/
// (where cmake --install puts it).
std::filesystem::path DefaultPluginPath();

}  // namespace simcli
