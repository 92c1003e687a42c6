// The simulated game's vehicle arena (host/vehicle_arena.h) for the Windows
// stand-in: the same fixed address and block layout as natively, mapped with
// VirtualAlloc, so that both processes place every vehicle at the same
// address (the plugin mixes vehicle addresses into its backfire roll).
#include "host/vehicle_arena.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace simhost {
namespace {

constexpr std::size_t kArenaBytes = kVehicleBlockStride * kVehicleArenaBlocks;

struct Arena {
    std::byte* base = nullptr;
    std::vector<bool> taken = std::vector<bool>(kVehicleArenaBlocks, false);
};

Arena& TheArena() {
    static Arena arena;
    if (arena.base == nullptr) {
        void* want = reinterpret_cast<void*>(kVehicleArenaBase);
        void* got = VirtualAlloc(want, kArenaBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (got != want) {
            const DWORD error = GetLastError();
            if (got != nullptr) VirtualFree(got, 0, MEM_RELEASE);
            throw std::runtime_error("cannot map the vehicle arena at 0x20000000: error " + std::to_string(error));
        }
        arena.base = static_cast<std::byte*>(got);
    }
    return arena;
}

}  // namespace

void* AcquireVehicleBlock() {
    Arena& arena = TheArena();
    for (std::size_t i = 0; i < kVehicleArenaBlocks; ++i) {
        if (!arena.taken[i]) {
            arena.taken[i] = true;
            std::byte* block = arena.base + i * kVehicleBlockStride;
            std::memset(block, 0, kVehicleBlockStride);
            return block;
        }
    }
    throw std::runtime_error("the simulated game holds at most 4096 vehicles");
}

void ReleaseVehicleBlock(void* block) {
    if (block == nullptr) return;
    Arena& arena = TheArena();
    const auto offset = static_cast<std::size_t>(static_cast<std::byte*>(block) - arena.base);
    const std::size_t index = offset / kVehicleBlockStride;
    if (index < kVehicleArenaBlocks) arena.taken[index] = false;
}

}  // namespace simhost
