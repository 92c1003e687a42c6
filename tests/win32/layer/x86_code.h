// Executable memory for the hook tests' "game code", written with X86.
#pragma once

#include <windows.h>

#include <cstdint>

#include "win32-standin/x86_writer.h"

// Owns one 16 KB block, both writable and executable so code can be written and run in place.
// Copies are barred because each would release the same block.
class CodeArena {
public:
    CodeArena() {
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    }
    ~CodeArena() { VirtualFree(base_, 0, MEM_RELEASE); }
    CodeArena(const CodeArena&) = delete;
    CodeArena& operator=(const CodeArena&) = delete;
    std::uintptr_t At(std::size_t offset) const { return reinterpret_cast<std::uintptr_t>(base_) + offset; }
    // The constructor does not throw, so check this before using At.
    bool Ok() const { return base_ != nullptr; }
    static constexpr std::size_t kSize = 0x4000;

private:
    uint8_t* base_ = nullptr;
};
