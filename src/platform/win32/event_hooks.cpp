// The event objects of the real game, their call-site hooks and the
// trampolines that raise them. See event_hooks.h for the scheme.
#include "platform/win32/event_hooks.h"

#include <cstddef>

#include "core/log.h"
#include "platform/game_host.h"
#include "platform/win32/game_addresses.h"

namespace Events {
// Constant-initialised: the plugin attaches handlers during the DLL's static
// initialisation, in whatever order the translation units run.
constinit HostEvent onStartup{EventId::Startup};
constinit HostEvent onFrame{EventId::Frame};
constinit HostEvent onPauseAllSounds{EventId::PauseAllSounds};
constinit HostEvent onMenuFrame{EventId::MenuFrame};
}  // namespace Events

namespace {

constexpr int kEventCount = 4;

int IndexOf(Events::EventId id) { return static_cast<int>(id); }

const char* NameOf(Events::EventId id) {
    switch (id) {
        case Events::EventId::Startup: return "Events::onStartup";
        case Events::EventId::Frame: return "Events::onFrame";
        case Events::EventId::PauseAllSounds: return "Events::onPauseAllSounds";
        case Events::EventId::MenuFrame: return "Events::onMenuFrame";
    }
    return "?";
}

// The event each trampoline raises (set before its site is patched).
Events::HostEvent* hookedEvents[kEventCount] = {};

// The patches, built on first use: that is inside the plugin's constructor,
// so they are destroyed (and the sites restored) after its destructor ran.
CallSitePatch (&Patches())[kEventCount] {
    static CallSitePatch patches[kEventCount];
    return patches;
}

// The game's return addresses of the hooked calls in progress on this thread.
thread_local std::uintptr_t sideStack[EventHooks::kSideStackDepth];
thread_local int sideDepth = 0;
bool loggedTooDeep = false;

}  // namespace

// Read by the trampolines: what each hooked site called or jumped to.
extern "C" {
[[gnu::used]] std::uintptr_t hookCallees[kEventCount] asm("ruskelt_hook_callee") = {};

// Entered from a trampoline with the game's registers saved. `returnSlot`
// is the stack word that holds the game's return address. Returns 1 when that
// address went onto the side stack (the trampoline then calls the callee and
// comes back to HookLeave), 0 when the trampoline must jump to the callee
// directly.
[[gnu::used]] int HookEnter(int index, std::uintptr_t* returnSlot) noexcept asm("ruskelt_hook_enter");
// Entered after the callee returned; puts the game's return address into
// `returnSlot`.
[[gnu::used]] void HookLeave(int index, std::uintptr_t* returnSlot) noexcept asm("ruskelt_hook_leave");
void RuskeltTrampoline0() asm("ruskelt_trampoline_0");
void RuskeltTrampoline1() asm("ruskelt_trampoline_1");
void RuskeltTrampoline2() asm("ruskelt_trampoline_2");
void RuskeltTrampoline3() asm("ruskelt_trampoline_3");
}

int HookEnter(int index, std::uintptr_t* returnSlot) noexcept {
    if (Events::HostEvent* event = hookedEvents[index]) event->before.RunGuarded();
    if (sideDepth >= EventHooks::kSideStackDepth) {
        if (!loggedTooDeep) {
            loggedTooDeep = true;
            try {
                Log("InstallEventHook: hooked calls nested deeper than %d, after-handlers skipped",
                    EventHooks::kSideStackDepth);
            } catch (...) {
            }
        }
        return 0;
    }
    sideStack[sideDepth++] = *returnSlot;
    return 1;
}

void HookLeave(int index, std::uintptr_t* returnSlot) noexcept {
    *returnSlot = sideStack[--sideDepth];
    if (Events::HostEvent* event = hookedEvents[index]) event->after.RunGuarded();
}

// The trampolines. Entered by the patched call or jump with [esp] = the
// game's return address. Each handler call gets the flags and the eight
// general registers (pushfl/pushal, 36 bytes, so the return address is at
// 36 above the saved block) and the whole FPU/SSE state (fxsave, 512 bytes
// on a 16-byte boundary) saved; EBX keeps the saved block's address across
// the C++ call. Only lea and mov touch ESP between a test and its branch, so
// the flags the game (or the callee) left are what it finds again.
asm(R"(
    .text
    .macro RUSKELT_SAVE_AND_CALL index, function
    pushfl
    pushal
    movl %esp, %ebx
    subl $512, %esp
    andl $-16, %esp
    fxsave (%esp)
    subl $16, %esp
    movl $\index, (%esp)
    leal 36(%ebx), %eax
    movl %eax, 4(%esp)
    cld
    call \function
    testl %eax, %eax
    leal 16(%esp), %esp
    fxrstor (%esp)
    movl %ebx, %esp
    popal
    .endm

    .macro RUSKELT_TRAMPOLINE index
    .p2align 4
ruskelt_trampoline_\index:
    RUSKELT_SAVE_AND_CALL \index, ruskelt_hook_enter
    jz 1f
    popfl
    leal 4(%esp), %esp
    call *ruskelt_hook_callee+4*\index
    leal -4(%esp), %esp
    RUSKELT_SAVE_AND_CALL \index, ruskelt_hook_leave
    popfl
    ret
1:
    popfl
    jmp *ruskelt_hook_callee+4*\index
    .endm

    RUSKELT_TRAMPOLINE 0
    RUSKELT_TRAMPOLINE 1
    RUSKELT_TRAMPOLINE 2
    RUSKELT_TRAMPOLINE 3
)");

namespace {

using Trampoline = void (*)();
const Trampoline kTrampolines[kEventCount] = {RuskeltTrampoline0, RuskeltTrampoline1, RuskeltTrampoline2,
                                              RuskeltTrampoline3};
static_assert(static_cast<int>(Events::EventId::Startup) == 0 && static_cast<int>(Events::EventId::MenuFrame) == 3);

}  // namespace

namespace EventHooks {

ExecutableVersion ReadExecutableVersion(std::uintptr_t address) {
    if (!MemoryReadable(address, sizeof(uint32_t))) return {ExecutableVerdict::Unreadable, 0};
    const uint32_t word = *reinterpret_cast<const volatile uint32_t*>(address);
    for (uint32_t supported : GameAddresses::kSupportedVersionWords) {
        if (word == supported) return {ExecutableVerdict::Supported, word};
    }
    return {ExecutableVerdict::Unsupported, word};
}

bool ExecutableSupported() {
    // Read and logged once: the first hook asks, the others hear the same answer.
    static const bool supported = [] {
        const ExecutableVersion version = ReadExecutableVersion(GameAddresses::kVersionWordAddress);
        switch (version.verdict) {
            case ExecutableVerdict::Supported:
                Log("Ruskelt: supported game executable (0x%08X)", static_cast<unsigned>(version.word));
                return true;
            case ExecutableVerdict::Unsupported:
                Log("Ruskelt: unsupported game executable (0x%08X), nothing hooked",
                    static_cast<unsigned>(version.word));
                return false;
            case ExecutableVerdict::Unreadable:
                Log("Ruskelt: unsupported game executable (unreadable), nothing hooked");
                return false;
        }
        return false;
    }();
    return supported;
}

GameAddresses::HookSite SiteOf(Events::EventId id) {
    switch (id) {
        case Events::EventId::Startup: return GameAddresses::kStartupSite;
        case Events::EventId::Frame: return GameAddresses::kFrameSite;
        case Events::EventId::PauseAllSounds: return GameAddresses::kPauseAllSoundsSite;
        case Events::EventId::MenuFrame: return GameAddresses::kMenuFrameSite;
    }
    return {0, 0};
}

bool InstallAt(Events::HostEvent& event, GameAddresses::HookSite site) {
    const int index = IndexOf(event.Id());
    CallSitePatch& patch = Patches()[index];
    const auto name = NameOf(event.Id());
    const auto where = static_cast<unsigned>(site.address);
    if (patch.Installed()) {
        Log("InstallEventHook: %s is already hooked at 0x%08X", name, static_cast<unsigned>(patch.Site()));
        return false;
    }
    // The trampoline must know its event and callee before the site points at it.
    const uintptr_t previousCallee = hookCallees[index];
    Events::HostEvent* previousEvent = hookedEvents[index];
    hookedEvents[index] = &event;
    std::uintptr_t callee = 0;
    if (CallSitePatch::ReadTarget(site.address, site.opcode, callee)) hookCallees[index] = callee;
    // Install reads the site again and refuses anything but the expected instruction.
    const CallSitePatch::Result result =
        patch.Install(site.address, site.opcode, reinterpret_cast<const void*>(kTrampolines[index]));
    switch (result) {
        case CallSitePatch::Result::Installed: return true;
        case CallSitePatch::Result::NotReadable:
            Log("InstallEventHook: %s not hooked: site 0x%08X is not readable", name, where);
            break;
        case CallSitePatch::Result::WrongInstruction:
            Log("InstallEventHook: %s not hooked: site 0x%08X holds 0x%02X, not a %s rel32", name, where,
                static_cast<unsigned>(patch.RefusedOpcode()),
                site.opcode == GameAddresses::kJmpOpcode ? "jmp" : "call");
            break;
        case CallSitePatch::Result::ProtectFailed:
            Log("InstallEventHook: %s not hooked: site 0x%08X could not be made writable", name, where);
            break;
        case CallSitePatch::Result::AlreadyInstalled: break;
    }
    hookCallees[index] = previousCallee;
    hookedEvents[index] = previousEvent;
    return false;
}

bool Remove(Events::EventId id) { return Patches()[IndexOf(id)].Restore(); }

const CallSitePatch& PatchOf(Events::EventId id) { return Patches()[IndexOf(id)]; }

int SideStackDepth() { return sideDepth; }

}  // namespace EventHooks

void Events::InstallEventHook(HostEvent& event) {
    try {
        // On an executable we do not know, the addresses hold other code: touch none of them.
        if (!EventHooks::ExecutableSupported()) return;
        EventHooks::InstallAt(event, EventHooks::SiteOf(event.Id()));
    } catch (...) {
        // A failed log line must not stop the plugin's static initialisation.
    }
}
