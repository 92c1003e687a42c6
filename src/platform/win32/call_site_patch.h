// One patched call site of the game: a 5-byte `call rel32` (E8) or
// `jmp rel32` (E9) redirected to code of ours. A site is patched only when it
// holds the very instruction expected there: a call where the game calls, a
// jump where it jumps (another mod that redirected the site keeps its kind).
// The opcode stays; only the displacement changes. Destroying the patch puts the original bytes back,
// but only while the site still points at us: if someone patched over us
// since, their patch is left alone.
#pragma once

#include <array>
#include <cstdint>

class CallSitePatch {
public:
    static constexpr uint8_t kCallOpcode = 0xE8;
    static constexpr uint8_t kJmpOpcode = 0xE9;
    static constexpr std::size_t kLength = 5;

    enum class Result {
        Installed,
        NotReadable,       // the site's bytes are not mapped or not readable
        WrongInstruction,  // the first byte is not the expected opcode
        ProtectFailed,     // the page could not be made writable
        AlreadyInstalled,  // this object already holds a patch
    };

    constexpr CallSitePatch() = default;
    ~CallSitePatch();
    CallSitePatch(const CallSitePatch&) = delete;
    CallSitePatch& operator=(const CallSitePatch&) = delete;

    // Redirects the call or jump at `site`, whose first byte must be `opcode`
    // (kCallOpcode or kJmpOpcode), to `target`. Changes nothing unless the
    // result is Installed.
    Result Install(std::uintptr_t site, uint8_t opcode, const void* target);
    // Puts the original bytes back if the site still points at our target.
    // Returns whether it did. Called by the destructor.
    bool Restore();

    bool Installed() const { return site_ != 0; }
    std::uintptr_t Site() const { return site_; }
    // What the site called or jumped to before we patched it.
    std::uintptr_t OriginalTarget() const { return originalTarget_; }
    uint8_t Opcode() const { return original_[0]; }
    // The first byte found at the site when Install refused it for WrongInstruction.
    uint8_t RefusedOpcode() const { return refusedOpcode_; }

    // The destination of a call or jump rel32 whose first byte is at `site`.
    static std::uintptr_t TargetOf(std::uintptr_t site, const uint8_t* bytes);
    // The destination of the instruction at `site` as it stands now; false
    // when the site is not readable or does not start with `opcode`.
    static bool ReadTarget(std::uintptr_t site, uint8_t opcode, std::uintptr_t& target);

private:
    std::uintptr_t site_ = 0;
    std::uintptr_t target_ = 0;
    std::uintptr_t originalTarget_ = 0;
    std::array<uint8_t, kLength> original_{};
    uint8_t refusedOpcode_ = 0;
};

// Whether `length` bytes from `address` are committed and readable in this
// process (reading them cannot fault).
bool MemoryReadable(std::uintptr_t address, std::size_t length);
