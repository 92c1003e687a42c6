// ruskelt-sim: the simulated game's command line.
#include <CLI/CLI.hpp>

#include "check_verb.h"
#include "drive_verbs.h"
#include "verbs.h"

int main(int argc, char** argv) {
    CLI::App app{"ruskelt-sim: a simulated game that loads the Ruskelt plugin module"};
    app.require_subcommand(1);
    int exitCode = simcli::kExitOk;
    simcli::AddRunVerb(app, exitCode);
    simcli::AddRenderVerb(app, exitCode);
    simcli::AddMakeDemoPackVerb(app, exitCode);
    simcli::AddCheckVerb(app, exitCode);
    CLI11_PARSE(app, argc, argv);
    return exitCode;
}
