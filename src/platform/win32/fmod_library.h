// fmod.dll, loaded at run time on first need. It is looked for in the
// plugin's folder, then in the game's (the executable's) folder, by full
// path, so no other search location is consulted. Once loaded it is never
// unloaded by us: the loader lock forbids loading or unloading in DllMain or
// static construction and destruction, and the plugin's last FMOD calls run
// in its destructor.
#pragma once

#include <string>

#include "platform/win32/fmod_c_api.h"

namespace FmodLibrary {

struct Functions {
    FmodC::System_Create System_Create = nullptr;
    FmodC::System_Init System_Init = nullptr;
    FmodC::System_CreateSound System_CreateSound = nullptr;
    FmodC::System_PlaySound System_PlaySound = nullptr;
    FmodC::System_Set3DListenerAttributes System_Set3DListenerAttributes = nullptr;
    FmodC::System_Update System_Update = nullptr;
    FmodC::System_Close System_Close = nullptr;
    FmodC::System_Release System_Release = nullptr;
    FmodC::Sound_SetMode Sound_SetMode = nullptr;
    FmodC::Sound_SetLoopCount Sound_SetLoopCount = nullptr;
    FmodC::Sound_Release Sound_Release = nullptr;
    FmodC::Channel_SetLoopCount Channel_SetLoopCount = nullptr;
    FmodC::Channel_SetMode Channel_SetMode = nullptr;
    FmodC::Channel_Set3DAttributes Channel_Set3DAttributes = nullptr;
    FmodC::Channel_Set3DMinMaxDistance Channel_Set3DMinMaxDistance = nullptr;
    FmodC::Channel_SetVolume Channel_SetVolume = nullptr;
    FmodC::Channel_GetVolume Channel_GetVolume = nullptr;
    FmodC::Channel_SetPitch Channel_SetPitch = nullptr;
    FmodC::Channel_SetPaused Channel_SetPaused = nullptr;
    FmodC::Channel_IsPlaying Channel_IsPlaying = nullptr;
    FmodC::Channel_Stop Channel_Stop = nullptr;
};

// The functions of fmod.dll, or null when the library or any one of them is
// missing. Loads on the first call; while it is missing, each call looks
// again; once found, later calls answer the same.
const Functions* Get();

// The export of `module` (an HMODULE) for a __stdcall function: its plain
// name, then "_name@N", then "name@N". Null when none is exported.
void* FindExport(void* module, const char* name, unsigned stackBytes);

}  // namespace FmodLibrary
