// Whether the process that holds the plugin is ending. An ASI loader never
// unloads a plugin: its static destructors run while the process exits, when
// the audio library's own threads are already gone and its DLL has been
// detached. Shutting the library down then would wait forever for those
// threads; the operating system reclaims everything anyway.
//
// Implementations, chosen at link time:
//  - src/platform/win32: true once the DLL is detached because the process
//    is ending (as opposed to a FreeLibrary in a live process);
//  - sim/host: false, unless a test says otherwise.
#pragma once

#include "platform/host_api.h"

RUSKELT_HOST_API bool ProcessExiting();
