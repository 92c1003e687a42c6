// The host's 2D screen vertex, as the simulated game lays it out: a
// pre-transformed position, a packed colour and texture coordinates.
#pragma once

#include <cstdint>

struct GameScreenVertex {
    float x;
    float y;
    float z;
    float rhw;
    uint32_t colour;  // 0xAARRGGBB
    float u;
    float v;
};
