// The vehicle arena in the browser: the linear memory below the module's
// static data. The link puts the static data (and above it the stack and the
// heap) right past the arena (-sGLOBAL_BASE, web/CMakeLists.txt), so nothing
// else ever lies there and the vehicles lie at the very addresses they have
// natively.
#include <cstdint>
#include <stdexcept>

#include "host/vehicle_arena.h"

extern "C" char __global_base;  // where the linker starts the static data

namespace simhost {

void* MapVehicleArenaAt(uintptr_t address, std::size_t bytes) {
    const auto data = reinterpret_cast<uintptr_t>(&__global_base);
    if (address + bytes > data)
        throw std::runtime_error(VehicleArenaRefusal(address, "the module's static data starts inside it"));
    // A fresh instance's memory is zero and nothing writes below the static
    // data, so the arena is zero already: clearing it would make its 8 MB
    // resident for nothing (each block is cleared as it is taken).
    return reinterpret_cast<void*>(address);
}

}  // namespace simhost
