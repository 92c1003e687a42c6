// The FMOD logo's dictionary (fmod.txd) made from an image's pixels: the
// limits, refusals and wording of `ruskelt-sim make-txd`, shared by the verb
// (which decodes the PNG with libpng) and the browser build (whose page
// decodes it with the browser's own decoder). Portable C++, no dependencies.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace simhost {

// The plugin takes the dictionary's first texture whatever its name; the
// file's own name is the one that tells a reader what it holds.
inline constexpr const char* kLogoTextureName = "fmod";
// The menu draws the logo as a 128 x 64 rectangle of screen pixels.
inline constexpr int kLogoDrawnWidth = 128;
inline constexpr int kLogoDrawnHeight = 64;
// make-txd's own bounds, far above the drawn size: a larger image only makes
// the file larger (4096 x 4096 is 64 MiB of pixels).
inline constexpr int kLogoMaxSide = 4096;
inline constexpr std::uint64_t kLogoMaxPngBytes = 64u * 1024u * 1024u;

// An image make-txd will not take; what() is the reason for a person.
struct LogoRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why make-txd refuses an image of this size, or "" when it takes it.
// `shown` names the image (the PNG's path).
std::string LogoSizeRefusal(const std::string& shown, std::int64_t width, std::int64_t height);

struct LogoTxd {
    std::string bytes;  // the file
    int width = 0;
    int height = 0;
    bool alpha = false;  // a pixel is not opaque
};

// The dictionary holding `rgba` (rows from the top, R, G, B, A) as the
// texture "fmod". Throws LogoRefused for a size make-txd refuses (checked
// before the pixels) or pixels that do not match the size.
LogoTxd MakeLogoTxd(const std::string& shown, std::int64_t width, std::int64_t height, std::vector<std::uint8_t> rgba);

// make-txd's line on what it wrote: `fmod.txd: the texture "fmod", 128 x 64
// pixels, 32-bit without transparency, 32936 bytes`.
std::string LogoTxdSummary(const std::string& outName, const LogoTxd& txd);
// Its note for an image of another size than the drawn one, "" otherwise.
std::string LogoScaleNote(const LogoTxd& txd);

}  // namespace simhost
