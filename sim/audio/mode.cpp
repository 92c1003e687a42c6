/*
 * Clears a whole group of mode bits before setting one of them, so two bits of a group never
 * remain together after a change.
 */
#include "audio/mode.h"

namespace simaudio {

namespace {

constexpr FMOD_MODE kLoopBits = FMOD_LOOP_OFF | FMOD_LOOP_NORMAL;
constexpr FMOD_MODE kDimensionBits = FMOD_2D | FMOD_3D;

}  // namespace

FMOD_MODE ChangedMode(FMOD_MODE current, FMOD_MODE given) {
    FMOD_MODE mode = current;
    if (given & kLoopBits) mode = (mode & ~kLoopBits) | ((given & FMOD_LOOP_OFF) ? FMOD_LOOP_OFF : FMOD_LOOP_NORMAL);
    if (given & kDimensionBits) mode = (mode & ~kDimensionBits) | ((given & FMOD_3D) ? FMOD_3D : FMOD_2D);
    return mode;
}

FMOD_MODE CreationMode(FMOD_MODE given) {
    // Seeding both groups with defaults lets ChangedMode apply the given bits under the same
    // precedence as a later change.
    const FMOD_MODE defaults = (given & ~(kLoopBits | kDimensionBits)) | FMOD_LOOP_OFF | FMOD_2D;
    return ChangedMode(defaults, given);
}

}  // namespace simaudio
