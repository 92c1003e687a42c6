// Finding fmod.dll and its functions.
#include "platform/win32/fmod_library.h"

#include <windows.h>

#include <cstdio>

#include "platform/game_host.h"

namespace FmodLibrary {
namespace {

// Get() looks for this bare name twice, each time with a folder put in front of it, so the
// system's own search order has no say in which copy is loaded.
constexpr const char* kLibraryName = "fmod.dll";

// The executable's folder, ending in its separator, plus name; empty when
// too long or not found.
std::string GameFilePath(const char* name) {
    // Four times the limit, so that a long executable path is still read whole and only the
    // finished result is held against kPluginPathMax.
    char buffer[4 * kPluginPathMax] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(sizeof(buffer)));
    // Zero means the call failed. A path that did not fit comes back with the buffer's size as its
    // length, so that value is refused too.
    if (length == 0 || length >= sizeof(buffer)) return {};
    std::string path(buffer, length);
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return {};
    // The separator stays, so the name can be appended as it is: "C:\Game\game.exe" becomes
    // "C:\Game\" and then "C:\Game\fmod.dll".
    path.resize(separator + 1);
    path += name;
    return path.size() > kPluginPathMax ? std::string() : path;
}

// Both path finders report failure as an empty string, which ends here as a null module. The
// altered search path flag is defined for full paths, which is what they return otherwise.
HMODULE LoadFrom(const std::string& path) {
    if (path.empty()) return nullptr;
    // Let fmod.dll's own dependencies be found beside it.
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Fn is deduced from the field being filled, so the cast and the byte count in the decorated name
// come from one declaration. Fn{} is a null pointer used for its type alone: for System_Init, four
// arguments of 4 bytes give 16.
template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& function) {
    function = reinterpret_cast<Fn>(FindExport(module, name, FmodC::StackBytes(Fn{})));
    return function != nullptr;
}

// The &= does not stop at a miss, so each lookup runs and one failure makes the answer false. The
// table may then be partly filled and must not be used.
bool ResolveAll(HMODULE module, Functions& f) {
    bool ok = true;
    ok &= Resolve(module, "FMOD_System_Create", f.System_Create);
    ok &= Resolve(module, "FMOD_System_Init", f.System_Init);
    ok &= Resolve(module, "FMOD_System_CreateSound", f.System_CreateSound);
    ok &= Resolve(module, "FMOD_System_PlaySound", f.System_PlaySound);
    ok &= Resolve(module, "FMOD_System_Set3DListenerAttributes", f.System_Set3DListenerAttributes);
    ok &= Resolve(module, "FMOD_System_Update", f.System_Update);
    ok &= Resolve(module, "FMOD_System_Close", f.System_Close);
    ok &= Resolve(module, "FMOD_System_Release", f.System_Release);
    ok &= Resolve(module, "FMOD_Sound_SetMode", f.Sound_SetMode);
    ok &= Resolve(module, "FMOD_Sound_SetLoopCount", f.Sound_SetLoopCount);
    ok &= Resolve(module, "FMOD_Sound_Release", f.Sound_Release);
    ok &= Resolve(module, "FMOD_Channel_SetLoopCount", f.Channel_SetLoopCount);
    ok &= Resolve(module, "FMOD_Channel_SetMode", f.Channel_SetMode);
    ok &= Resolve(module, "FMOD_Channel_Set3DAttributes", f.Channel_Set3DAttributes);
    ok &= Resolve(module, "FMOD_Channel_Set3DMinMaxDistance", f.Channel_Set3DMinMaxDistance);
    ok &= Resolve(module, "FMOD_Channel_SetVolume", f.Channel_SetVolume);
    ok &= Resolve(module, "FMOD_Channel_GetVolume", f.Channel_GetVolume);
    ok &= Resolve(module, "FMOD_Channel_SetPitch", f.Channel_SetPitch);
    ok &= Resolve(module, "FMOD_Channel_SetPaused", f.Channel_SetPaused);
    ok &= Resolve(module, "FMOD_Channel_IsPlaying", f.Channel_IsPlaying);
    ok &= Resolve(module, "FMOD_Channel_Stop", f.Channel_Stop);
    return ok;
}

// The table holds usable pointers only once this is true; Get() sets it after copying the table.
bool available = false;
Functions functions;

}  // namespace

// An undecorated export wins, and then stackBytes plays no part. The count matters only for the
// fallback names.
void* FindExport(void* module, const char* name, unsigned stackBytes) {
    const auto handle = static_cast<HMODULE>(module);
    if (handle == nullptr || name == nullptr) return nullptr;
    if (FARPROC plain = GetProcAddress(handle, name)) return reinterpret_cast<void*>(plain);
    // The two decorated forms a __stdcall export may carry.
    char decorated[128];
    // For FMOD_System_Update with 4 bytes this tries "_FMOD_System_Update@4" and then
    // "FMOD_System_Update@4".
    for (const char* format : {"_%s@%u", "%s@%u"}) {
        const int length = std::snprintf(decorated, sizeof(decorated), format, name, stackBytes);
        // snprintf returns the length the whole name needs, so 128 or more means it was cut. A cut
        // name is never looked up; the next form, one character shorter, still gets its turn.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(decorated)) continue;
        if (FARPROC found = GetProcAddress(handle, decorated)) return reinterpret_cast<void*>(found);
    }
    return nullptr;
}

const Functions* Get() {
    // Until it is found, every call looks again (a later start-up may find a
    // library that was missing before); once found, it stays.
    if (!available) {
        // The game's folder is tried only if nothing could be loaded from the plugin's. A library
        // that loads but lacks a function does not lead to a second search.
        HMODULE module = LoadFrom(PluginFilePath(kLibraryName));
        if (module == nullptr) module = LoadFrom(GameFilePath(kLibraryName));
        // Filled apart from the shared table, so a failed ResolveAll leaves nothing behind in it.
        Functions found;
        if (module != nullptr && ResolveAll(module, found)) {
            functions = found;
            available = true;
        }
        // A library without all of our functions stays loaded but unused.
    }
    // The pointer is to a static object, so callers may keep it for as long as the plugin stays
    // loaded.
    return available ? &functions : nullptr;
}

}  // namespace FmodLibrary
