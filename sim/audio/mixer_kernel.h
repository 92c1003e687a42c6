// The mixer's inner loops: a run of output frames read from a source by
// linear interpolation at a 32.32 fixed-point position, scaled by gains that
// ramp by a fixed delta per frame, and added into interleaved stereo output.
//
// SSE2 (on every x86-64, and the 32-bit build is compiled for it), four
// output frames per turn: each frame's two neighbouring source samples are
// gathered by one 8-byte load (mono) or 16-byte load (stereo pairs), the four
// fractions step in 32-bit lanes, and the gains of the four frames are two
// vectors that move by four deltas per turn, so no floating-point add chains
// from one frame to the next. Loads and stores are unaligned: the result
// never depends on where the buffers were allocated. The frames after the
// last whole turn go one at a time, interpolated the same way.
#pragma once

#include <cstdint>

namespace simaudio {

struct RunGains {
    float left;  // reached at the last mixed frame; updated by the run
    float right;
    float deltaLeft;  // change per output frame
    float deltaRight;
};

// Adds `count` frames read from mono src at positions pos, pos + step, ...
// Every position's whole part must lie below the last readable frame, so
// that frame i + 1 exists.
void MixMonoRun(const float* src, uint64_t pos, uint64_t step, uint32_t count, float* out, RunGains& gains);

// The same for interleaved stereo pairs: left from the left channel, right
// from the right.
void MixStereoRun(const float* src, uint64_t pos, uint64_t step, uint32_t count, float* out, RunGains& gains);

}  // namespace simaudio
