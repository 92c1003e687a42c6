// Mode bits as the engine keeps them: exactly one loop bit (LOOP_OFF or
// LOOP_NORMAL) and one dimension bit (2D or 3D), like the library reports them.
#pragma once

#include "platform/fmod_core.h"

namespace simaudio {

// The mode of a new sound: LOOP_OFF and 2D unless given; LOOP_OFF overrides
// LOOP_NORMAL and 3D overrides 2D; other bits are kept as given.
FMOD_MODE CreationMode(FMOD_MODE given);

// setMode on a sound or channel: a group (loop, dimension) changes only when
// the new mode names one of its bits; the other bits stay as they were.
FMOD_MODE ChangedMode(FMOD_MODE current, FMOD_MODE given);

}  // namespace simaudio
