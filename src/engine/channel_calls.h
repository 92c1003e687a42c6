// The channel operations of the per-frame update. Their results are ignored
// and an exception raised by one of them is swallowed: a failing channel call
// never stops the update.
#pragma once

#include "platform/fmod_core.h"
#include "platform/game_layout.h"

void SetChannelPitch(FMOD::Channel* channel, float pitch);
void SetChannelVolume(FMOD::Channel* channel, float volume);
void SetChannel3D(FMOD::Channel* channel, const GameVector& position, const GameVector& velocity);

// isPlaying with a flag that starts true. An exception counts as a failed
// call (FMOD_ERR_INTERNAL), so the caller leaves the channel alone.
FMOD_RESULT QueryChannelPlaying(FMOD::Channel* channel, bool& playing);
