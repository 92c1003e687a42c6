/*
 * Compares folders by their resolved path components and copies a pack tree file by file. The
 * clash check asks FolderWithin both ways round, and FolderWithin compares what Resolved returns
 * for each side. CopyPackFiles calls itself for each entry of a folder and does not make the clash
 * check itself, so a caller must make it before copying.
 */
#include "host/pack_folder.h"

#include <stdexcept>
#include <system_error>
#include <vector>

#include "host/excerpt.h"
#include "host/input_file.h"
#include "host/output_file.h"

namespace fs = std::filesystem;

namespace simhost {
namespace {

// Either step that fails falls back to the path it was given, so a folder that cannot be resolved
// is still compared, as written.
fs::path Resolved(const fs::path& path) {
    const fs::path absolute = AbsolutePath(path);
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute : resolved).lexically_normal();
}

}  // namespace

fs::path AbsolutePath(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

// Walks outer's components and wants the same ones at the start of inner: /a/b/c is within /a/b,
// while /a/bc is not, because whole names are compared. Equal folders count as within.
bool FolderWithin(const fs::path& inner, const fs::path& outer) {
    const fs::path in = Resolved(inner);
    const fs::path out = Resolved(outer);
    auto i = in.begin();
    for (auto o = out.begin(); o != out.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == out.end()) break;  // a trailing separator
        if (i == in.end() || *i != *o) return false;
    }
    return true;
}

std::string PackAndGameFolderClash(const fs::path& pack, const fs::path& gameDir) {
    if (FolderWithin(gameDir, pack)) {
        return NamePath("pack folder", pack) + " holds the game folder " + QuotePath(gameDir);
    }
    if (FolderWithin(pack, gameDir)) {
        return NamePath("game folder", gameDir) + " holds the pack folder " + QuotePath(pack);
    }
    return {};
}

namespace {

std::string InPack(const fs::path& file, const fs::path& pack) {
    const fs::path relative = file.lexically_relative(pack);
    return "the pack's " + QuotePath((relative.empty() ? file : relative).generic_string());
}

}  // namespace

void CopyPackFiles(const fs::path& from, const fs::path& to, const fs::path& pack, int depth) {
    std::error_code ec;
    if (fs::is_directory(from, ec)) {
        fs::create_directories(to, ec);
        if (ec) throw std::runtime_error("cannot copy the pack into " + QuotePath(to) + ": " + ec.message());
        // The listing is finished and its folder handle closed before anything is copied, so deep
        // trees do not hold one open handle per level.
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        if (ec) throw std::runtime_error(InPack(from, pack) + " cannot be read: " + ec.message());
        for (const fs::path& entry : entries) {
            std::error_code kind;
            // With depth 1 the folders directly inside are copied with their files, and the
            // folders inside those are skipped without an error.
            if (fs::is_directory(entry, kind) && depth <= 0) continue;
            CopyPackFiles(entry, to / entry.filename(), pack, depth - 1);
        }
        return;
    }
    InputFile in(from);
    if (!in.ok()) throw std::runtime_error(InPack(from, pack) + " " + in.reason());
    OutputFile out(to);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const long long got = in.Read(buffer.data(), buffer.size());
        // Throwing here destroys the uncommitted output, so a half-read file leaves nothing at the
        // target.
        if (got < 0) throw std::runtime_error(InPack(from, pack) + " " + in.reason());
        if (got == 0) break;
        // No error is raised here: the output remembers the failed write, and Commit below reports
        // it.
        if (!out.Write(buffer.data(), static_cast<std::size_t>(got))) break;
    }
    if (!out.Commit()) throw std::runtime_error("cannot copy the pack: " + out.reason());
}

}  // namespace simhost
