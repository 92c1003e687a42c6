#include "make_txd_verb.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/excerpt.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "host/txd_write.h"
#include "verbs.h"

namespace simcli {
namespace {

struct MakeTxdArgs {
    std::string png;
    std::string out;
};

// Why nothing was made (said as "make-txd refused: ..."), or, with
// `failed`, why the making stopped ("make-txd failed: ...").
struct Refused : std::exception {
    explicit Refused(std::string r, bool f = false) : reason(std::move(r)), failed(f) {}
    std::string reason;
    bool failed;
};

// The image as rows of R, G, B, A from the top, through libpng (any PNG:
// palette, grey, 16-bit, interlaced, with or without transparency), made
// into the dictionary by the writer the browser build uses too.
simhost::LogoTxd DecodePng(const std::string& bytes, const std::string& shown) {
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        throw Refused(shown + " is not a PNG image (it does not start with the PNG signature)");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw Refused(shown + " is not a PNG image libpng can read: " + image.message);
    // Frees libpng's state on every way out.
    std::unique_ptr<png_image, void (*)(png_image*)> guard(&image, [](png_image* i) { png_image_free(i); });
    // Refused before the pixels are decoded: they may not fit in memory.
    if (const std::string refusal = simhost::LogoSizeRefusal(shown, image.width, image.height); !refusal.empty())
        throw Refused(refusal);
    // A 16-bit file without gamma information is taken as sRGB, as browsers
    // and image editors take it; libpng's default, linear, washes it out.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        throw Refused(shown + " cannot be decoded: " + image.message);
    try {
        return simhost::MakeLogoTxd(shown, image.width, image.height, std::move(rgba));
    } catch (const simhost::LogoRefused& r) {
        throw Refused(r.what());
    }
}

int MakeTxd(const MakeTxdArgs& args) {
    try {
        if (const std::string clash = simhost::OutputOverInput(args.out, {args.png}, "dictionary", "--out");
            !clash.empty())
            throw Refused(clash);
        // A dictionary that could not be put in place is said before the image is read.
        if (const std::string problem = simhost::OutputPlaceProblem(args.out); !problem.empty())
            throw Refused("cannot write " + simhost::NamePath("dictionary", args.out, "--out") + ": " + problem);
        simhost::InputFile in(args.png);
        std::string bytes;
        if (!in.ok() || !in.ReadAll(simhost::kLogoMaxPngBytes, bytes))
            throw Refused(simhost::NamePath("image", args.png) + " " + in.reason());
        // Named as the Studio's logo tab names it, which gives the same reasons.
        const simhost::LogoTxd txd = DecodePng(bytes, args.png);

        simhost::OutputFile out(args.out, "dictionary", "--out");
        if (!out.ok() || !out.Write(txd.bytes) || !out.Commit()) throw Refused(out.reason(), true);

        std::cout << simhost::LogoTxdSummary(args.out, txd) << '\n';
        if (const std::string note = simhost::LogoScaleNote(txd); !note.empty())
            std::cerr << "ruskelt-sim: note: " << note << '\n';
        if (const std::string error = simhost::StdoutWriteError(); !error.empty()) {
            std::cerr << "ruskelt-sim: " << error << '\n';
            return kExitRefused;
        }
        return kExitOk;
    } catch (const Refused& r) {
        std::cerr << "ruskelt-sim: make-txd " << (r.failed ? "failed: " : "refused: ") << r.reason << '\n';
    } catch (const std::exception& e) {
        std::cerr << "ruskelt-sim: make-txd: " << e.what() << '\n';
    }
    return kExitRefused;
}

}  // namespace

void AddMakeTxdVerb(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<MakeTxdArgs>();
    CLI::App* verb = app.add_subcommand(
        "make-txd",
        "Make fmod.txd, the FMOD logo's texture dictionary in the game's own format, from a PNG image "
        "(128 x 64 shows pixel for pixel). Exit 0: written; 2: refused, with the reason");
    verb->add_option("png", args->png, "The logo as a PNG image")->required();
    verb->add_option("--out", args->out, "The dictionary to write (put it beside Ruskelt.asi as fmod.txd)")->required();
    verb->callback([args, &exitCode] { exitCode = MakeTxd(*args); });
}

}  // namespace simcli
