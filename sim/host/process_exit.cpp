/*
 * Holds one process-wide flag, false until set, that the plugin's query reads back.
 */
#include "host/process_exit.h"

#include "platform/process_exit.h"

namespace {
bool processExiting = false;
}  // namespace

namespace simhost {

void SetProcessExiting(bool exiting) { processExiting = exiting; }

}  // namespace simhost

bool ProcessExiting() { return processExiting; }
