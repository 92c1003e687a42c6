// Where the simulated game keeps its vehicles: fixed addresses, the same in
// every run. The plugin uses a vehicle's address as data (its instance table
// is ordered by it, its backfire roll mixes it in, its log prints it), so
// heap addresses, which move with every run, would make runs differ.
//
// The arena is one mapping at a fixed address; block i lies at
// kVehicleArenaBase + i * kVehicleBlockStride. A block taken is the lowest
// free one, zeroed, so a fresh world's first vehicle is always at the base.
//
// The base is low so that the browser's linear memory, which must reach past
// the arena (web/CMakeLists.txt puts the module's static data right above
// it), stays small. It is above what the 32-bit stand-in under wine holds
// when its world is built (its image ends at 0xfa7000, wine's heaps, views
// and the main thread's stack below 0x1c50000; wine fills upwards from
// there), far below a Linux PIE's mappings and inside AddressSanitizer's low
// application memory. It is 12 more than a multiple of 100 with no bit below
// 2^20 set, so a first vehicle's backfire roll is (game time + 12) mod 100
// while the game time is under 2^20 ms (17 minutes): the examples rest on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace simhost {

inline constexpr uintptr_t kVehicleArenaBase = 0x2500000;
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

// "cannot map the vehicle arena at 0x...: <why>", the refusal every mapping
// throws, naming the address it was asked for.
std::string VehicleArenaRefusal(uintptr_t address, const std::string& why);

}  // namespace simhost
