#include "verbs.h"

namespace simcli {

int ParseAndRun(CLI::App& app, int argc, char** argv, const int& exitCode) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int printed = app.exit(e);  // prints the message (or the help, the version)
        return printed == 0 ? kExitOk : kExitRefused;
    }
    return exitCode;
}

}  // namespace simcli
