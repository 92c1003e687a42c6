// The one rule for a pack copied into a game folder: neither folder may lie
// inside the other, once symbolic links are resolved. Copying a pack into a
// folder inside itself never ends (a pack that is a link to / copies itself
// into its own copy), and a game folder that is emptied would take the pack
// with it.
#pragma once

#include <filesystem>
#include <string>

namespace simhost {

// A path made absolute and lexically normal, as runs name their files and
// folders (normalised as given when the working folder cannot be read).
std::filesystem::path AbsolutePath(const std::filesystem::path& path);

// Whether `inner` is `outer` or lies below it, both resolved through
// symbolic links (the path components that do not exist yet taken as written).
bool FolderWithin(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Empty when the pack and the game folder are apart; otherwise what is
// wrong, naming both folders.
std::string PackAndGameFolderClash(const std::filesystem::path& pack, const std::filesystem::path& gameDir);

// Copies `from` (a file, or a folder with what it holds down to `depth`
// folders below it) to `to`. Only regular files are copied, each read
// through its opened descriptor: a FIFO or a device in a downloaded pack is
// named and never read. Throws std::runtime_error, naming the file by its
// path inside `pack` ("the pack's rskt/411/idle.wav is a FIFO, not a regular
// file").
void CopyPackFiles(const std::filesystem::path& from, const std::filesystem::path& to,
                   const std::filesystem::path& pack, int depth);

}  // namespace simhost
