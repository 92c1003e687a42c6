// The C API of the stand-in fmod.dll: each function hands the call to the
// software audio engine's C++ object behind the handle. It behaves as the
// real library does where the plugin can tell:
//  - its functions are __stdcall and exported under their plain C names
//    (the DLL is linked with --kill-at: no "@N");
//  - file names are read as UTF-8;
//  - an initialised system runs a thread of its own, and close() waits for
//    that thread to finish: in a process that is exiting, where the thread
//    has been ended already, close() never returns.
// The signatures are FMOD's published C API, declared here and not taken
// from the plugin's binding, so a binding that drifts from them shows.
#include <windows.h>

#include <map>
#include <string>

#include "platform/fmod_core.h"

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

struct FMOD_SYSTEM;
struct FMOD_SOUND;
struct FMOD_CHANNEL;
struct FMOD_CHANNELGROUP;
using FMOD_BOOL = int;

namespace {
FMOD::System* Sys(FMOD_SYSTEM* h) { return reinterpret_cast<FMOD::System*>(h); }
FMOD::Sound* Snd(FMOD_SOUND* h) { return reinterpret_cast<FMOD::Sound*>(h); }
FMOD::Channel* Chn(FMOD_CHANNEL* h) { return reinterpret_cast<FMOD::Channel*>(h); }

// ---- the system's own thread ----
// It only waits to be told to stop, and says when it has: close() waits for
// that word, not for the thread's handle (which an ended thread signals).
struct Worker {
    HANDLE stopRequested = nullptr;
    HANDLE stopped = nullptr;
    HANDLE thread = nullptr;
};

DWORD WINAPI WorkerMain(void* parameter) {
    auto* worker = static_cast<Worker*>(parameter);
    WaitForSingleObject(worker->stopRequested, INFINITE);
    SetEvent(worker->stopped);
    return 0;
}

// Never destroyed: at process exit this DLL is detached before the plugin
// makes its last calls, which must still find the table.
std::map<FMOD_SYSTEM*, Worker*>& Workers() {
    static auto* workers = new std::map<FMOD_SYSTEM*, Worker*>();
    return *workers;
}

void StartWorker(FMOD_SYSTEM* system) {
    auto* worker = new Worker;
    worker->stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    worker->stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    worker->thread = CreateThread(nullptr, 0, &WorkerMain, worker, 0, nullptr);
    Workers()[system] = worker;
}

void StopWorker(FMOD_SYSTEM* system) {
    const auto found = Workers().find(system);
    if (found == Workers().end()) return;
    Worker* worker = found->second;
    Workers().erase(found);
    SetEvent(worker->stopRequested);
    // Not the thread's handle: close() may run under the loader lock (a
    // FreeLibrary of the plugin), which the ending thread needs to leave.
    WaitForSingleObject(worker->stopped, INFINITE);
    CloseHandle(worker->thread);
    CloseHandle(worker->stopped);
    CloseHandle(worker->stopRequested);
    delete worker;
}

// ---- file names ----
bool PlainAscii(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) > 0x7F) return false;
    }
    return true;
}

// The engine opens files through the ANSI API: a UTF-8 name goes there in
// the process's code page.
enum class NameConversion { Done, NotUtf8, NotInCodePage };
NameConversion AnsiFromUtf8(const char* utf8, std::string& ansi) {
    const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (wideLength <= 0) return NameConversion::NotUtf8;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), wideLength);
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) return NameConversion::NotInCodePage;
    ansi.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, ansi.data(), length, nullptr, &lossy);
    ansi.resize(static_cast<std::size_t>(length) - 1);
    return lossy ? NameConversion::NotInCodePage : NameConversion::Done;
}
}  // namespace

STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_Create(FMOD_SYSTEM** system, unsigned int headerVersion) {
    return ::FMOD_System_Create(reinterpret_cast<FMOD::System**>(system), headerVersion);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_Init(FMOD_SYSTEM* system, int maxChannels, FMOD_INITFLAGS flags,
                                                      void* extraDriverData) {
    const FMOD_RESULT result = Sys(system)->init(maxChannels, flags, extraDriverData);
    if (result == FMOD_OK) StartWorker(system);
    return result;
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_CreateSound(FMOD_SYSTEM* system, const char* nameOrData,
                                                             FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                                             FMOD_SOUND** sound) {
    if (nameOrData == nullptr || PlainAscii(nameOrData)) {
        return Sys(system)->createSound(nameOrData, mode, exinfo, reinterpret_cast<FMOD::Sound**>(sound));
    }
    std::string ansi;
    const NameConversion conversion = AnsiFromUtf8(nameOrData, ansi);
    if (conversion != NameConversion::Done) {
        if (sound != nullptr) *sound = nullptr;
        // The real library fails its own conversion of a name that is not
        // UTF-8 (an ANSI name with a letter above 0x7F) with an internal
        // error; a well-formed name no file can have is simply not found.
        return conversion == NameConversion::NotUtf8 ? FMOD_ERR_INTERNAL : FMOD_ERR_FILE_NOTFOUND;
    }
    return Sys(system)->createSound(ansi.c_str(), mode, exinfo, reinterpret_cast<FMOD::Sound**>(sound));
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_PlaySound(FMOD_SYSTEM* system, FMOD_SOUND* sound,
                                                           FMOD_CHANNELGROUP* channelGroup, FMOD_BOOL paused,
                                                           FMOD_CHANNEL** channel) {
    return Sys(system)->playSound(Snd(sound), reinterpret_cast<FMOD::ChannelGroup*>(channelGroup), paused != 0,
                                  reinterpret_cast<FMOD::Channel**>(channel));
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_Set3DListenerAttributes(FMOD_SYSTEM* system, int listener,
                                                                         const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                                                         const FMOD_VECTOR* forward,
                                                                         const FMOD_VECTOR* up) {
    return Sys(system)->set3DListenerAttributes(listener, pos, vel, forward, up);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_Update(FMOD_SYSTEM* system) { return Sys(system)->update(); }
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_Close(FMOD_SYSTEM* system) {
    StopWorker(system);
    return Sys(system)->close();
}
// Releasing a system that is still open closes it first.
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_Release(FMOD_SYSTEM* system) {
    StopWorker(system);
    return Sys(system)->release();
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Sound_SetMode(FMOD_SOUND* sound, FMOD_MODE mode) {
    return Snd(sound)->setMode(mode);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Sound_SetLoopCount(FMOD_SOUND* sound, int loopCount) {
    return Snd(sound)->setLoopCount(loopCount);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Sound_Release(FMOD_SOUND* sound) { return Snd(sound)->release(); }
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Channel_SetLoopCount(FMOD_CHANNEL* channel, int loopCount) {
    return Chn(channel)->setLoopCount(loopCount);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Channel_SetMode(FMOD_CHANNEL* channel, FMOD_MODE mode) {
    return Chn(channel)->setMode(mode);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Channel_Set3DAttributes(FMOD_CHANNEL* channel, const FMOD_VECTOR* pos,
                                                                  const FMOD_VECTOR* vel) {
    return Chn(channel)->set3DAttributes(pos, vel);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Channel_Set3DMinMaxDistance(FMOD_CHANNEL* channel, float minDistance,
                                                                      float maxDistance) {
    return Chn(channel)->set3DMinMaxDistance(minDistance, maxDistance);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Channel_SetVolume(FMOD_CHANNEL* channel, float volume) {
    return Chn(channel)->setVolume(volume);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Channel_GetVolume(FMOD_CHANNEL* channel, float* volume) {
    return Chn(channel)->getVolume(volume);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Channel_SetPitch(FMOD_CHANNEL* channel, float pitch) {
    return Chn(channel)->setPitch(pitch);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Channel_SetPaused(FMOD_CHANNEL* channel, FMOD_BOOL paused) {
    return Chn(channel)->setPaused(paused != 0);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Channel_IsPlaying(FMOD_CHANNEL* channel, FMOD_BOOL* isPlaying) {
    bool playing = false;
    const FMOD_RESULT result = Chn(channel)->isPlaying(isPlaying != nullptr ? &playing : nullptr);
    if (isPlaying != nullptr) *isPlaying = playing ? 1 : 0;
    return result;
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_Channel_Stop(FMOD_CHANNEL* channel) { return Chn(channel)->stop(); }

// FMOD_System_Create is overloaded with the engine's C++ function of the
// same name; this initialisation only compiles when the export has the C
// API's own type.
[[maybe_unused]] constexpr FMOD_RESULT(__stdcall* kCreateHasItsType)(FMOD_SYSTEM**, unsigned int) = &FMOD_System_Create;
