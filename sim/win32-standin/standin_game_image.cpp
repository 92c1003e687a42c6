// Writing the game's image: machine code and data at the game's addresses.
#include "standin_game_image.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "standin_game_calls.h"
#include "standin_game_table.h"
#include "x86_writer.h"

namespace T = StandinTable;

namespace {

// ---- where the stand-in puts what the game's image does not fix ----
constexpr std::uintptr_t kCalleeBase = 0xCF0000;   // one callee per event, 0x40 apart
constexpr std::uintptr_t kScratchBase = 0xCF8000;  // what callees and routines record, 0x20 per event
constexpr std::uintptr_t kRenderEngineObject = 0xC97C00;
static_assert(T::InImage(kCalleeBase, 4 * 0x40) && T::InImage(kScratchBase, 4 * 0x20));
static_assert(T::InImage(kRenderEngineObject, T::kDrawScreenPrimitiveOffset + 4));

constexpr int kEvents = 4;

// The values each routine hands its callee, and the ones the callee answers.
constexpr uint32_t EcxFor(int k) { return 0xC0C0C000u + static_cast<uint32_t>(k); }
constexpr uint32_t Arg1For(int k) { return 0xA1A1A100u + static_cast<uint32_t>(k); }
constexpr uint32_t Arg2For(int k) { return 0xA2A2A200u + static_cast<uint32_t>(k); }
constexpr uint32_t EaxFor(int k) { return 0xEAEAEA00u + static_cast<uint32_t>(k); }
constexpr uint32_t EdxFor(int k) { return 0xEDEDED00u + static_cast<uint32_t>(k); }

struct Scratch {
    uint32_t seenEcx;
    uint32_t seenArg1;
    uint32_t seenArg2;
    uint32_t resultEax;
    uint32_t resultEdx;
    uint32_t espBefore;
    uint32_t espAfter;
    uint32_t pad;
};
static_assert(sizeof(Scratch) == 0x20);

volatile Scratch& ScratchOf(int k) { return *reinterpret_cast<volatile Scratch*>(kScratchBase + 0x20 * k); }
uint32_t FieldAddress(int k, std::size_t offset) { return static_cast<uint32_t>(kScratchBase + 0x20 * k + offset); }

// How each event's site is raised.
struct SitePlan {
    std::uintptr_t site;
    bool jump;        // the site is a jmp at the end of a function (the menu step)
    int stackArgs;    // pushed by the routine
    bool calleePops;  // the callee pops its arguments (ret N) or the routine does
};
constexpr SitePlan PlanOf(T::Site site, int stackArgs, bool calleePops) {
    return {site.address, site.opcode == T::kJmp, stackArgs, calleePops};
}
const SitePlan kPlans[kEvents] = {
    PlanOf(T::kStartupSite, 1, false),        // a __cdecl callee
    PlanOf(T::kFrameSite, 1, true),           // a __thiscall callee with one argument
    PlanOf(T::kPauseAllSoundsSite, 2, true),  // ECX and two arguments, popped by the callee
    PlanOf(T::kMenuFrameSite, 1, true),       // tail jump to a __thiscall callee
};

std::array<std::array<uint8_t, T::kSiteLength>, kEvents> writtenSites{};
std::uintptr_t routines[kEvents] = {};

// The game's callee of event k: notes ECX and its arguments, answers in
// EAX/EDX, returns as its convention says.
std::uintptr_t WriteCallee(int k) {
    const SitePlan& plan = kPlans[k];
    X86 c(kCalleeBase + 0x40 * k);
    const std::uintptr_t entry = c.Here();
    c.MovMemEcx(FieldAddress(k, offsetof(Scratch, seenEcx)));
    c.MovEaxStack(4);
    c.MovMemEax(FieldAddress(k, offsetof(Scratch, seenArg1)));
    if (plan.stackArgs > 1) {
        c.MovEaxStack(8);
        c.MovMemEax(FieldAddress(k, offsetof(Scratch, seenArg2)));
    }
    c.MovEaxImm(EaxFor(k));
    c.MovEdxImm(EdxFor(k));
    if (plan.calleePops) {
        c.RetN(static_cast<uint16_t>(4 * plan.stackArgs));
    } else {
        c.Ret();
    }
    return entry;
}

// The prefix of a routine: note ESP, set ECX, push the arguments (last first).
void WriteRoutineStart(X86& c, int k, bool setEcx) {
    c.MovMemEsp(FieldAddress(k, offsetof(Scratch, espBefore)));
    if (setEcx) c.MovEcxImm(EcxFor(k));
    if (kPlans[k].stackArgs > 1) c.PushImm(Arg2For(k));
    c.PushImm(Arg1For(k));
}
constexpr std::uintptr_t RoutineStartLength(int stackArgs, bool setEcx) {
    return 6 + (setEcx ? 5 : 0) + 5 * static_cast<std::uintptr_t>(stackArgs);
}

void WriteRoutineEnd(X86& c, int k) {
    c.MovMemEax(FieldAddress(k, offsetof(Scratch, resultEax)));
    c.MovMemEdx(FieldAddress(k, offsetof(Scratch, resultEdx)));
    if (!kPlans[k].calleePops) c.AddEsp(static_cast<uint8_t>(4 * kPlans[k].stackArgs));
    c.MovMemEsp(FieldAddress(k, offsetof(Scratch, espAfter)));
    c.Ret();
}

void WriteEvent(int k) {
    const SitePlan& plan = kPlans[k];
    const std::uintptr_t callee = WriteCallee(k);
    if (!plan.jump) {
        // The routine runs into the site: [prefix][call callee at the site][end].
        const std::uintptr_t start = plan.site - RoutineStartLength(plan.stackArgs, true);
        X86 c(start);
        WriteRoutineStart(c, k, true);
        c.Call(callee);  // at plan.site exactly
        WriteRoutineEnd(c, k);
        routines[k] = start;
    } else {
        // A function that ends in a tail jump at the site: mov ecx, K; jmp callee.
        X86 f(plan.site - 5);
        const std::uintptr_t function = f.Here();
        f.MovEcxImm(EcxFor(k));
        f.Jmp(callee);  // at plan.site exactly
        // Its caller, a little after it.
        X86 c(plan.site + 0x10);
        routines[k] = c.Here();
        WriteRoutineStart(c, k, false);
        c.Call(function);
        WriteRoutineEnd(c, k);
    }
    std::memcpy(writtenSites[k].data(), reinterpret_cast<const void*>(plan.site), T::kSiteLength);
}

template <typename V>
void Put(std::uintptr_t address, const V& value) {
    std::memcpy(reinterpret_cast<void*>(address), &value, sizeof(V));
}

int IndexOf(simhost::EventKind kind) { return static_cast<int>(kind); }

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(v));
    return text;
}

}  // namespace

namespace StandinGameImage {

bool Build(const VersionWord& version, std::string& problem) {
    MEMORY_BASIC_INFORMATION info{};
    const auto low = reinterpret_cast<void*>(T::kImageLow);
    if (VirtualQuery(low, &info, sizeof(info)) == 0 || info.AllocationBase != GetModuleHandleA(nullptr) ||
        reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)) != T::kImageBase) {
        problem = "the game's range 0x401000.. is not part of the stand-in's own image at 0x400000";
        return false;
    }
    DWORD old = 0;
    if (!VirtualProtect(low, T::kImageHigh - T::kImageLow, PAGE_EXECUTE_READWRITE, &old)) {
        problem = "VirtualProtect of the game's range failed";
        return false;
    }
    // Whatever the game does not hold for the plugin is int3: a call or a
    // jump to an address the stand-in never wrote stops there at once.
    std::memset(low, 0xCC, T::kImageHigh - T::kImageLow);
    Put<uint32_t>(T::kVersionWordAddress, version.word);
    int count = 0;
    const StandinGameCalls::Entry* entries = StandinGameCalls::Entries(count);
    for (int i = 0; i < count; ++i) {
        X86 c(entries[i].gameAddress);
        c.Jmp(reinterpret_cast<std::uintptr_t>(entries[i].implementation));
    }
    Put(T::kRenderEnginePointer, static_cast<uint32_t>(kRenderEngineObject));
    Put(kRenderEngineObject + T::kSetRenderStateOffset,
        reinterpret_cast<uint32_t>(StandinGameCalls::SetRenderStateImplementation()));
    Put(kRenderEngineObject + T::kDrawScreenPrimitiveOffset,
        reinterpret_cast<uint32_t>(StandinGameCalls::DrawScreenPrimitiveImplementation()));
    for (int k = 0; k < kEvents; ++k) WriteEvent(k);
    FlushInstructionCache(GetCurrentProcess(), low, T::kImageHigh - T::kImageLow);
    // An executable whose first page cannot be read (nothing of ours lies there).
    if (!version.readable) {
        constexpr std::uintptr_t kPage = 0x1000;
        static_assert(T::kVersionWordAddress % kPage == 0);
        if (!VirtualProtect(reinterpret_cast<void*>(T::kVersionWordAddress), kPage, PAGE_NOACCESS, &old)) {
            problem = "VirtualProtect of the version word's page failed";
            return false;
        }
    }
    return true;
}

void SyncGameData(const simhost::World& world) {
    Put<uint32_t>(T::kGameTimeMs, world.gameTimeMs);
    Put<float>(T::kFrameTimeStep, world.frameTimeStep);
    Put<uint8_t>(T::kUserPaused, world.userPaused);
    Put<int8_t>(T::kCurrentMenuPage, world.currentMenuPage);
    Put<int32_t>(T::kScreenWidth, world.screenWidth);
    Put<int32_t>(T::kScreenHeight, world.screenHeight);
    // The camera object: its position and its matrix pointer (into the world).
    Put(T::kCamera, *const_cast<simhost::World&>(world).Camera());
}

void RaiseAtSite(simhost::EventKind kind, std::vector<std::string>& problems) {
    const int k = IndexOf(kind);
    volatile Scratch& s = ScratchOf(k);
    for (volatile uint32_t* field :
         {&s.seenEcx, &s.seenArg1, &s.seenArg2, &s.resultEax, &s.resultEdx, &s.espBefore, &s.espAfter}) {
        *field = 0;
    }
    reinterpret_cast<void (*)()>(routines[k])();
    const std::string event = simhost::EventName(kind);
    const auto expect = [&](const char* what, uint32_t seen, uint32_t wanted) {
        if (seen != wanted) problems.push_back(event + ": " + what + " was " + Hex(seen) + ", expected " + Hex(wanted));
    };
    expect("ECX at the callee", s.seenEcx, EcxFor(k));
    expect("first stack argument at the callee", s.seenArg1, Arg1For(k));
    if (kPlans[k].stackArgs > 1) expect("second stack argument at the callee", s.seenArg2, Arg2For(k));
    expect("EAX back at the game", s.resultEax, EaxFor(k));
    expect("EDX back at the game", s.resultEdx, EdxFor(k));
    expect("ESP after the call", s.espAfter, s.espBefore);
}

bool SiteIntact(simhost::EventKind kind) {
    const int k = IndexOf(kind);
    return std::memcmp(writtenSites[k].data(), reinterpret_cast<const void*>(kPlans[k].site), T::kSiteLength) == 0;
}

bool SiteHooked(simhost::EventKind kind) {
    const int k = IndexOf(kind);
    const auto* now = reinterpret_cast<const uint8_t*>(kPlans[k].site);
    return now[0] == writtenSites[k][0] && !SiteIntact(kind);
}

std::uintptr_t SiteAddress(simhost::EventKind kind) { return kPlans[IndexOf(kind)].site; }

}  // namespace StandinGameImage
