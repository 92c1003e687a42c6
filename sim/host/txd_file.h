// The simulator's on-disk form of a texture dictionary ("fmod.txd"): a small
// text file, described in docs/txd.md. It stands in for the game's binary
// format; only the presence of textures matters to the plugin.
#pragma once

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

// The textures of a dictionary in file order, or nothing when the text is
// not a dictionary.
std::optional<std::vector<TxdTextureInfo>> ParseTxd(std::string_view text);
// Reads and parses a file; nothing when it cannot be read or parsed.
std::optional<std::vector<TxdTextureInfo>> ReadTxdFile(const std::filesystem::path& path);
// The text of a dictionary holding these textures (for tests and packs).
std::string FormatTxd(const std::vector<TxdTextureInfo>& textures);

}  // namespace simhost
