// The published C API of fmod.dll (FMOD Core 2.03) for the operations the
// plugin uses, declared by us from the C++ operations of fmod_core.h: each
// takes the object's handle first, bools are 32-bit FMOD_BOOL, and every
// function is __stdcall. The real library exports them under their plain
// names; a build of another toolchain may decorate them as "Name@N" (N =
// bytes of arguments), which the lookup also accepts.
#pragma once

#include "platform/fmod_core.h"

struct FMOD_SYSTEM;
struct FMOD_SOUND;
struct FMOD_CHANNEL;
struct FMOD_CHANNELGROUP;
using FMOD_BOOL = int;

namespace FmodC {

using System_Create = FMOD_RESULT(__stdcall*)(FMOD_SYSTEM** system, unsigned int headerVersion);
using System_Init = FMOD_RESULT(__stdcall*)(FMOD_SYSTEM* system, int maxChannels, FMOD_INITFLAGS flags,
                                            void* extraDriverData);
using System_CreateSound = FMOD_RESULT(__stdcall*)(FMOD_SYSTEM* system, const char* nameOrData, FMOD_MODE mode,
                                                   FMOD_CREATESOUNDEXINFO* exinfo, FMOD_SOUND** sound);
using System_PlaySound = FMOD_RESULT(__stdcall*)(FMOD_SYSTEM* system, FMOD_SOUND* sound,
                                                 FMOD_CHANNELGROUP* channelGroup, FMOD_BOOL paused,
                                                 FMOD_CHANNEL** channel);
using System_Set3DListenerAttributes = FMOD_RESULT(__stdcall*)(FMOD_SYSTEM* system, int listener,
                                                               const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                                               const FMOD_VECTOR* forward, const FMOD_VECTOR* up);
using System_Update = FMOD_RESULT(__stdcall*)(FMOD_SYSTEM* system);
using System_Close = FMOD_RESULT(__stdcall*)(FMOD_SYSTEM* system);
using System_Release = FMOD_RESULT(__stdcall*)(FMOD_SYSTEM* system);
using Sound_SetMode = FMOD_RESULT(__stdcall*)(FMOD_SOUND* sound, FMOD_MODE mode);
using Sound_SetLoopCount = FMOD_RESULT(__stdcall*)(FMOD_SOUND* sound, int loopCount);
using Sound_Release = FMOD_RESULT(__stdcall*)(FMOD_SOUND* sound);
using Channel_SetLoopCount = FMOD_RESULT(__stdcall*)(FMOD_CHANNEL* channel, int loopCount);
using Channel_SetMode = FMOD_RESULT(__stdcall*)(FMOD_CHANNEL* channel, FMOD_MODE mode);
using Channel_Set3DAttributes = FMOD_RESULT(__stdcall*)(FMOD_CHANNEL* channel, const FMOD_VECTOR* pos,
                                                        const FMOD_VECTOR* vel);
using Channel_Set3DMinMaxDistance = FMOD_RESULT(__stdcall*)(FMOD_CHANNEL* channel, float minDistance,
                                                            float maxDistance);
using Channel_SetVolume = FMOD_RESULT(__stdcall*)(FMOD_CHANNEL* channel, float volume);
using Channel_GetVolume = FMOD_RESULT(__stdcall*)(FMOD_CHANNEL* channel, float* volume);
using Channel_SetPitch = FMOD_RESULT(__stdcall*)(FMOD_CHANNEL* channel, float pitch);
using Channel_SetPaused = FMOD_RESULT(__stdcall*)(FMOD_CHANNEL* channel, FMOD_BOOL paused);
using Channel_IsPlaying = FMOD_RESULT(__stdcall*)(FMOD_CHANNEL* channel, FMOD_BOOL* isPlaying);
using Channel_Stop = FMOD_RESULT(__stdcall*)(FMOD_CHANNEL* channel);

// Bytes of stack arguments of a __stdcall function: the N of its "@N" name.
template <typename R, typename... Args>
constexpr unsigned StackBytes(R(__stdcall*)(Args...)) {
    return ((static_cast<unsigned>(sizeof(Args) + 3) / 4 * 4) + ... + 0u);
}

static_assert(StackBytes(System_Create{}) == 8);
static_assert(StackBytes(System_Set3DListenerAttributes{}) == 24);
static_assert(StackBytes(Channel_Set3DMinMaxDistance{}) == 12);
static_assert(StackBytes(Channel_Stop{}) == 4);

}  // namespace FmodC
