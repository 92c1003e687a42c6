// Told by the DLL's entry point how it is being detached (see process_exit.h).
#pragma once

// Called at DLL_PROCESS_DETACH: `processEnding` is lpReserved != null.
void NoteDllDetach(bool processEnding);
