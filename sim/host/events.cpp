// The game's four notifications. Constant-initialised, so that the plugin
// module can attach its handlers during its own static construction, before
// anything of the simulator has run.
#include "host/events.h"

#include "platform/game_host.h"

namespace Events {

RUSKELT_EVENT_CONSTINIT HostEvent onStartup{EventId::Startup};
RUSKELT_EVENT_CONSTINIT HostEvent onFrame{EventId::Frame};
RUSKELT_EVENT_CONSTINIT HostEvent onPauseAllSounds{EventId::PauseAllSounds};
RUSKELT_EVENT_CONSTINIT HostEvent onMenuFrame{EventId::MenuFrame};

namespace {
constinit int hookInstalls[4] = {0, 0, 0, 0};
}

// The simulator raises every event itself; a hook is only a record that the
// plugin asked for it.
void InstallEventHook(HostEvent& event) { ++hookInstalls[static_cast<int>(event.Id())]; }

}  // namespace Events

namespace simhost {

int HookInstallCount(Events::EventId id) { return Events::hookInstalls[static_cast<int>(id)]; }

void ClearAllHandlers() {
    for (Events::HostEvent* event :
         {&Events::onStartup, &Events::onFrame, &Events::onPauseAllSounds, &Events::onMenuFrame}) {
        event->before.Clear();
        event->after.Clear();
    }
}

}  // namespace simhost
