// The vehicle arena's mapping for the Windows stand-in: the same fixed
// address as natively, so that both processes place every vehicle at the
// same address (the plugin mixes vehicle addresses into its backfire roll).
#include <windows.h>

#include <stdexcept>
#include <string>

#include "host/vehicle_arena.h"

namespace simhost {

void* MapVehicleArenaAt(uintptr_t address, std::size_t bytes) {
    void* want = reinterpret_cast<void*>(address);
    void* got = VirtualAlloc(want, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (got != want) {
        const DWORD error = GetLastError();
        if (got != nullptr) VirtualFree(got, 0, MEM_RELEASE);
        throw std::runtime_error(VehicleArenaRefusal(address, "error " + std::to_string(error)));
    }
    return got;
}

}  // namespace simhost
