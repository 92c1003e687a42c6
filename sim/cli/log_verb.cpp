/*
 * Adds the log subcommand, which reads a session's log and reports on it. ReadLog prepares the
 * optional HTML page first, reads the log, prints the findings as text or JSON, then writes and
 * commits the page. The exit code comes last: kExitRefused when a step fails, kExitPluginFault
 * when a fix is a problem, else kExitOk.
 */
#include "log_verb.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "host/excerpt.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "logdoc/log_doctor.h"
#include "verbs.h"

namespace simcli {
namespace {

struct LogArgs {
    std::string log;
    bool json = false;
    std::string html;
};

int ReadLog(const LogArgs& args) {
    // The page is checked before anything is read or printed: never over the
    // log itself, and into a folder that exists.
    std::optional<simhost::OutputFile> page;
    if (!args.html.empty()) {
        if (const std::string clash = simhost::OutputOverInput(args.html, {args.log}, "page", "--html");
            !clash.empty()) {
            std::cerr << "ruskelt-sim: log refused: " << clash << '\n';
            return kExitRefused;
        }
        // Held in an optional: without --html it stays unset, and the writing step below is
        // skipped.
        page.emplace(args.html, "page", "--html");
        if (!page->ok()) {
            std::cerr << "ruskelt-sim: log refused: " << page->reason() << '\n';
            return kExitRefused;
        }
    }
    logdoc::Report report;
    try {
        report = logdoc::ReadLogFile(args.log);
    } catch (const simhost::InputFileError& e) {
        std::cerr << "ruskelt-sim: log refused: " << simhost::NamePath("log", args.log) << " " << e.reason() << '\n';
        return kExitRefused;
    } catch (const std::exception& e) {
        std::cerr << "ruskelt-sim: " << e.what() << '\n';
        return kExitRefused;
    }
    try {
        std::cout << (args.json ? logdoc::FormatJson(report) : logdoc::FormatText(report));
    } catch (const std::exception& e) {  // a JSON writer's error: said, never an abort
        std::cerr << "ruskelt-sim: " << e.what() << '\n';
        return kExitRefused;
    }
    if (page) {
        page->Write(logdoc::FormatHtml(report));
        // The findings have gone to stdout by now, so a failure here costs the page and the exit
        // code, not the text.
        if (!page->Commit()) {
            std::cerr << "ruskelt-sim: log failed: " << page->reason() << '\n';
            return kExitRefused;
        }
        // Left out with --json, where a line after the JSON would spoil it for a parser.
        if (!args.json) std::cout << "\nhtml: " << args.html << '\n';
    }
    // One fix of severity "problem" is enough; other severities leave the exit code alone.
    for (const logdoc::Fix& f : report.fixes)
        if (f.severity == "problem") return kExitPluginFault;
    return kExitOk;
}

}  // namespace

void AddLogVerb(CLI::App& app, int& exitCode) {
    // Shared so that the fields CLI11 writes to last until the callback reads them.
    auto args = std::make_shared<LogArgs>();
    CLI::App* verb = app.add_subcommand(
        "log", "Read a Ruskelt_log.txt from a game session: what started, what each model's sounds did, what to fix");
    verb->add_option("log", args->log, "The log file (Ruskelt_log.txt from the game folder)")->required();
    verb->add_flag("--json", args->json, "Print the findings as JSON instead of text");
    verb->add_option("--html", args->html, "Also write the findings with a timeline as an HTML page");
    verb->callback([args, &exitCode] { exitCode = ReadLog(*args); });
}

}  // namespace simcli
