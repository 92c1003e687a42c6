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

// The path is the game's, in the ANSI code page; the C++ library would read a
// narrow string byte by byte as Latin-1, which names another file for every
// letter outside it (Cyrillic, Polish, even Windows-1252's own 0x80..0x9F).
// So it goes in as UTF-16, converted as the A functions of the system convert
// it. Should that fail, the path goes as it was.
std::filesystem::path HostPath(const std::string& path) {
    if (path.empty()) return {};
    const int size = static_cast<int>(path.size());
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
    if (wideLength <= 0) return std::filesystem::path(path);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, path.data(), size, wide.data(), wideLength) != wideLength) {
        return std::filesystem::path(path);
    }
    return std::filesystem::path(wide);
}
