/*
 * Adds the check subcommand and runs it. CLI11 writes the options into a CheckArgs, then the
 * callback passes it to Check, whose result lands in the caller's exitCode. Check refuses an
 * unusable folder, prints the report, makes sure stdout took it, and only then turns the findings
 * into an exit code.
 */
#include "check_verb.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "check/check_output.h"
#include "check/pack_check.h"
#include "host/excerpt.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "verbs.h"

namespace simcli {
namespace {

struct CheckArgs {
    std::string pack;
    // Left empty without --model, which the help text gives as every model folder.
    std::vector<int> models;
    bool json = false;
    bool strict = false;
};

int Check(const CheckArgs& args) {
    if (const std::string problem = simhost::FolderProblem(args.pack); !problem.empty()) {
        std::cerr << "ruskelt-sim: check refused: " << simhost::NamePath("pack folder", args.pack) << " " << problem
                  << " (give the folder that holds rskt/)\n";
        return kExitRefused;
    }
    simcheck::CheckOptions options;
    options.models = args.models;
    const simcheck::PackReport report = simcheck::CheckPackReport(args.pack, options);
    std::cout << (args.json ? simcheck::FormatJson(report, args.pack) : simcheck::FormatReport(report, args.pack));
    // A report that did not reach its reader (a full disk, a closed pipe) is
    // no verdict.
    if (const std::string error = simhost::StdoutWriteError(); !error.empty()) {
        std::cerr << "ruskelt-sim: check: " << error << '\n';
        return kExitRefused;
    }
    // Warnings count only with --strict: no errors and two warnings give kExitOk without it and 1
    // with it.
    const bool failed = simcheck::CountSeverity(report.findings, "error") > 0 ||
                        (args.strict && simcheck::CountSeverity(report.findings, "warning") > 0);
    return failed ? 1 : kExitOk;
}

}  // namespace

void AddCheckVerb(CLI::App& app, int& exitCode) {
    // Shared, because the options and the callback use it after this function has returned; the
    // callback's copy of the pointer keeps it alive.
    auto args = std::make_shared<CheckArgs>();
    CLI::App* verb = app.add_subcommand(
        "check",
        "Check a sound pack as the plugin will see it: layout, whether each WAV loads, and whether it will "
        "sound right. Exit 0: no error; 1: an error (with --strict, a warning too); 2: bad usage");
    verb->add_option("pack", args->pack, "Pack folder (the one that holds rskt/)")->required();
    verb->add_option("--model", args->models, "Check only these model ids (repeatable; default: every model folder)")
        ->check(NumberIn(0, 65535))
        ->take_all();
    verb->add_flag("--json", args->json, "Write one JSON object with a \"findings\" array instead of the report");
    verb->add_flag("--strict", args->strict, "Exit 1 on a warning as well");
    // exitCode is held by reference, so it must outlive the parse.
    verb->callback([args, &exitCode] { exitCode = Check(*args); });
}

}  // namespace simcli
