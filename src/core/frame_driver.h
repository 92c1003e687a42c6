// The per-frame driver: creates, updates and drops the audio instances.
#pragma once

#include <map>

#include "engine/audio_instance.h"
#include "platform/game_layout.h"

// Every audio instance, by vehicle pointer (ascending address).
using InstanceMap = std::map<GameVehicle*, AudioInstance>;
extern InstanceMap InstanceTable;

// True while the instances are muted because the user paused the game.
extern bool UserPauseMuted;

// The game is paused by the user (read afresh on every call).
bool IsUserPaused();

// Whether the vehicle may be voiced.
bool IsVehicleEligible(GameVehicle* vehicle);

// One game frame. The listener step and the library update are guarded; an
// exception from an instance's update ends the frame at that point and leaves
// OnProcess (OnFrameHandler catches it, so none reaches the game).
void OnProcess();
