// The plugin's folder in the browser: the game folder the host lays out in
// emscripten's file system before the plugin starts (web/), and the mapping
// of the plugin's "\"-separated paths onto that file system.
#include <algorithm>
#include <string>

#include "platform/game_host.h"

namespace {
constexpr const char* kPluginFolder = "/game/";
}  // namespace

std::string PluginFilePath(const char* name) {
    std::string result = std::string(kPluginFolder) + (name != nullptr ? name : "");
    // Never hand out a cut path: a path too long for the game's buffers is no path.
    if (result.size() > kPluginPathMax) return {};
    return result;
}

std::filesystem::path HostPath(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return std::filesystem::path(native);
}
