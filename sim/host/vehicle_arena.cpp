#include "host/vehicle_arena.h"

#include <sys/mman.h>

#include <cerrno>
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
        void* got = ::mmap(want, kArenaBytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (got == MAP_FAILED || got != want) {
            const int error = errno;
            if (got != MAP_FAILED) ::munmap(got, kArenaBytes);  // an old kernel took the address as a hint only
            throw std::runtime_error("cannot map the vehicle arena at 0x20000000: " + std::string(std::strerror(error)));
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
