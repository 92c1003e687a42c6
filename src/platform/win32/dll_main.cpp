// The DLL's entry point. The C runtime's own entry calls it before it runs
// the static destructors on DLL_PROCESS_DETACH; it only notes how the DLL
// goes away (under the loader lock nothing else may be done here).
#include <windows.h>

#include "platform/win32/process_exit_win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) NoteDllDetach(reserved != nullptr);
    return TRUE;
}
