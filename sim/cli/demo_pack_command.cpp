// `ruskelt-sim make-demo-pack`: synthesises a sound pack to try the plugin with.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "drive/demo_pack.h"
#include "drive_verbs.h"
#include "host/excerpt.h"
#include "host/input_file.h"
#include "verbs.h"

namespace simcli {
namespace {

struct DemoPackArgs {
    std::string dir;
    int model = 411;
};

int MakeDemoPack(const DemoPackArgs& args) {
    // Made when missing; a file (or a file in its path) in the way is said
    // as for any folder given.
    if (const std::string problem = simhost::FolderProblem(args.dir); !problem.empty() && problem != "does not exist") {
        std::cerr << "ruskelt-sim: make-demo-pack refused: " << simhost::NamePath("pack folder", args.dir) << " "
                  << problem << '\n';
        return kExitRefused;
    }
    std::vector<std::filesystem::path> files;
    try {
        files = simdrive::WriteDemoPack(args.dir, args.model);
    } catch (const std::filesystem::filesystem_error& e) {
        // The system's reason, with the folder or file it was about, in the
        // words of every other refusal (not the library's own layout).
        std::cerr << "ruskelt-sim: make-demo-pack failed: cannot make " << simhost::QuotePath(e.path1()) << ": "
                  << e.code().message() << '\n';
        return kExitRefused;
    } catch (const std::exception& e) {
        std::cerr << "ruskelt-sim: make-demo-pack failed: " << e.what() << '\n';
        return kExitRefused;
    }
    for (const std::filesystem::path& f : files) {
        std::error_code ec;
        std::filesystem::path shown = std::filesystem::absolute(f, ec);
        std::cout << (ec ? f : shown).lexically_normal().string() << '\n';
    }
    return kExitOk;
}

}  // namespace

void AddMakeDemoPackVerb(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<DemoPackArgs>();
    CLI::App* verb = app.add_subcommand("make-demo-pack",
                                        "Synthesise a demo sound pack: DIR/rskt/<model>/ with the six sounds, "
                                        "and DIR/rskt/test.wav");
    verb->add_option("dir", args->dir, "Pack folder (created if missing)")->required();
    verb->add_option("--model", args->model, "Vehicle model id of the sounds (default 411)")->check(NumberIn(0, 65535));
    verb->callback([args, &exitCode] { exitCode = MakeDemoPack(*args); });
}

}  // namespace simcli
