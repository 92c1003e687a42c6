/*
 * Judges containment by comparing resolved paths component by component, so /game2 does not count
 * as inside /game as a comparison of text prefixes would have it. When the file system cannot
 * resolve a path, the comparison goes on with the form it had before that step.
 */
#include "host/pack_folder.h"

#include <system_error>

namespace fs = std::filesystem;

namespace simhost {
namespace {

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

bool FolderWithin(const fs::path& inner, const fs::path& outer) {
    const fs::path in = Resolved(inner);
    const fs::path out = Resolved(outer);
    auto i = in.begin();
    for (auto o = out.begin(); o != out.end(); ++o, ++i) {
        // A path such as /a/ ends in an empty component, which would match nothing in /a/b.
        if (o->empty() && std::next(o) == out.end()) break;  // a trailing separator
        if (i == in.end() || *i != *o) return false;
    }
    return true;
}

std::string PackAndGameFolderClash(const fs::path& pack, const fs::path& gameDir) {
    // Equal folders count as within each other, so this first test reports them.
    if (FolderWithin(gameDir, pack)) {
        return "the pack folder " + pack.string() + " holds the game folder " + gameDir.string();
    }
    if (FolderWithin(pack, gameDir)) {
        return "the game folder " + gameDir.string() + " holds the pack folder " + pack.string();
    }
    return {};
}

}  // namespace simhost
