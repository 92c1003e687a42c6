// The call-site hooks and their trampolines, run on real machine code: a
// "game" routine calls (or tail-jumps to) a callee through a site that the
// hook patches, in each calling convention the game uses.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"
#include "platform/game_host.h"
#include "platform/win32/event_hooks.h"
#include "platform/win32/game_addresses.h"
#include "x86_code.h"

namespace {

constexpr uint32_t kEcx = 0xC0C0C0C0u, kEbx = 0xB0B0B0B0u;
constexpr uint32_t kArg1 = 0xA1A1A1A1u, kArg2 = 0xA2A2A2A2u;
constexpr uint32_t kEax = 0xEAEAEAEAu, kEdx = 0xEDEDEDEDu;
constexpr float kFloatResult = 1.25f;

struct Seen {
    uint32_t ecx, arg1, arg2, eax, edx, ebx, espBefore, espAfter, calls;
    float floatResult;
    float floatSource;
};
volatile Seen seen;

std::vector<std::string> order;

// Re-entries of the hooked site from inside the callee (game-code recursion).
int reentriesLeft = 0;
std::uintptr_t currentRoutine = 0;

void RunRoutine(std::uintptr_t routine) { reinterpret_cast<void (*)()>(routine)(); }
// Called from the test's machine code, whose stack may be 4-byte aligned only.
extern "C" [[gnu::force_align_arg_pointer]] void ReenterFromCallee() {
    if (reentriesLeft > 0) {
        --reentriesLeft;
        RunRoutine(currentRoutine);
    }
}

enum class Shape { Cdecl, Stdcall, Thiscall, TailJump, FloatReturn, Reentrant };

struct ShapeCase {
    const char* name;
    Shape shape;
    bool calleePops;
    int args;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

struct GameCode {
    std::uintptr_t routine = 0;
    std::uintptr_t site = 0;
};

// The callee: notes ECX, its arguments and the call; answers in EAX/EDX (and
// ST(0) for the float shape); returns as its convention says.
std::uintptr_t WriteCallee(X86& c, const ShapeCase& s) {
    const std::uintptr_t entry = c.Here();
    if (s.shape == Shape::Reentrant) {
        c.PushEcx();
        c.Call(reinterpret_cast<std::uintptr_t>(&ReenterFromCallee));
        c.PopEcx();
    }
    c.MovMemEcx(X86::Addr(&seen.ecx));
    c.MovEaxStack(4);
    c.MovMemEax(X86::Addr(&seen.arg1));
    if (s.args > 1) {
        c.MovEaxStack(8);
        c.MovMemEax(X86::Addr(&seen.arg2));
    }
    c.IncMem(X86::Addr(&seen.calls));
    if (s.shape == Shape::FloatReturn) c.FldMem(X86::Addr(&seen.floatSource));
    c.MovEaxImm(kEax);
    c.MovEdxImm(kEdx);
    if (s.calleePops) {
        c.RetN(static_cast<uint16_t>(4 * s.args));
    } else {
        c.Ret();
    }
    return entry;
}

GameCode Build(CodeArena& arena, const ShapeCase& s) {
    X86 calleeCode(arena.At(0x800));
    const std::uintptr_t callee = WriteCallee(calleeCode, s);
    std::uintptr_t target = callee;
    GameCode g;
    if (s.shape == Shape::TailJump) {
        // A function that sets ECX and ends in a tail jump: the hooked site.
        X86 f(arena.At(0x400));
        target = f.Here();
        f.MovEcxImm(kEcx);
        g.site = f.Here();
        f.Jmp(callee);
    }
    X86 r(arena.At(0));
    g.routine = r.Here();
    r.PushEbx();
    r.MovEbxImm(kEbx);  // callee-saved: must survive the hook
    r.MovMemEsp(X86::Addr(&seen.espBefore));
    if (s.shape != Shape::TailJump) r.MovEcxImm(kEcx);
    if (s.args > 1) r.PushImm(kArg2);
    r.PushImm(kArg1);
    if (s.shape != Shape::TailJump) g.site = r.Here();
    r.Call(target);
    r.MovMemEax(X86::Addr(&seen.eax));
    r.MovMemEdx(X86::Addr(&seen.edx));
    if (s.shape == Shape::FloatReturn) r.FstpMem(X86::Addr(&seen.floatResult));
    r.MovMemEbx(X86::Addr(&seen.ebx));
    if (!s.calleePops) r.AddEsp(static_cast<uint8_t>(4 * s.args));
    r.MovMemEsp(X86::Addr(&seen.espAfter));
    r.PopEbx();
    r.Ret();
    return g;
}

void ClearSeen() {
    for (volatile uint32_t* f : {&seen.ecx, &seen.arg1, &seen.arg2, &seen.eax, &seen.edx, &seen.ebx, &seen.espBefore,
                                 &seen.espAfter, &seen.calls}) {
        *f = 0;
    }
    seen.floatResult = 0.0f;
    seen.floatSource = kFloatResult;
}

// A float computed and returned through the x87 stack, to disturb it.
[[gnu::noinline]] float Wobble(float x) { return x * 3.0f + 1.0f; }

void Before() { order.push_back("before calls=" + std::to_string(seen.calls)); }
void After() {
    volatile float f = Wobble(static_cast<float>(seen.calls));
    (void)f;
    order.push_back("after calls=" + std::to_string(seen.calls));
}
void Throws() { throw std::runtime_error("handler failure"); }
void ThrowsInt() { throw 42; }
void SecondAfter() { order.push_back("second after"); }

class HookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(arena.Ok());
        order.clear();
        ClearSeen();
    }
    void TearDown() override {
        EventHooks::Remove(event.Id());
        event.before.Clear();
        event.after.Clear();
        EXPECT_EQ(EventHooks::SideStackDepth(), 0);
    }
    CodeArena arena;
    // The frame event: attaching to it also asks for its game site, which
    // this process leaves empty (refused and logged, see RealSitesTest).
    Events::HostEvent& event = Events::onFrame;
};

class ShapeTest : public HookTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeTest, CalleeSeesTheGamesRegistersAndTheGameGetsItsResults) {
    const ShapeCase& s = GetParam();
    const GameCode g = Build(arena, s);
    event.before += &Before;
    event.after += &After;
    ASSERT_TRUE(EventHooks::InstallAt(event, g.site));
    EXPECT_EQ(EventHooks::PatchOf(event.Id()).Opcode(), s.shape == Shape::TailJump ? 0xE9 : 0xE8);

    RunRoutine(g.routine);

    EXPECT_EQ(seen.calls, 1u);
    EXPECT_EQ(seen.ecx, kEcx);
    EXPECT_EQ(seen.arg1, kArg1);
    if (s.args > 1) {
        EXPECT_EQ(seen.arg2, kArg2);
    }
    EXPECT_EQ(seen.eax, kEax);
    EXPECT_EQ(seen.edx, kEdx);
    EXPECT_EQ(seen.ebx, kEbx);
    EXPECT_EQ(seen.espAfter, seen.espBefore);
    if (s.shape == Shape::FloatReturn) {
        EXPECT_EQ(seen.floatResult, kFloatResult);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"before calls=0", "after calls=1"}));
}

INSTANTIATE_TEST_SUITE_P(
    Conventions, ShapeTest,
    ::testing::Values(ShapeCase{"cdecl_caller_pops", Shape::Cdecl, false, 2},
                      ShapeCase{"stdcall_callee_pops", Shape::Stdcall, true, 2},
                      ShapeCase{"thiscall_ecx_and_ret4", Shape::Thiscall, true, 1},
                      ShapeCase{"tail_jump_site", Shape::TailJump, true, 2},
                      ShapeCase{"float_in_st0", Shape::FloatReturn, false, 1}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST_F(HookTest, NestedHookedCallsEachRunTheirListsAndReturnToTheirCaller) {
    const ShapeCase s{"reentrant", Shape::Reentrant, true, 1};
    const GameCode g = Build(arena, s);
    event.before += &Before;
    event.after += &After;
    ASSERT_TRUE(EventHooks::InstallAt(event, g.site));
    currentRoutine = g.routine;
    reentriesLeft = 3;

    RunRoutine(g.routine);

    EXPECT_EQ(seen.calls, 4u);
    EXPECT_EQ(seen.eax, kEax);
    EXPECT_EQ(seen.ebx, kEbx);
    // The innermost call finishes first; each after-list sees its own call done.
    EXPECT_EQ(order, (std::vector<std::string>{"before calls=0", "before calls=0", "before calls=0", "before calls=0",
                                               "after calls=1", "after calls=2", "after calls=3", "after calls=4"}));
}

TEST_F(HookTest, NestingDeeperThanTheSideStackSkipsOnlyTheInnermostAfterLists) {
    const ShapeCase s{"reentrant", Shape::Reentrant, true, 1};
    const GameCode g = Build(arena, s);
    event.after += &After;
    ASSERT_TRUE(EventHooks::InstallAt(event, g.site));
    currentRoutine = g.routine;
    const int extra = 2;
    reentriesLeft = EventHooks::kSideStackDepth + extra - 1;

    RunRoutine(g.routine);

    EXPECT_EQ(seen.calls, static_cast<uint32_t>(EventHooks::kSideStackDepth + extra));
    EXPECT_EQ(order.size(), static_cast<std::size_t>(EventHooks::kSideStackDepth));
    EXPECT_EQ(seen.eax, kEax);
    EXPECT_EQ(seen.ebx, kEbx);
    EXPECT_TRUE(LogContains("nested deeper than 64"));
}

TEST_F(HookTest, ThrowingHandlersAreContainedAndTheOthersStillRun) {
    const GameCode g = Build(arena, {"thiscall", Shape::Thiscall, true, 1});
    event.before += &Throws;
    event.before += &Before;
    event.after += &ThrowsInt;
    event.after += &SecondAfter;
    ASSERT_TRUE(EventHooks::InstallAt(event, g.site));

    RunRoutine(g.routine);

    EXPECT_EQ(order, (std::vector<std::string>{"before calls=0", "second after"}));
    EXPECT_EQ(seen.calls, 1u);
    EXPECT_EQ(seen.eax, kEax);
    EXPECT_EQ(seen.espAfter, seen.espBefore);
}

TEST_F(HookTest, RemovingPutsBackTheOriginalBytesOnlyWhileTheSiteIsOurs) {
    const GameCode g = Build(arena, {"cdecl", Shape::Cdecl, false, 2});
    uint8_t original[5];
    std::memcpy(original, reinterpret_cast<const void*>(g.site), 5);
    event.after += &After;
    ASSERT_TRUE(EventHooks::InstallAt(event, g.site));
    EXPECT_NE(std::memcmp(original, reinterpret_cast<const void*>(g.site), 5), 0);
    EXPECT_FALSE(EventHooks::InstallAt(event, g.site)) << "a second patch of a hooked event";

    EXPECT_TRUE(EventHooks::Remove(event.Id()));
    EXPECT_EQ(std::memcmp(original, reinterpret_cast<const void*>(g.site), 5), 0);
    EXPECT_FALSE(EventHooks::Remove(event.Id()));
    RunRoutine(g.routine);
    EXPECT_TRUE(order.empty()) << "no hook left";

    // Someone else patches over us: our removal leaves their patch alone.
    ASSERT_TRUE(EventHooks::InstallAt(event, g.site));
    X86 theirs(g.site);
    theirs.Call(arena.At(0x800));
    uint8_t theirBytes[5];
    std::memcpy(theirBytes, reinterpret_cast<const void*>(g.site), 5);
    EXPECT_FALSE(EventHooks::Remove(event.Id()));
    EXPECT_EQ(std::memcmp(theirBytes, reinterpret_cast<const void*>(g.site), 5), 0);
}

TEST_F(HookTest, RefusesASiteThatIsNoCallOrJumpAndOneThatCannotBeRead) {
    X86 code(arena.At(0x100));
    const std::uintptr_t site = code.Here();
    for (int i = 0; i < 5; ++i) code.Nop();
    event.after += &After;
    EXPECT_FALSE(EventHooks::InstallAt(event, site));
    EXPECT_FALSE(EventHooks::PatchOf(event.Id()).Installed());
    EXPECT_TRUE(LogContains("holds 0x90, not a call or jmp rel32"));
    EXPECT_EQ(*reinterpret_cast<const uint8_t*>(site), 0x90);

    void* reserved = VirtualAlloc(nullptr, 0x1000, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(reserved, nullptr);
    EXPECT_FALSE(EventHooks::InstallAt(event, reinterpret_cast<std::uintptr_t>(reserved)));
    EXPECT_TRUE(LogContains("is not readable"));
    VirtualFree(reserved, 0, MEM_RELEASE);
}

// This test program reserves the game's range as the stand-in does but
// writes nothing there: every real site holds zeros and must be refused.
TEST(RealSitesTest, EachEventAsksForItsOwnGameSiteAndAZeroSiteIsRefused) {
    struct Row {
        Events::HostEvent* event;
        std::uintptr_t site;
        const char* name;
    };
    const Row rows[] = {
        {&Events::onStartup, GameAddresses::kStartupSite, "Events::onStartup"},
        {&Events::onFrame, GameAddresses::kFrameSite, "Events::onFrame"},
        {&Events::onPauseAllSounds, GameAddresses::kPauseAllSoundsSite, "Events::onPauseAllSounds"},
        {&Events::onMenuFrame, GameAddresses::kMenuFrameSite, "Events::onMenuFrame"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EventHooks::SiteOf(row.event->Id()), row.site);
        row.event->after += &SecondAfter;  // the first attach asks for the hook (or did earlier)
        row.event->after.Clear();
        char expected[128];
        std::snprintf(expected, sizeof(expected), "%s not hooked: site 0x%08X holds 0x00", row.name,
                      static_cast<unsigned>(row.site));
        EXPECT_TRUE(LogContains(expected)) << expected;
        EXPECT_TRUE(row.event->HookInstalled());
    }
}

}  // namespace
