// The C API of the stand-in fmod.dll: each function hands the call to the
// software audio engine's C++ object behind the handle. The signatures are
// checked against the plugin binding's own declarations, so both sides of the
// DLL boundary agree on every argument.
#include <type_traits>

#include "platform/fmod_core.h"
#include "platform/win32/fmod_c_api.h"

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

namespace {
FMOD::System* Sys(FMOD_SYSTEM* h) { return reinterpret_cast<FMOD::System*>(h); }
FMOD::Sound* Snd(FMOD_SOUND* h) { return reinterpret_cast<FMOD::Sound*>(h); }
FMOD::Channel* Chn(FMOD_CHANNEL* h) { return reinterpret_cast<FMOD::Channel*>(h); }
}  // namespace

STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_Create(FMOD_SYSTEM** system, unsigned int headerVersion) {
    return ::FMOD_System_Create(reinterpret_cast<FMOD::System**>(system), headerVersion);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_Init(FMOD_SYSTEM* system, int maxChannels, FMOD_INITFLAGS flags,
                                                      void* extraDriverData) {
    return Sys(system)->init(maxChannels, flags, extraDriverData);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_CreateSound(FMOD_SYSTEM* system, const char* nameOrData,
                                                             FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                                             FMOD_SOUND** sound) {
    return Sys(system)->createSound(nameOrData, mode, exinfo, reinterpret_cast<FMOD::Sound**>(sound));
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_PlaySound(FMOD_SYSTEM* system, FMOD_SOUND* sound,
                                                           FMOD_CHANNELGROUP* channelGroup, FMOD_BOOL paused,
                                                           FMOD_CHANNEL** channel) {
    return Sys(system)->playSound(Snd(sound), reinterpret_cast<FMOD::ChannelGroup*>(channelGroup), paused != 0,
                                  reinterpret_cast<FMOD::Channel**>(channel));
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_Set3DListenerAttributes(FMOD_SYSTEM* system, int listener,
                                                                         const FMOD_VECTOR* pos,
                                                                         const FMOD_VECTOR* vel,
                                                                         const FMOD_VECTOR* forward,
                                                                         const FMOD_VECTOR* up) {
    return Sys(system)->set3DListenerAttributes(listener, pos, vel, forward, up);
}
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_Update(FMOD_SYSTEM* system) { return Sys(system)->update(); }
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_Close(FMOD_SYSTEM* system) { return Sys(system)->close(); }
STANDIN_EXPORT FMOD_RESULT __stdcall FMOD_System_Release(FMOD_SYSTEM* system) { return Sys(system)->release(); }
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

// The exports have exactly the types the plugin binds them as.
// (FMOD_System_Create is overloaded with the engine's C++ function: the
// initialisation only compiles when one overload has exactly this type.)
[[maybe_unused]] constexpr FmodC::System_Create kCreateHasItsType = &FMOD_System_Create;
static_assert(std::is_same_v<decltype(&FMOD_System_Init), FmodC::System_Init>);
static_assert(std::is_same_v<decltype(&FMOD_System_CreateSound), FmodC::System_CreateSound>);
static_assert(std::is_same_v<decltype(&FMOD_System_PlaySound), FmodC::System_PlaySound>);
static_assert(std::is_same_v<decltype(&FMOD_System_Set3DListenerAttributes), FmodC::System_Set3DListenerAttributes>);
static_assert(std::is_same_v<decltype(&FMOD_System_Update), FmodC::System_Update>);
static_assert(std::is_same_v<decltype(&FMOD_System_Close), FmodC::System_Close>);
static_assert(std::is_same_v<decltype(&FMOD_System_Release), FmodC::System_Release>);
static_assert(std::is_same_v<decltype(&FMOD_Sound_SetMode), FmodC::Sound_SetMode>);
static_assert(std::is_same_v<decltype(&FMOD_Sound_SetLoopCount), FmodC::Sound_SetLoopCount>);
static_assert(std::is_same_v<decltype(&FMOD_Sound_Release), FmodC::Sound_Release>);
static_assert(std::is_same_v<decltype(&FMOD_Channel_SetLoopCount), FmodC::Channel_SetLoopCount>);
static_assert(std::is_same_v<decltype(&FMOD_Channel_SetMode), FmodC::Channel_SetMode>);
static_assert(std::is_same_v<decltype(&FMOD_Channel_Set3DAttributes), FmodC::Channel_Set3DAttributes>);
static_assert(std::is_same_v<decltype(&FMOD_Channel_Set3DMinMaxDistance), FmodC::Channel_Set3DMinMaxDistance>);
static_assert(std::is_same_v<decltype(&FMOD_Channel_SetVolume), FmodC::Channel_SetVolume>);
static_assert(std::is_same_v<decltype(&FMOD_Channel_GetVolume), FmodC::Channel_GetVolume>);
static_assert(std::is_same_v<decltype(&FMOD_Channel_SetPitch), FmodC::Channel_SetPitch>);
static_assert(std::is_same_v<decltype(&FMOD_Channel_SetPaused), FmodC::Channel_SetPaused>);
static_assert(std::is_same_v<decltype(&FMOD_Channel_IsPlaying), FmodC::Channel_IsPlaying>);
static_assert(std::is_same_v<decltype(&FMOD_Channel_Stop), FmodC::Channel_Stop>);
