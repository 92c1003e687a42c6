// The plugin DLL's own folder, found from an address inside the DLL (the
// game's executable and its working directory may lie elsewhere).
#include <windows.h>

#include <string>

#include "platform/game_host.h"

namespace {
// An address inside this module.
void ModuleAnchor() {}
}  // namespace

std::string PluginFilePath(const char* name) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ModuleAnchor), &module)) {
        return {};
    }
    // Room for a module name longer than the limit (only the result is
    // bounded); a name that fills the buffer has been cut.
    char buffer[4 * kPluginPathMax] = {};
    const DWORD length = GetModuleFileNameA(module, buffer, static_cast<DWORD>(sizeof(buffer)));
    if (length == 0 || length >= sizeof(buffer)) return {};
    std::string folder(buffer, length);
    const std::size_t separator = folder.find_last_of("\\/");
    if (separator == std::string::npos) return {};
    folder.resize(separator + 1);
    std::string result = folder + (name != nullptr ? name : "");
    // Never hand out a cut path: a path too long for the game's buffers is no path.
    if (result.size() > kPluginPathMax) return {};
    return result;
}

std::filesystem::path HostPath(const std::string& path) { return std::filesystem::path(path); }
