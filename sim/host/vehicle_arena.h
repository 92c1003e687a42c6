// Where the simulated game keeps its vehicles: fixed addresses, the same in
// every run. The plugin uses a vehicle's address as data (its instance table
// is ordered by it, its backfire roll mixes it in, its log prints it), so
// heap addresses, which move with every run, would make runs differ.
//
// The arena is one mapping at a fixed address; block i lies at
// kVehicleArenaBase + i * kVehicleBlockStride. A block taken is the lowest
// free one, zeroed, so a fresh world's first vehicle is always at the base.
#pragma once

#include <cstddef>
#include <cstdint>

namespace simhost {

inline constexpr uintptr_t kVehicleArenaBase = 0x20000000;
inline constexpr std::size_t kVehicleBlockStride = 0x800;
inline constexpr std::size_t kVehicleArenaBlocks = 4096;

// A zeroed block of kVehicleBlockStride bytes. Throws std::runtime_error
// when the arena cannot be mapped at its address or every block is taken.
void* AcquireVehicleBlock();
// Gives a block back (null is ignored).
void ReleaseVehicleBlock(void* block);

// Maps `bytes` of zeroed, writable memory at exactly `address`, or throws
// std::runtime_error. One implementation per platform: the block bookkeeping
// above is shared by the native simulator and the Windows stand-in.
void* MapVehicleArenaAt(uintptr_t address, std::size_t bytes);

}  // namespace simhost
