// The simulator's side of the game's notifications: the hook records and the
// clearing of handler lists whose code has gone (an unloaded plugin module).
#pragma once

#include "platform/host_event.h"

namespace simhost {

// How many times the plugin asked for this event's hook (once per event for
// the life of the process: the event remembers that its hook is in place).
int HookInstallCount(Events::EventId id);
// Empties the before- and after-lists of all four events.
void ClearAllHandlers();

}  // namespace simhost
