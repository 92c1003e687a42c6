#include "host/vehicle_arena.h"

#include <cstring>
#include <stdexcept>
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
        arena.base = static_cast<std::byte*>(MapVehicleArenaAt(kVehicleArenaBase, kArenaBytes));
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
