// The host's four notifications in the real game: each is raised by a hook
// at one call (or jump) site of the game's code. Attaching an event's first
// handler patches its site (InstallEventHook, host_event.h); the patch stays
// until the DLL is unloaded and then restores the site.
//
// Before the first site is patched, the word at the start of the game's code
// tells whether the executable is one of the two builds whose addresses we
// know (logged once). On any other, or when the word cannot be read, no site
// is patched: the plugin loads and stays silent, and the game runs unchanged.
//
// A hooked site enters a trampoline of ours, which
//  1. runs the before-list, with every register, the flags and the FPU/SSE
//     state as the game had them saved and put back afterwards;
//  2. moves the game's return address from the stack to a per-thread side
//     stack and calls the game's own callee in its place, so the callee sees
//     exactly the registers (ECX for member functions) and stack arguments
//     the game gave it. A callee that pops its own arguments (ret N) and one
//     that leaves them to the caller both return to us with the stack as the
//     game expects to find it: we never need to know how many there are;
//  3. runs the after-list, again saving and restoring everything, so the
//     callee's EAX/EDX (and an x87 return value) reach the game intact;
//  4. puts the game's return address back and returns there.
//
// A jump site (the menu step's `jmp` at the end of a function F) works the
// same way: at the jump, F's frame is gone and the top of the stack is the
// return address into F's caller. The trampoline takes that address aside and
// calls the jump target, which returns to us instead of to F's caller; the
// after-list therefore runs when the jumped-to code has finished, just before
// control goes back to F's caller, as it would have without us.
//
// Handlers run inside catch-alls: no C++ exception reaches the trampoline or
// the game. Should hooked calls nest deeper than the side stack holds, the
// innermost calls run the before-list and then jump straight to the callee,
// without their after-list (logged once).
#pragma once

#include <cstdint>

#include "platform/host_event.h"
#include "platform/win32/call_site_patch.h"
#include "platform/win32/game_addresses.h"

namespace EventHooks {

// How deep hooked calls may nest on one thread with their after-lists run.
inline constexpr int kSideStackDepth = 64;

enum class ExecutableVerdict { Supported, Unsupported, Unreadable };
struct ExecutableVersion {
    ExecutableVerdict verdict;
    uint32_t word;  // the word read (0 when unreadable)
};

// The verdict on the version word at `address` (the game's is
// GameAddresses::kVersionWordAddress), read only once it is known readable.
ExecutableVersion ReadExecutableVersion(std::uintptr_t address);

// Whether this process's executable is a supported one. Read at the first
// call, which logs the verdict; later calls answer the same without a line.
bool ExecutableSupported();

// The game's site of each event, with the instruction it must hold.
GameAddresses::HookSite SiteOf(Events::EventId id);

// Patches `site` so that it raises `event` (what InstallEventHook does with
// the event's own site, once the executable is known to be supported).
// False, with a log line, when the site is refused: not readable, or its
// first byte is not the site's opcode.
bool InstallAt(Events::HostEvent& event, GameAddresses::HookSite site);

// Undoes the event's patch now (as unloading does); false if it had none or
// the site no longer points at us.
bool Remove(Events::EventId id);

// The patch of an event, for inspection.
const CallSitePatch& PatchOf(Events::EventId id);

// Hooked calls in progress on the calling thread.
int SideStackDepth();

}  // namespace EventHooks
