// The vehicle arena's mapping on POSIX systems.
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/vehicle_arena.h"

namespace simhost {

void* MapVehicleArenaAt(uintptr_t address, std::size_t bytes) {
    void* want = reinterpret_cast<void*>(address);
    void* got = ::mmap(want, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED || got != want) {
        const int error = errno;
        if (got != MAP_FAILED) ::munmap(got, bytes);  // an old kernel took the address as a hint only
        throw std::runtime_error(VehicleArenaRefusal(address, std::strerror(error)));
    }
    return got;
}

}  // namespace simhost
