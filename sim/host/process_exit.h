// The simulated process's "is it exiting" answer for the plugin (see
// platform/process_exit.h). The simulator always unloads the plugin from a
// live process, so it answers false; a test may say otherwise.
#pragma once

namespace simhost {

void SetProcessExiting(bool exiting);

}  // namespace simhost
