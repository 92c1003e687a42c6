/*
 * Turns the command line into one verb's run and an exit code, and holds the checks and wordings
 * the verbs share. ParseAndRun looks at the words itself first: no command, help, an unknown
 * command, a stray option and a repeated option are answered before CLI11 parses. app.parse then
 * runs the verb's callback, which stores its result behind exitCode. OneOf and NumberIn are
 * validators the verbs attach to their options, and their messages come back through
 * ParseErrorWords.
 */
#include "verbs.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "host/output_file.h"

namespace simcli {
namespace {

std::string CommandList(CLI::App& app) {
    std::string list;
    // An empty filter makes CLI11 return all subcommands, not just the ones parsed.
    for (const CLI::App* sub : app.get_subcommands({})) list += (list.empty() ? "" : ", ") + sub->get_name();
    return list;
}

// An option given twice would silently keep one of the two (or fail with a
// count): say which, with both values.
std::string RepeatedOption(CLI::App& verb, const std::vector<std::string>& words) {
    for (const CLI::Option* option : verb.get_options()) {
        // Passes over flags, which take no value, options that may repeat, such as check's
        // --model, and positionals, which have no long name.
        if (option->get_items_expected_max() != 1 || option->get_lnames().empty()) continue;
        std::vector<std::string> values;
        for (std::size_t i = 0; i < words.size(); ++i) {
            for (const std::string& name : option->get_lnames()) {
                const std::string flag = "--" + name;
                // Both spellings count: "--fps 30 --fps=60" collects 30 and 60 and gives "--fps is
                // given 2 times (30, 60): give it once". An option as the last word adds an empty
                // value, so it still counts.
                if (words[i] == flag) {
                    values.push_back(i + 1 < words.size() ? words[i + 1] : "");
                } else if (words[i].rfind(flag + "=", 0) == 0) {
                    values.push_back(words[i].substr(flag.size() + 1));
                }
            }
        }
        if (values.size() > 1) {
            std::string given;
            for (const std::string& v : values) given += (given.empty() ? "" : ", ") + v;
            return "--" + option->get_lnames().front() + " is given " + std::to_string(values.size()) + " times (" +
                   given + "): give it once";
        }
    }
    return {};
}

// A parse error of CLI11 in plain words: "unknown option --loud", "--pack
// needs a value"; what it says itself otherwise ("--pack is required",
// "--fps: 'abc' is not a number").
std::string ParseErrorWords(const CLI::ParseError& e) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        // The leftover words follow the first ": " and are split at spaces, so "--loud extra"
        // becomes "unknown option --loud; unexpected argument 'extra'".
        const std::size_t colon = what.find(": ");
        if (colon != std::string::npos) {
            std::string words;
            std::size_t at = colon + 2;
            while (at < what.size()) {
                std::size_t end = what.find(' ', at);
                if (end == std::string::npos) end = what.size();
                const std::string word = what.substr(at, end - at);
                if (!word.empty()) {
                    words += words.empty() ? "" : "; ";
                    words += word[0] == '-' ? "unknown option " + word : "unexpected argument '" + word + "'";
                }
                at = end + 1;
            }
            if (!words.empty()) return words;
        }
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        // Matches the whole message, as in "--pack: 1 required TEXT missing"; other wording falls
        // through to CLI11's own text.
        static const std::regex missing(R"(^(\S+): \d+ required \S+ missing$)");
        std::smatch m;
        if (std::regex_match(what, m, missing)) return m[1].str() + " needs a value";
    }
    return what;
}

}  // namespace

CLI::Validator OneOf(std::vector<std::string> words) {
    std::string list;
    for (const std::string& w : words) list += (list.empty() ? "" : ", ") + w;
    // The lambda owns copies of the words and the list, since it runs after OneOf has returned. An
    // empty string means the value is accepted.
    return CLI::Validator(
        [words, list](const std::string& text) -> std::string {
            for (const std::string& w : words)
                if (text == w) return {};
            return "'" + text + "' is not one of " + list;
        },
        list);
}

CLI::Validator NumberIn(long long lo, long long hi) {
    return CLI::Validator(
        [lo, hi](const std::string& text) -> std::string {
            char* end = nullptr;
            // strtoll sets errno on overflow but never clears it, so an old ERANGE would refuse a
            // good number.
            errno = 0;
            const long long v = std::strtoll(text.c_str(), &end, 10);
            // The end pointer must reach the terminator: "12x" stops at the x and is refused.
            if (text.empty() || end == nullptr || *end != '\0' || errno == ERANGE) {
                return "'" + text + "' is not a number";
            }
            // Both bounds are allowed: NumberIn(0, 65535) takes 65535 and refuses 65536.
            if (v < lo || v > hi) {
                return text + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
            }
            return {};
        },
        std::to_string(lo) + " to " + std::to_string(hi));
}

// exitCode is a reference to the variable the callbacks write to, so its value after app.parse is
// the verb's result; a copy would keep the starting value.
int ParseAndRun(CLI::App& app, int argc, char** argv, const int& exitCode) {
    const std::string name = app.get_name();
    // Help or a version that never reached its reader is no success either.
    auto printed = [&name] {
        if (const std::string lost = simhost::StdoutWriteError(); !lost.empty()) {
            std::cerr << name << ": " << lost << '\n';
            return kExitRefused;
        }
        return kExitOk;
    };
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::cerr << name << ": no command given; the commands are " << CommandList(app) << ".\n"
                  << "Run '" << name << " help' or '" << name << " COMMAND --help' for more.\n";
        return kExitRefused;
    }
    // Answered here, before the lookup below would take it for a command name.
    if (words[0] == "help") {
        CLI::App* verb = nullptr;
        if (words.size() > 1) {
            try {
                verb = app.get_subcommand(words[1]);
            } catch (const CLI::OptionNotFound&) {
                std::cerr << name << ": no command '" << words[1] << "'; the commands are " << CommandList(app)
                          << ".\n";
                return kExitRefused;
            }
        }
        std::cout << (verb != nullptr ? verb->help(name) : app.help());
        return printed();
    }
    // Who speaks in a usage error: the verb when one is given, as
    // "ruskelt-sim render: --pack is required".
    std::string speaker = name;
    if (words[0].empty() || words[0][0] != '-') {
        CLI::App* verb = nullptr;
        try {
            verb = app.get_subcommand(words[0]);
        } catch (const CLI::OptionNotFound&) {
            std::cerr << name << ": unknown command '" << words[0] << "'; the commands are " << CommandList(app)
                      << ".\nRun '" << name << " help' for more.\n";
            return kExitRefused;
        }
        speaker = name + " " + words[0];
        // Comes before the parse, so this wording wins over CLI11's count error.
        if (const std::string repeated = RepeatedOption(*verb, {words.begin() + 1, words.end()}); !repeated.empty()) {
            std::cerr << speaker << ": " << repeated << '\n';
            return kExitRefused;
        }
    } else if (words[0] != "-h" && words[0] != "--help" && words[0] != "-v" && words[0] != "--version") {
        // Before the command: only help and the version are options there.
        std::cerr << name << ": unknown option " << words[0] << "; give a command first: " << CommandList(app)
                  << ".\nRun '" << name << " help' for more.\n";
        return kExitRefused;
    }
    // Success is derived from ParseError, so its handler has to come first, or help and version
    // would be reported as errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        app.exit(e);  // prints the help or the version
        return printed();
    } catch (const CLI::ParseError& e) {
        std::cerr << speaker << ": " << ParseErrorWords(e) << "\nRun '" << speaker << " --help' for more.\n";
        return kExitRefused;
    }
    // Output that never reached its reader (a full disk, a closed pipe) is
    // no success, whatever the verb found (a verb that refused already said
    // why).
    if (exitCode == kExitRefused) return exitCode;
    if (const std::string lost = simhost::StdoutWriteError(); !lost.empty()) {
        std::cerr << name << ": " << lost << '\n';
        return kExitRefused;
    }
    return exitCode;
}

}  // namespace simcli
