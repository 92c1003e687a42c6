// Texture dictionaries ("fmod.txd") as the simulated game reads them: the
// game's own binary form (a RenderWare binary stream holding Direct3D 9
// native textures), and a small text form of the simulator's for tests. Both
// are described in docs/txd.md. Portable C++ without dependencies: the game
// stand-in and the browser build read dictionaries through it too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simhost {

struct TxdTextureInfo {
    std::string name;
    int width = 0;
    int height = 0;
};

inline constexpr std::string_view kTxdMagic = "RSKT-TXD 1";

// ---- the text form ----

// The textures of a dictionary in file order, or nothing when the text is
// not a dictionary.
std::optional<std::vector<TxdTextureInfo>> ParseTxd(std::string_view text);
// The text of a dictionary holding these textures (for tests and packs).
std::string FormatTxd(const std::vector<TxdTextureInfo>& textures);

// ---- the binary form ----

// What stops the game from using a file, by kind (the reason says more).
enum class TxdProblem {
    None,
    Unreadable,      // no such file, a folder, a read error, larger than the reader takes
    Empty,           // zero bytes
    Truncated,       // a section runs past the end of the file
    WrongSection,    // a section of another type where the layout has one of its own
    WrongPlatform,   // a native texture for another platform than the PC's Direct3D 9
    SizesDoNotNest,  // a section's size disagrees with what it holds
    BadRaster,       // a raster the game cannot make: no pixels, levels of the wrong size
    BadText,         // the simulator's text form, malformed
};

enum class TxdForm { None, Binary, Text };

struct TxdReading {
    TxdForm form = TxdForm::None;
    TxdProblem problem = TxdProblem::None;
    std::string reason;                    // why the dictionary cannot be used, for a person; empty when it can
    std::vector<TxdTextureInfo> textures;  // in file order; empty unless the whole file reads
    std::vector<std::string> notes;        // things out of the ordinary that do not stop the game
    bool Usable() const { return problem == TxdProblem::None; }
};

// One texture for the binary writer: pixels row by row from the top, 4 bytes
// a pixel in the order R, G, B, A.
struct TxdImage {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// The longest texture name the format holds (32 bytes with the terminating zero).
inline constexpr std::size_t kTxdMaxNameLength = 31;
// The largest side the format holds (a 16-bit field).
inline constexpr int kTxdMaxSide = 65535;
// The reader takes files up to this size.
inline constexpr std::uintmax_t kTxdMaxFileBytes = 256u * 1024u * 1024u;

// The bytes of a dictionary holding `image` as one uncompressed 32-bit
// Direct3D 9 texture. Throws std::invalid_argument for an image the format
// cannot hold (empty or over-long name, a side of 0 or over 65535, pixels
// that do not match the size, more than 4 GiB of pixels).
std::string WriteTxdBinary(const TxdImage& image);

// Reads a dictionary, binary or text, as the simulated game does.
TxdReading ReadTxdBytes(std::string_view bytes);
// The same from a file; a file that cannot be read is a problem too.
TxdReading ReadTxdFile(const std::filesystem::path& path);
// The same from a file named as the game names it, opened by that very name
// (on Windows the ANSI code page's bytes reach the system as they are, as
// the game's own loader hands them on).
TxdReading ReadTxdFile(const char* name);

}  // namespace simhost
