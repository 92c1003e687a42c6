/*
 * Asks the audio engine for its live systems, sounds and channels and, when any count is not zero,
 * records a single fault in the world that names all three.
 */
#include "host/unload_check.h"

#include <string>

#include "audio/engine.h"

namespace simhost {

bool CheckAudioReleasedAtUnload(World& world) {
    const int systems = simaudio::LiveSystems();
    const int sounds = simaudio::LiveSounds();
    const int channels = simaudio::LiveChannels();
    if (systems == 0 && sounds == 0 && channels == 0) return false;
    world.RecordFault("after the unload the audio engine still holds " + std::to_string(systems) + " system(s), " +
                      std::to_string(sounds) + " sound(s) and " + std::to_string(channels) + " channel(s)");
    return true;
}

}  // namespace simhost
