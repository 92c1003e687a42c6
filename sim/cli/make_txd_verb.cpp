#include "make_txd_verb.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/input_file.h"
#include "host/output_file.h"
#include "host/txd_file.h"
#include "verbs.h"

namespace simcli {
namespace {

// The plugin takes the dictionary's first texture whatever its name; the
// file's own name is the one that tells a reader what it holds.
constexpr const char* kTextureName = "fmod";
// The menu draws the logo as a 128 x 64 rectangle of screen pixels.
constexpr int kDrawnWidth = 128;
constexpr int kDrawnHeight = 64;
// make-txd's own bounds, far above the drawn size: a larger image only makes
// the file larger (4096 x 4096 is 64 MiB of pixels).
constexpr int kMaxSide = 4096;
constexpr std::uint64_t kMaxPngBytes = 64u * 1024u * 1024u;

struct MakeTxdArgs {
    std::string png;
    std::string out;
};

struct Refused : std::exception {
    explicit Refused(std::string r) : reason(std::move(r)) {}
    std::string reason;
};

// The image as rows of R, G, B, A from the top, through libpng (any PNG:
// palette, grey, 16-bit, interlaced, with or without transparency).
simhost::TxdImage DecodePng(const std::string& bytes, const std::string& shown) {
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        throw Refused(shown + " is not a PNG image (it does not start with the PNG signature)");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw Refused(shown + " is not a PNG image libpng can read: " + image.message);
    // Frees libpng's state on every way out.
    std::unique_ptr<png_image, void (*)(png_image*)> guard(&image, [](png_image* i) { png_image_free(i); });
    const std::uint32_t w = image.width;
    const std::uint32_t h = image.height;
    if (w > kMaxSide || h > kMaxSide)
        throw Refused(shown + " is " + std::to_string(w) + " x " + std::to_string(h) + " pixels, larger than make-txd takes (" +
                      std::to_string(kMaxSide) + " on a side); the menu draws the logo " + std::to_string(kDrawnWidth) +
                      " x " + std::to_string(kDrawnHeight) + ": scale the image down");
    image.format = PNG_FORMAT_RGBA;
    simhost::TxdImage out{kTextureName, static_cast<int>(w), static_cast<int>(h), {}};
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
        throw Refused(shown + " cannot be decoded: " + image.message);
    return out;
}

int MakeTxd(const MakeTxdArgs& args) {
    try {
        if (const std::string clash = simhost::OutputOverInput(args.out, {args.png}); !clash.empty())
            throw Refused("make-txd: " + clash);
        simhost::InputFile in(args.png);
        std::string bytes;
        if (!in.ok() || !in.ReadAll(kMaxPngBytes, bytes)) throw Refused(args.png + ": " + in.reason());
        const simhost::TxdImage image = DecodePng(bytes, args.png);
        const std::string txd = simhost::WriteTxdBinary(image);

        simhost::OutputFile out(args.out);
        if (!out.ok() || !out.Write(txd) || !out.Commit()) throw Refused(out.reason());

        bool alpha = false;
        for (std::size_t i = 3; i < image.rgba.size(); i += 4) alpha = alpha || image.rgba[i] != 255;
        std::cout << args.out << ": the texture \"" << image.name << "\", " << image.width << " x " << image.height
                  << " pixels, 32-bit " << (alpha ? "with" : "without") << " transparency, " << txd.size()
                  << " bytes\n";
        if (image.width != kDrawnWidth || image.height != kDrawnHeight)
            std::cerr << "ruskelt-sim: note: the menu draws the logo " << kDrawnWidth << " x " << kDrawnHeight
                      << " pixels, so this " << image.width << " x " << image.height
                      << " image is scaled to that; a " << kDrawnWidth << " x " << kDrawnHeight
                      << " image shows pixel for pixel\n";
        if (const std::string error = simhost::StdoutWriteError(); !error.empty()) throw Refused(error);
        return kExitOk;
    } catch (const Refused& r) {
        std::cerr << "ruskelt-sim: " << r.reason << '\n';
    } catch (const std::exception& e) {
        std::cerr << "ruskelt-sim: make-txd: " << e.what() << '\n';
    }
    return kExitRefused;
}

}  // namespace

void AddMakeTxdVerb(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<MakeTxdArgs>();
    CLI::App* verb = app.add_subcommand(
        "make-txd", "Make fmod.txd, the FMOD logo's texture dictionary in the game's own format, from a PNG image "
                    "(128 x 64 shows pixel for pixel). Exit 0: written; 2: refused, with the reason");
    verb->add_option("png", args->png, "The logo as a PNG image")->required();
    verb->add_option("--out", args->out, "The dictionary to write (put it beside Ruskelt.asi as fmod.txd)")->required();
    verb->callback([args, &exitCode] { exitCode = MakeTxd(*args); });
}

}  // namespace simcli
