/*
 * Starts sounds at a vehicle's position, looping or once. Both players follow the same path:
 * refuse while the user has paused or something is missing, start the channel paused, apply its
 * settings, then let it run. The caller gets the channel, or null if none was started.
 */
#include "audio/playback.h"

#include "audio/audio_system.h"
#include "core/frame_driver.h"
#include "core/log.h"
#include "engine/update_readings.h"
#include "platform/game_host.h"

namespace {

constexpr float kMinDistance = 1.0f;
constexpr float kMaxDistance = 300.0f;

// Once a channel has started, a failing setting must not lose it: results are
// ignored and exceptions swallowed, call by call.
template <typename Call>
void Setting(Call call) {
    try {
        call();
    } catch (...) {
    }
}

struct Placement {
    FMOD_VECTOR position{};
    FMOD_VECTOR velocity{};
};

// Read as the update reads them: a component that is not finite counts as 0.
Placement PlacementOf(const GameVehicle* vehicle) {
    // Position and velocity are read before anything is returned, so if either read throws, the
    // caller's Placement keeps its zeros.
    const GameVector position = FiniteOrZero(GetEntityPosition(vehicle));
    const GameVector velocity = FiniteOrZero(vehicle->velocity);
    return {{position.x, position.y, position.z}, {velocity.x, velocity.y, velocity.z}};
}

}  // namespace

FMOD::Channel* PlayLoop(GameVehicle* vehicle, FMOD::Sound* sound, float volume, float pitch) {
    if (IsUserPaused()) return nullptr;
    FMOD::System* system = GetAudioSystem();
    if (system == nullptr || sound == nullptr) return nullptr;

    FMOD::Channel* channel = nullptr;
    // Started paused, so that nothing is heard before the position, volume and pitch are set.
    const FMOD_RESULT result = system->playSound(sound, nullptr, true, &channel);
    if (result != FMOD_OK || channel == nullptr) {
        Log("PlayLoop failed r=%d", result);
        return nullptr;
    }

    Placement placement{};
    // If the vehicle cannot be read, the sound still plays, placed at the world origin with no
    // velocity.
    Setting([&] { placement = PlacementOf(vehicle); });
    Setting([&] { channel->set3DAttributes(&placement.position, &placement.velocity); });
    Setting([&] { channel->set3DMinMaxDistance(kMinDistance, kMaxDistance); });
    Setting([&] { channel->setVolume(volume); });
    Setting([&] { channel->setPitch(pitch); });
    // Must come last. If it fails, the channel is still returned, but stays paused.
    Setting([&] { channel->setPaused(false); });
    return channel;
}

// Pitch comes before volume here, the reverse of PlayLoop; both are floats, so the compiler will
// not notice a swap.
FMOD::Channel* PlayOneShot(GameVehicle* vehicle, FMOD::Sound* sound, float pitch, float volume) {
    if (IsUserPaused()) return nullptr;
    FMOD::System* system = GetAudioSystem();
    if (system == nullptr || sound == nullptr) return nullptr;

    // Forced on the sound itself, so every later play of it is a one-shot too.
    Setting([&] { sound->setMode(FMOD_LOOP_OFF); });
    Setting([&] { sound->setLoopCount(0); });

    FMOD::Channel* channel = nullptr;
    const FMOD_RESULT result = system->playSound(sound, nullptr, true, &channel);
    if (result != FMOD_OK || channel == nullptr) {
        Log("PlayOneShot playSound failed r=%d", result);
        return nullptr;
    }

    // Repeated on the channel, so it still plays once if the settings on the sound failed. A loop
    // count of 0 means no repeats.
    Setting([&] { channel->setLoopCount(0); });
    Setting([&] { channel->setMode(FMOD_LOOP_OFF); });
    Placement placement{};
    Setting([&] { placement = PlacementOf(vehicle); });
    Setting([&] { channel->set3DAttributes(&placement.position, &placement.velocity); });
    Setting([&] { channel->set3DMinMaxDistance(kMinDistance, kMaxDistance); });
    Setting([&] { channel->setPitch(pitch); });
    Setting([&] { channel->setVolume(volume); });
    Setting([&] { channel->setPaused(false); });
    return channel;
}
