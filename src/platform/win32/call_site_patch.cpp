// Writing into the game's code: the page is made writable only for the
// moment of the write, and the instruction cache is flushed after it.
#include "platform/win32/call_site_patch.h"

#include <windows.h>

#include <cstring>

// Walks the range region by region, since one VirtualQuery answer covers only neighbouring pages
// with the same state and protection; a 5-byte site may straddle two regions. A zero length yields
// true.
bool MemoryReadable(std::uintptr_t address, std::size_t length) {
    MEMORY_BASIC_INFORMATION info{};
    for (std::uintptr_t at = address; at < address + length;) {
        if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof(info)) == 0) return false;
        if (info.State != MEM_COMMIT) return false;
        if ((info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0 || info.Protect == 0) return false;
        at = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

namespace {

// False means the page never became writable and no byte was written. A failure to put the old
// protection back is not reported.
bool WriteCode(std::uintptr_t address, const uint8_t* bytes, std::size_t length) {
    void* at = reinterpret_cast<void*>(address);
    DWORD oldProtect = 0;
    if (!VirtualProtect(at, length, PAGE_EXECUTE_READWRITE, &oldProtect)) return false;
    std::memcpy(at, bytes, length);
    // VirtualProtect fails when its last argument is null, so the unwanted value still needs a
    // place to go.
    DWORD ignored = 0;
    VirtualProtect(at, length, oldProtect, &ignored);
    FlushInstructionCache(GetCurrentProcess(), at, length);
    return true;
}

// A rel32 counts from the end of the instruction: site 0x401000 to target 0x402000 gives 0x402000
// - 0x401005 = 0xFFB. A target below the site comes out negative.
int32_t Displacement(std::uintptr_t site, std::uintptr_t target) {
    return static_cast<int32_t>(static_cast<uint32_t>(target - (site + CallSitePatch::kLength)));
}

}  // namespace

// Inverse of Displacement: 0x401000 + 5 + 0xFFB = 0x402000. The displacement is zero-extended, so
// a backward one relies on the sum wrapping at 32 bits.
std::uintptr_t CallSitePatch::TargetOf(std::uintptr_t site, const uint8_t* bytes) {
    int32_t displacement = 0;
    std::memcpy(&displacement, bytes + 1, sizeof(displacement));
    return site + kLength + static_cast<std::uintptr_t>(static_cast<uint32_t>(displacement));
}

// On false, `target` keeps the caller's value.
bool CallSitePatch::ReadTarget(std::uintptr_t site, uint8_t opcode, std::uintptr_t& target) {
    if (!MemoryReadable(site, kLength)) return false;
    std::array<uint8_t, kLength> current{};
    std::memcpy(current.data(), reinterpret_cast<const void*>(site), kLength);
    if (current[0] != opcode) return false;
    target = TargetOf(site, current.data());
    return true;
}

CallSitePatch::Result CallSitePatch::Install(std::uintptr_t site, uint8_t opcode, const void* target) {
    if (Installed()) return Result::AlreadyInstalled;
    if (!MemoryReadable(site, kLength)) return Result::NotReadable;
    std::array<uint8_t, kLength> current{};
    std::memcpy(current.data(), reinterpret_cast<const void*>(site), kLength);
    // A call where the game jumps (or the reverse) is not the code we know:
    // what it reaches, and what "after" it means, is not what the handlers expect.
    if ((opcode != kCallOpcode && opcode != kJmpOpcode) || current[0] != opcode) {
        refusedOpcode_ = current[0];
        return Result::WrongInstruction;
    }
    const auto targetAddress = reinterpret_cast<std::uintptr_t>(target);
    std::array<uint8_t, kLength> patched = current;
    const int32_t displacement = Displacement(site, targetAddress);
    std::memcpy(patched.data() + 1, &displacement, sizeof(displacement));
    // Record everything before the write: the new code may run at once.
    original_ = current;
    originalTarget_ = TargetOf(site, current.data());
    target_ = targetAddress;
    if (!WriteCode(site, patched.data(), kLength)) {
        original_ = {};
        originalTarget_ = 0;
        target_ = 0;
        return Result::ProtectFailed;
    }
    // Set last, because Installed() tests it: after a failed write the object can try Install
    // again and the destructor has nothing to restore.
    site_ = site;
    return Result::Installed;
}

bool CallSitePatch::Restore() {
    if (!Installed()) return false;
    const std::uintptr_t site = site_;
    // Cleared before the checks, so whatever the outcome this object no longer counts as installed
    // and a second Restore returns false.
    site_ = 0;
    if (!MemoryReadable(site, kLength)) return false;
    std::array<uint8_t, kLength> current{};
    std::memcpy(current.data(), reinterpret_cast<const void*>(site), kLength);
    // The opcode is compared as well, since a call turned into a jump with the same displacement
    // would still reach our target.
    if (current[0] != original_[0] || TargetOf(site, current.data()) != target_) return false;
    return WriteCode(site, original_.data(), kLength);
}

CallSitePatch::~CallSitePatch() { Restore(); }
