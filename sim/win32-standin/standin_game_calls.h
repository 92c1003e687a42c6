// The game's functions in the stand-in: C++ functions in the game's own
// calling conventions, reached by a jump written at each function's address.
// They answer from the simulated world, as the native simulator does, and
// translate between the game's fixed objects (the camera at its address, the
// sprite vertices at theirs) and the world's own.
#pragma once

#include <cstdint>

namespace StandinGameCalls {

struct Entry {
    std::uintptr_t gameAddress;  // where the game keeps the function
    const void* implementation;  // ours, in the same calling convention
    const char* name;
};

// Every game function the plugin calls, with its implementation.
const Entry* Entries(int& count);

// The render engine's two function pointers.
const void* SetRenderStateImplementation();
const void* DrawScreenPrimitiveImplementation();

}  // namespace StandinGameCalls
