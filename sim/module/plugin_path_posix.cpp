// The plugin module's own folder on Linux, and the mapping of the plugin's
// "\"-separated paths onto the POSIX file system. Compiled into the plugin
// module (not the simulator), so that dladdr names the module itself.
#include <dlfcn.h>

#include <algorithm>
#include <string>

#include "platform/game_host.h"

namespace {
// An address inside this module.
void ModuleAnchor() {}
}  // namespace

std::string PluginFilePath(const char* name) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string folder = info.dli_fname;
    const std::size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string("./") : folder.substr(0, slash + 1);
    std::string result = folder + (name != nullptr ? name : "");
    // Never hand out a cut path: a path too long for the game's buffers is no path.
    if (result.size() > kPluginPathMax) return {};
    return result;
}

std::filesystem::path HostPath(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return std::filesystem::path(native);
}
