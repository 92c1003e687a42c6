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
    uint8_t opcode = GameAddresses::kCallOpcode;  // what the site holds
    GameAddresses::HookSite Site() const { return {site, opcode}; }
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
        g.opcode = GameAddresses::kJmpOpcode;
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
    ASSERT_TRUE(EventHooks::InstallAt(event, g.Site()));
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

INSTANTIATE_TEST_SUITE_P(Conventions, ShapeTest,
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
    ASSERT_TRUE(EventHooks::InstallAt(event, g.Site()));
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
    ASSERT_TRUE(EventHooks::InstallAt(event, g.Site()));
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
    ASSERT_TRUE(EventHooks::InstallAt(event, g.Site()));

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
    ASSERT_TRUE(EventHooks::InstallAt(event, g.Site()));
    EXPECT_NE(std::memcmp(original, reinterpret_cast<const void*>(g.site), 5), 0);
    EXPECT_FALSE(EventHooks::InstallAt(event, g.Site())) << "a second patch of a hooked event";

    EXPECT_TRUE(EventHooks::Remove(event.Id()));
    EXPECT_EQ(std::memcmp(original, reinterpret_cast<const void*>(g.site), 5), 0);
    EXPECT_FALSE(EventHooks::Remove(event.Id()));
    RunRoutine(g.routine);
    EXPECT_TRUE(order.empty()) << "no hook left";

    // Someone else patches over us: our removal leaves their patch alone.
    ASSERT_TRUE(EventHooks::InstallAt(event, g.Site()));
    X86 theirs(g.site);
    theirs.Call(arena.At(0x800));
    uint8_t theirBytes[5];
    std::memcpy(theirBytes, reinterpret_cast<const void*>(g.site), 5);
    EXPECT_FALSE(EventHooks::Remove(event.Id()));
    EXPECT_EQ(std::memcmp(theirBytes, reinterpret_cast<const void*>(g.site), 5), 0);
}

// The game's floating-point modes: the x87 control word (precision and
// rounding, which the game sets for its renderer) and the SSE MXCSR.
struct FpuModes {
    uint16_t fcw;
    uint32_t mxcsr;
};
struct FpuSeen {
    uint16_t gameFcw, calleeFcw, seenFcw, savedFcw;
    uint32_t gameMxcsr, calleeMxcsr, seenMxcsr, savedMxcsr;
};
volatile FpuSeen fpu;
int fpuHandlerRuns = 0;

// Rounds toward zero in both units, and flushes denormals: a handler that
// leaves this behind would change every later float result of the game.
void ChangeFpuModes() {
    ++fpuHandlerRuns;
    const uint16_t fcw = 0x0E7F;
    const uint32_t mxcsr = 0xFF80;
    asm volatile("fldcw %0" : : "m"(fcw));
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
    volatile float f = Wobble(1.0f / 3.0f);
    (void)f;
}

TEST_F(HookTest, TheGameGetsBackItsFloatingPointModesWhateverAHandlerSets) {
    struct Row {
        const char* name;
        bool beforeChanges, afterChanges, calleeChanges;
    };
    const Row rows[] = {
        {"before_handler_changes_them", true, false, false},
        {"after_handler_changes_them", false, true, false},
        {"callee_sets_its_own_then_after_handler_changes_them", false, true, true},
    };
    const FpuModes game{0x007F, 0x9F80};    // single precision, nearest; flush to zero
    const FpuModes callee{0x047F, 0x3F80};  // round down in both
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        event.before.Clear();
        event.after.Clear();
        EventHooks::Remove(event.Id());
        if (row.beforeChanges) event.before += &ChangeFpuModes;
        if (row.afterChanges) event.after += &ChangeFpuModes;
        fpu.gameFcw = game.fcw;
        fpu.gameMxcsr = game.mxcsr;
        fpu.calleeFcw = callee.fcw;
        fpu.calleeMxcsr = callee.mxcsr;
        fpuHandlerRuns = 0;

        X86 c(arena.At(0x800));
        const std::uintptr_t calleeEntry = c.Here();
        if (row.calleeChanges) {
            c.FldcwMem(X86::Addr(&fpu.calleeFcw));
            c.LdmxcsrMem(X86::Addr(&fpu.calleeMxcsr));
        }
        c.Ret();
        X86 r(arena.At(0));
        const std::uintptr_t routine = r.Here();
        r.FnstcwMem(X86::Addr(&fpu.savedFcw));
        r.StmxcsrMem(X86::Addr(&fpu.savedMxcsr));
        r.FldcwMem(X86::Addr(&fpu.gameFcw));
        r.LdmxcsrMem(X86::Addr(&fpu.gameMxcsr));
        const std::uintptr_t site = r.Here();
        r.Call(calleeEntry);
        r.FnstcwMem(X86::Addr(&fpu.seenFcw));
        r.StmxcsrMem(X86::Addr(&fpu.seenMxcsr));
        r.FldcwMem(X86::Addr(&fpu.savedFcw));  // this test program's own modes back
        r.LdmxcsrMem(X86::Addr(&fpu.savedMxcsr));
        r.Ret();
        ASSERT_TRUE(EventHooks::InstallAt(event, {site, GameAddresses::kCallOpcode}));

        RunRoutine(routine);

        EXPECT_EQ(fpuHandlerRuns, 1);
        const FpuModes expected = row.calleeChanges ? callee : game;
        EXPECT_EQ(fpu.seenFcw, expected.fcw);
        EXPECT_EQ(fpu.seenMxcsr, expected.mxcsr);
    }
}

// A site is hooked only when it holds the very instruction expected there;
// anything else, or a site that cannot be read, is refused alike: logged,
// and not a byte changed.
TEST_F(HookTest, RefusesASiteWithoutItsExpectedInstructionOrThatCannotBeRead) {
    void* reserved = VirtualAlloc(nullptr, 0x1000, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(reserved, nullptr);
    struct Row {
        const char* name;
        uint8_t found;     // the first byte written at the site (0 = the unreadable page)
        uint8_t expected;  // the instruction the site must hold
        const char* logged;
    };
    const Row rows[] = {
        {"nop_where_a_call_belongs", 0x90, GameAddresses::kCallOpcode, "holds 0x90, not a call rel32"},
        {"call_where_a_jmp_belongs", 0xE8, GameAddresses::kJmpOpcode, "holds 0xE8, not a jmp rel32"},
        {"jmp_where_a_call_belongs", 0xE9, GameAddresses::kCallOpcode, "holds 0xE9, not a call rel32"},
        {"unreadable", 0, GameAddresses::kCallOpcode, "is not readable"},
    };
    event.after += &After;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::uintptr_t site = reinterpret_cast<std::uintptr_t>(reserved);
        uint8_t before[5] = {};
        if (row.found != 0) {
            X86 code(arena.At(0x100));
            site = code.Here();
            code.Rel(row.found, arena.At(0x800));
            std::memcpy(before, reinterpret_cast<const void*>(site), 5);
        }
        const std::size_t mark = CapturedLog().size();
        EXPECT_FALSE(EventHooks::InstallAt(event, {site, row.expected}));
        EXPECT_FALSE(EventHooks::PatchOf(event.Id()).Installed());
        ASSERT_EQ(CapturedLog().size(), mark + 1);
        EXPECT_NE(CapturedLog()[mark].find(row.logged), std::string::npos) << CapturedLog()[mark];
        if (row.found != 0) {
            EXPECT_EQ(std::memcmp(before, reinterpret_cast<const void*>(site), 5), 0);
        }
    }
    VirtualFree(reserved, 0, MEM_RELEASE);
}

// The version word, read only once it is known to be readable.
TEST(ExecutableVersionTest, OnlyTheTwoKnownWordsAreSupported) {
    CodeArena arena;
    ASSERT_TRUE(arena.Ok());
    void* reserved = VirtualAlloc(nullptr, 0x1000, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(reserved, nullptr);
    using EventHooks::ExecutableVerdict;
    struct Row {
        const char* name;
        bool readable;
        uint32_t word;
        ExecutableVerdict verdict;
    };
    const Row rows[] = {
        {"build_1001", true, 0x53EC8B55, ExecutableVerdict::Supported},
        {"build_1002", true, 0x16197BE9, ExecutableVerdict::Supported},
        {"zero", true, 0x00000000, ExecutableVerdict::Unsupported},
        {"one_bit_off", true, 0x53EC8B54, ExecutableVerdict::Unsupported},
        {"bytes_reversed", true, 0x558BEC53, ExecutableVerdict::Unsupported},
        {"unreadable", false, 0, ExecutableVerdict::Unreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::uintptr_t at = reinterpret_cast<std::uintptr_t>(reserved);
        if (row.readable) {
            at = arena.At(0x200);
            std::memcpy(reinterpret_cast<void*>(at), &row.word, sizeof(row.word));
        }
        const EventHooks::ExecutableVersion version = EventHooks::ReadExecutableVersion(at);
        EXPECT_EQ(version.verdict, row.verdict);
        EXPECT_EQ(version.word, row.word);
    }
    VirtualFree(reserved, 0, MEM_RELEASE);
}

// This test program reserves the game's range as the stand-in does but
// writes nothing there: the version word at 0x401000 is 0, no executable we
// know. Every event asks for its hook, none is installed, no site is read,
// and the verdict is logged once in the whole program.
TEST(RealSitesTest, OnAnUnknownExecutableNoEventIsHookedAndTheVerdictIsLoggedOnce) {
    struct Row {
        Events::HostEvent* event;
        std::uintptr_t site;
        uint8_t opcode;
        const char* name;
    };
    const Row rows[] = {
        {&Events::onStartup, 0x748CFB, 0xE8, "Events::onStartup"},
        {&Events::onFrame, 0x53C077, 0xE8, "Events::onFrame"},
        {&Events::onPauseAllSounds, 0x747FA5, 0xE8, "Events::onPauseAllSounds"},
        {&Events::onMenuFrame, 0x57C324, 0xE9, "Events::onMenuFrame"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EventHooks::SiteOf(row.event->Id()).address, row.site);
        EXPECT_EQ(EventHooks::SiteOf(row.event->Id()).opcode, row.opcode);
        row.event->after += &SecondAfter;  // the first attach asks for the hook (or did earlier)
        row.event->after.Clear();
        EXPECT_TRUE(row.event->HookInstalled()) << "asked for";
        EXPECT_FALSE(EventHooks::PatchOf(row.event->Id()).Installed());
        char address[16];
        std::snprintf(address, sizeof(address), "0x%08X", static_cast<unsigned>(row.site));
        EXPECT_FALSE(LogContains(address)) << "no site was looked at";
    }
    EXPECT_FALSE(EventHooks::ExecutableSupported());
    int verdicts = 0;
    for (const std::string& line : CapturedLog()) {
        if (line.find("game executable") != std::string::npos) {
            ++verdicts;
            EXPECT_EQ(line, "Ruskelt: unsupported game executable (0x00000000), nothing hooked");
        }
    }
    EXPECT_EQ(verdicts, 1);
}

}  // namespace
