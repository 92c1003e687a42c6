// The module's entry points for the page's main thread (web/core_api.js):
// each reads its inputs from, and writes its outputs to, emscripten's file
// system, where the API puts and takes them.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/check_output.h"
#include "check/pack_check.h"
#include "drive/demo_pack.h"
#include "drive/drive_file.h"
#include "drive/render.h"
#include "host/txd_write.h"
#include "journal_text.h"
#include "logdoc/log_doctor.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameDir = "/game";
constexpr const char* kOutDir = "/out";

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `work`; a refusal's message goes to /out/error.txt and the answer is 1.
template <class Work>
int Guarded(Work work) {
    std::error_code ec;
    fs::create_directories(kOutDir, ec);
    try {
        work();
        return 0;
    } catch (const std::exception& e) {
        WriteText(fs::path(kOutDir) / "error.txt", e.what());
        return 1;
    }
}

}  // namespace

extern "C" {

// Renders the drive file at drivePath through the plugin of this instance
// (built in /game, where the page laid out the pack): /out/render.wav and
// with `withJournal` /out/journal.txt; the plugin's log is /game/Ruskelt_log.txt.
EMSCRIPTEN_KEEPALIVE int rk_render(const char* drivePath, int fps, int withJournal) {
    return Guarded([&] {
        const simdrive::DriveFile drive =
            simdrive::ParseDriveText(ReadText(drivePath), fs::path(drivePath).filename().string());
        std::vector<simaudio::JournalEntry> journal;
        simdrive::RenderOptions options;
        options.packDir = kGameDir;
        options.gameDir = fs::path(kGameDir);
        options.modulePath = fs::path(kGameDir) / "libruskelt.so";
        options.outWav = fs::path(kOutDir) / "render.wav";
        options.fps = fps;
        options.hostLaidOutGame = true;
        if (withJournal != 0) options.journal = &journal;
        const simdrive::RenderResult result = simdrive::RenderDrive(drive, options);
        // What the native command reports as plugin faults (it then exits 1).
        std::string faults;
        for (const std::string& fault : result.faults) faults += fault + '\n';
        if (!result.unloadProblem.empty()) faults += result.unloadProblem + '\n';
        WriteText(fs::path(kOutDir) / "faults.txt", faults);
        if (withJournal != 0) WriteText(fs::path(kOutDir) / "journal.txt", ruskeltweb::JournalText(journal));
    });
}

// The demo pack, as `ruskelt-sim make-demo-pack DIR` writes it.
EMSCRIPTEN_KEEPALIVE int rk_demo_pack(const char* dir, int model) {
    return Guarded([&] { simdrive::WriteDemoPack(dir, model); });
}

// The log doctor on the log at logPath: /out/doctor.json and /out/doctor.html.
EMSCRIPTEN_KEEPALIVE int rk_doctor(const char* logPath) {
    return Guarded([&] {
        const logdoc::Report report = logdoc::ReadLogFile(logPath);
        WriteText(fs::path(kOutDir) / "doctor.json", logdoc::FormatJson(report));
        WriteText(fs::path(kOutDir) / "doctor.html", logdoc::FormatHtml(report));
    });
}

// The pack check of the pack in /game (the current folder), as `ruskelt-sim
// check --json .` reports it: /out/check.json.
EMSCRIPTEN_KEEPALIVE int rk_check() {
    return Guarded([&] {
        const simcheck::PackReport report = simcheck::CheckPackReport(".", simcheck::CheckOptions{});
        WriteText(fs::path(kOutDir) / "check.json", simcheck::FormatJson(report, "."));
    });
}

// fmod.txd from an image's pixels (rows from the top, R, G, B, A) in the file
// at rgbaPath, as `ruskelt-sim make-txd` makes it from a PNG of that image:
// /out/fmod.txd; a refusal gives make-txd's reason, with `shown` naming the image.
// The sides come as JS numbers: a fraction or a side past any image's is
// refused as such, never wrapped into a size that would be taken.
EMSCRIPTEN_KEEPALIVE int rk_make_txd(const char* rgbaPath, double width, double height, const char* shown) {
    return Guarded([&] {
        if (!(width == std::floor(width)) || !(height == std::floor(height)))
            throw std::invalid_argument(std::string(shown) + ": the width and height are whole numbers of pixels");
        const auto side = [](double v) { return static_cast<std::int64_t>(std::clamp(v, -0x1p53, 0x1p53)); };
        const std::string pixels = ReadText(rgbaPath);
        const simhost::LogoTxd txd = simhost::MakeLogoTxd(shown, side(width), side(height),
                                                          std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
        WriteText(fs::path(kOutDir) / "fmod.txd", txd.bytes);
    });
}

}  // extern "C"
