// What the simulated game checks once the plugin module is unloaded: its
// static destruction must have released everything it made in the audio
// library, for the real game does not unload the library after it.
#pragma once

#include "host/world.h"

namespace simhost {

// Records a plugin fault in the world when the audio engine still holds a
// live system, sound or channel; returns whether it recorded one.
bool CheckAudioReleasedAtUnload(World& world);

}  // namespace simhost
