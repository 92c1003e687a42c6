// Handler lists of the host notifications. Compiled into whichever side owns
// the event objects: the simulator executable on Linux, the DLL on Windows.
#include "platform/host_event.h"

namespace Events {

void HandlerList::operator+=(Handler handler) {
    if (handler == nullptr) return;
    handlers_.push_back(handler);
    owner_.OnFirstHandler();
}

void HandlerList::Run() const {
    // Copy: a handler may attach further handlers while the list runs.
    const std::vector<Handler> snapshot = handlers_;
    for (Handler handler : snapshot) handler();
}

void HandlerList::RunGuarded() const noexcept {
    try {
        const std::vector<Handler> snapshot = handlers_;
        for (Handler handler : snapshot) {
            try {
                handler();
            } catch (...) {
            }
        }
    } catch (...) {
        // Only the copy can throw here (out of memory): the handlers are skipped.
    }
}

void HostEvent::OnFirstHandler() {
    if (hookInstalled_) return;
    hookInstalled_ = true;
    InstallEventHook(*this);
}

}  // namespace Events
