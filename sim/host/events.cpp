// The game's four notifications. Constant-initialised, so that the plugin
// module can attach its handlers during its own static construction, before
// anything of the simulator has run.
#include "host/events.h"

#include "platform/game_host.h"

namespace Events {

constinit HostEvent onStartup{EventId::Startup};
constinit HostEvent onFrame{EventId::Frame};
constinit HostEvent onPauseAllSounds{EventId::PauseAllSounds};
constinit HostEvent onMenuFrame{EventId::MenuFrame};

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
    for (Events::HostEvent* event : {&Events::onStartup, &Events::onFrame, &Events::onPauseAllSounds,
                                     &Events::onMenuFrame}) {
        event->before.Clear();
        event->after.Clear();
    }
}

}  // namespace simhost
