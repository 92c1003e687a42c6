/*
 * Wraps the channel calls of the update so that an exception ends only the call that raised it.
 * The channel must not be null, as no function here checks it.
 */
#include "engine/channel_calls.h"

void SetChannelPitch(FMOD::Channel* channel, float pitch) {
    try {
        channel->setPitch(pitch);
    } catch (...) {
    }
}

void SetChannelVolume(FMOD::Channel* channel, float volume) {
    try {
        channel->setVolume(volume);
    } catch (...) {
    }
}

void SetChannel3D(FMOD::Channel* channel, const GameVector& position, const GameVector& velocity) {
    const FMOD_VECTOR pos{position.x, position.y, position.z};
    const FMOD_VECTOR vel{velocity.x, velocity.y, velocity.z};
    try {
        channel->set3DAttributes(&pos, &vel);
    } catch (...) {
    }
}

FMOD_RESULT QueryChannelPlaying(FMOD::Channel* channel, bool& playing) {
    playing = true;
    try {
        return channel->isPlaying(&playing);
    } catch (...) {
        // The call may have changed the flag before throwing.
        playing = true;
        return FMOD_ERR_INTERNAL;
    }
}
