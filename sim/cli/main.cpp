// ruskelt-sim: the simulated game's command line.
#include <CLI/CLI.hpp>

#include "check_verb.h"
#include "drive_verbs.h"
#include "host/output_file.h"
#include "log_verb.h"
#include "make_txd_verb.h"
#include "verbs.h"

int main(int argc, char** argv) {
    simhost::WatchStdout();
    // Named, so that "Usage:" shows the command and not the binary's path.
    CLI::App app{"ruskelt-sim: a simulated game that loads the Ruskelt plugin module", "ruskelt-sim"};
    app.require_subcommand(1);
    app.set_version_flag("-v,--version", std::string("ruskelt-sim ") + RUSKELT_VERSION);
    int exitCode = simcli::kExitOk;
    simcli::AddRunVerb(app, exitCode);
    simcli::AddRenderVerb(app, exitCode);
    simcli::AddMakeDemoPackVerb(app, exitCode);
    simcli::AddCheckVerb(app, exitCode);
    simcli::AddLogVerb(app, exitCode);
    simcli::AddMakeTxdVerb(app, exitCode);
    return simcli::ParseAndRun(app, argc, argv, exitCode);
}
