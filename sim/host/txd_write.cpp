/*
 * Turns RGBA pixels into a one-texture dictionary and words the results for a person. MakeLogoTxd
 * checks the size through LogoSizeRefusal, then the pixel count, and only then hands the image to
 * WriteTxdBinary. The LogoTxd it returns supplies the numbers for LogoTxdSummary and
 * LogoScaleNote, which only build text.
 */
#include "txd_write.h"

#include "txd_file.h"

namespace simhost {

std::string LogoSizeRefusal(const std::string& shown, std::int64_t width, std::int64_t height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    // Sides are judged as 64-bit values, so one too large for an int is refused before MakeLogoTxd
    // narrows it.
    if (width < 1 || height < 1) return shown + " is " + size + ": an image has at least one pixel on each side";
    if (width > kLogoMaxSide || height > kLogoMaxSide)
        return shown + " is " + size + ", larger than make-txd takes (" + std::to_string(kLogoMaxSide) +
               " on a side); the menu draws the logo " + std::to_string(kLogoDrawnWidth) + " x " +
               std::to_string(kLogoDrawnHeight) + ": scale the image down";
    return {};
}

LogoTxd MakeLogoTxd(const std::string& shown, std::int64_t width, std::int64_t height, std::vector<std::uint8_t> rgba) {
    if (const std::string refusal = LogoSizeRefusal(shown, width, height); !refusal.empty()) throw LogoRefused(refusal);
    // The size check above bounds this product at 4096 x 4096 x 4 = 67108864.
    const std::uint64_t want = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    if (rgba.size() != want)
        throw LogoRefused(shown + ": " + std::to_string(rgba.size()) + " bytes of pixels for " + std::to_string(width) +
                          " x " + std::to_string(height) + " pixels, which take " + std::to_string(want) +
                          " (4 a pixel: R, G, B, A)");
    TxdImage image{kLogoTextureName, static_cast<int>(width), static_cast<int>(height), std::move(rgba)};
    LogoTxd out;
    out.width = image.width;
    out.height = image.height;
    // Repeats the writer's own scan, which does not hand its result back; the two must agree for
    // the summary to match the file.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) out.alpha = out.alpha || image.rgba[i] != 255;
    out.bytes = WriteTxdBinary(image);
    return out;
}

std::string LogoTxdSummary(const std::string& outName, const LogoTxd& txd) {
    return outName + ": the texture \"" + kLogoTextureName + "\", " + std::to_string(txd.width) + " x " +
           std::to_string(txd.height) + " pixels, 32-bit " + (txd.alpha ? "with" : "without") + " transparency, " +
           std::to_string(txd.bytes.size()) + " bytes";
}

std::string LogoScaleNote(const LogoTxd& txd) {
    // Both sides must match: 256 x 128 has the same proportions and still gets the note.
    if (txd.width == kLogoDrawnWidth && txd.height == kLogoDrawnHeight) return {};
    const std::string drawn = std::to_string(kLogoDrawnWidth) + " x " + std::to_string(kLogoDrawnHeight);
    return "the menu draws the logo " + drawn + " pixels, so this " + std::to_string(txd.width) + " x " +
           std::to_string(txd.height) + " image is scaled to that; a " + drawn + " image shows pixel for pixel";
}

}  // namespace simhost
