// The vehicle arena in the browser: the linear memory up to the arena's
// address is taken from the heap's break once (the allocator then grows past
// it), so the vehicles lie at the very addresses they have natively.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "host/vehicle_arena.h"

namespace simhost {

void* MapVehicleArenaAt(uintptr_t address, std::size_t bytes) {
    const auto brk = reinterpret_cast<uintptr_t>(::sbrk(0));
    if (brk > address) throw std::runtime_error("cannot map the vehicle arena at 0x20000000: the heap is past it");
    const std::size_t gap = address - brk;
    if (::sbrk(static_cast<intptr_t>(gap)) == reinterpret_cast<void*>(-1) ||
        ::sbrk(static_cast<intptr_t>(bytes)) != reinterpret_cast<void*>(address)) {
        throw std::runtime_error("cannot map the vehicle arena at 0x20000000: out of memory");
    }
    std::memset(reinterpret_cast<void*>(address), 0, bytes);
    return reinterpret_cast<void*>(address);
}

}  // namespace simhost
