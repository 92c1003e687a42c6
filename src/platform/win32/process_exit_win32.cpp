// Process exit as the DLL's entry point reports it: DLL_PROCESS_DETACH with
// a non-null lpReserved means the process is ending, null a FreeLibrary. The
// entry point (dll_main.cpp) runs before the C runtime destroys the plugin's
// static objects, so the destructors find the answer already set.
#include "platform/win32/process_exit_win32.h"
#include "platform/process_exit.h"

namespace {
volatile long processExiting = 0;
}  // namespace

void NoteDllDetach(bool processEnding) {
    if (processEnding) processExiting = 1;
}

bool ProcessExiting() { return processExiting != 0; }
