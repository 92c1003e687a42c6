// A host notification with its two handler lists. The hook that the host
// installs runs the before-list, then the game's own step, then the
// after-list. Attaching the first handler (to either list) asks the host to
// install the hook for this event (InstallEventHook, defined by the host
// implementation).
//
// The event objects are constant-initialised, so handlers may be attached
// during static initialisation of the plugin. That needs a C++ library whose
// std::vector is constexpr (every native build has one); with an older one
// (the browser build's) the events are initialised dynamically, and the host
// links them ahead of the plugin's objects.
#pragma once

#include <vector>

#include "platform/host_api.h"

#if defined(__cpp_lib_constexpr_vector)
#define RUSKELT_EVENT_CONSTEXPR constexpr
#define RUSKELT_EVENT_CONSTINIT constinit
#else
#define RUSKELT_EVENT_CONSTEXPR
#define RUSKELT_EVENT_CONSTINIT
#endif

namespace Events {

using Handler = void (*)();

enum class EventId { Startup, Frame, PauseAllSounds, MenuFrame };

class HostEvent;

class RUSKELT_HOST_API HandlerList {
public:
    RUSKELT_EVENT_CONSTEXPR explicit HandlerList(HostEvent& owner) : owner_(owner) {}
    HandlerList(const HandlerList&) = delete;
    HandlerList& operator=(const HandlerList&) = delete;

    // Attaches a handler; handlers run in the order they were attached.
    void operator+=(Handler handler);
    // Runs every handler in order. A handler that throws is the host's
    // business: the caller decides (the game's trampoline swallows it).
    void Run() const;
    // Runs every handler in order, each inside a catch-all: an exception
    // from one handler is dropped and the next one still runs. For the
    // game's hooks, where nothing may unwind into the game's code.
    void RunGuarded() const noexcept;
    bool Empty() const { return handlers_.empty(); }
    std::size_t Size() const { return handlers_.size(); }
    void Clear() { handlers_.clear(); }

private:
    HostEvent& owner_;
    std::vector<Handler> handlers_;
};

class RUSKELT_HOST_API HostEvent {
public:
    RUSKELT_EVENT_CONSTEXPR explicit HostEvent(EventId id) : before(*this), after(*this), id_(id) {}
    HostEvent(const HostEvent&) = delete;
    HostEvent& operator=(const HostEvent&) = delete;

    HandlerList before;
    HandlerList after;

    EventId Id() const { return id_; }
    bool HookInstalled() const { return hookInstalled_; }

private:
    friend class HandlerList;
    void OnFirstHandler();

    EventId id_;
    bool hookInstalled_ = false;
};

// Installs the host's hook for an event. Called once per event, when its
// first handler is attached. Defined by the host implementation.
RUSKELT_HOST_API void InstallEventHook(HostEvent& event);

}  // namespace Events
