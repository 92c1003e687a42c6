// The audio library seam on Windows: each C++ operation of fmod_core.h
// forwards to its function in fmod.dll's C API, with the object itself
// (`this`) as the C handle.
#include <windows.h>

#include <string>

#include "platform/fmod_core.h"
#include "platform/win32/fmod_library.h"

namespace {

// Only objects handed out by fmod.dll reach the member functions, so the
// library is known to be loaded there.
const FmodLibrary::Functions& Api() { return *FmodLibrary::Get(); }

template <typename To, typename From>
To* Handle(From* object) {
    return reinterpret_cast<To*>(object);
}

// fmod.dll reads file names as UTF-8; the plugin's paths come from the ANSI
// API (the game's own calls and the file system take them as they are). A
// name with no byte above 0x7F reads the same either way; any other is
// converted through UTF-16. Should that fail, the name goes as it was.
std::string Utf8FromAnsi(const char* ansi) {
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (wideLength <= 0) return ansi;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide.data(), wideLength) != wideLength) return ansi;
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return ansi;
    std::string utf8(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), length, nullptr, nullptr) != length) {
        return ansi;
    }
    utf8.resize(static_cast<std::size_t>(length) - 1);  // the terminating zero came along
    return utf8;
}

bool PlainAscii(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) > 0x7F) return false;
    }
    return true;
}

}  // namespace

FMOD_RESULT FMOD_System_Create(FMOD::System** system, unsigned int headerVersion) {
    const FmodLibrary::Functions* api = FmodLibrary::Get();
    if (api == nullptr) return FMOD_ERR_DLL_MISSING;
    return api->System_Create(reinterpret_cast<FMOD_SYSTEM**>(system), headerVersion);
}

namespace FMOD {

FMOD_RESULT System::init(int maxChannels, FMOD_INITFLAGS flags, void* extraDriverData) {
    return Api().System_Init(Handle<FMOD_SYSTEM>(this), maxChannels, flags, extraDriverData);
}

// The plugin only ever hands createSound a file name (no mode that reads
// memory), so the name is always a path.
FMOD_RESULT System::createSound(const char* nameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound) {
    if (nameOrData == nullptr || PlainAscii(nameOrData)) {
        return Api().System_CreateSound(Handle<FMOD_SYSTEM>(this), nameOrData, mode, exinfo,
                                        reinterpret_cast<FMOD_SOUND**>(sound));
    }
    const std::string utf8 = Utf8FromAnsi(nameOrData);
    return Api().System_CreateSound(Handle<FMOD_SYSTEM>(this), utf8.c_str(), mode, exinfo,
                                    reinterpret_cast<FMOD_SOUND**>(sound));
}

FMOD_RESULT System::playSound(Sound* sound, ChannelGroup* channelGroup, bool paused, Channel** channel) {
    return Api().System_PlaySound(Handle<FMOD_SYSTEM>(this), Handle<FMOD_SOUND>(sound),
                                  Handle<FMOD_CHANNELGROUP>(channelGroup), paused ? 1 : 0,
                                  reinterpret_cast<FMOD_CHANNEL**>(channel));
}

FMOD_RESULT System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                            const FMOD_VECTOR* forward, const FMOD_VECTOR* up) {
    return Api().System_Set3DListenerAttributes(Handle<FMOD_SYSTEM>(this), listener, pos, vel, forward, up);
}

FMOD_RESULT System::update() { return Api().System_Update(Handle<FMOD_SYSTEM>(this)); }
FMOD_RESULT System::close() { return Api().System_Close(Handle<FMOD_SYSTEM>(this)); }
FMOD_RESULT System::release() { return Api().System_Release(Handle<FMOD_SYSTEM>(this)); }

FMOD_RESULT Sound::setMode(FMOD_MODE mode) { return Api().Sound_SetMode(Handle<FMOD_SOUND>(this), mode); }
FMOD_RESULT Sound::setLoopCount(int loopCount) { return Api().Sound_SetLoopCount(Handle<FMOD_SOUND>(this), loopCount); }
FMOD_RESULT Sound::release() { return Api().Sound_Release(Handle<FMOD_SOUND>(this)); }

FMOD_RESULT ChannelControl::setMode(FMOD_MODE mode) { return Api().Channel_SetMode(Handle<FMOD_CHANNEL>(this), mode); }
FMOD_RESULT ChannelControl::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel) {
    return Api().Channel_Set3DAttributes(Handle<FMOD_CHANNEL>(this), pos, vel);
}
FMOD_RESULT ChannelControl::set3DMinMaxDistance(float minDistance, float maxDistance) {
    return Api().Channel_Set3DMinMaxDistance(Handle<FMOD_CHANNEL>(this), minDistance, maxDistance);
}
FMOD_RESULT ChannelControl::setVolume(float volume) {
    return Api().Channel_SetVolume(Handle<FMOD_CHANNEL>(this), volume);
}
FMOD_RESULT ChannelControl::getVolume(float* volume) {
    return Api().Channel_GetVolume(Handle<FMOD_CHANNEL>(this), volume);
}
FMOD_RESULT ChannelControl::setPitch(float pitch) { return Api().Channel_SetPitch(Handle<FMOD_CHANNEL>(this), pitch); }
FMOD_RESULT ChannelControl::setPaused(bool paused) {
    return Api().Channel_SetPaused(Handle<FMOD_CHANNEL>(this), paused ? 1 : 0);
}
FMOD_RESULT ChannelControl::isPlaying(bool* isPlaying) {
    FMOD_BOOL playing = 0;
    const FMOD_RESULT result = Api().Channel_IsPlaying(Handle<FMOD_CHANNEL>(this), isPlaying ? &playing : nullptr);
    if (isPlaying != nullptr) *isPlaying = playing != 0;
    return result;
}
FMOD_RESULT ChannelControl::stop() { return Api().Channel_Stop(Handle<FMOD_CHANNEL>(this)); }

FMOD_RESULT Channel::setLoopCount(int loopCount) {
    return Api().Channel_SetLoopCount(Handle<FMOD_CHANNEL>(this), loopCount);
}

}  // namespace FMOD
