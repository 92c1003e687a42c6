#include "host/vehicle_arena.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace simhost {
namespace {

constexpr std::size_t kArenaBytes = kVehicleBlockStride * kVehicleArenaBlocks;

// Trivially destructible and constant-initialised: the world is a static
// too, and its vehicles hand their blocks back while static objects are
// destroyed at exit, in whatever order that happens. The mapping itself
// lives as long as the process.
struct Arena {
    std::byte* base = nullptr;
    std::array<bool, kVehicleArenaBlocks> taken{};
};
static_assert(std::is_trivially_destructible_v<Arena>);

constinit Arena theArena;

Arena& TheArena() {
    if (theArena.base == nullptr) {
        theArena.base = static_cast<std::byte*>(MapVehicleArenaAt(kVehicleArenaBase, kArenaBytes));
    }
    return theArena;
}

}  // namespace

std::string VehicleArenaRefusal(uintptr_t address, const std::string& why) {
    char text[64];
    std::snprintf(text, sizeof text, "cannot map the vehicle arena at 0x%" PRIxPTR ": ", address);
    return text + why;
}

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
