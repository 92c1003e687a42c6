// Marks the declarations of the two seams (game host and audio library).
//
// On Linux the plugin is a shared object built with hidden visibility: its own
// symbols stay private, so a host that links the same logic cannot interpose
// them. The seam functions, though, are defined by the host process (the
// simulator), so their declarations must keep default visibility for the
// dynamic linker to bind them. On Windows the seams are defined inside the DLL
// itself and nothing needs exporting.
#pragma once

#if defined(_WIN32)
#define RUSKELT_HOST_API
#else
#define RUSKELT_HOST_API __attribute__((visibility("default")))
#endif
