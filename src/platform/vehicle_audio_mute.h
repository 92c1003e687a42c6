// Silences the game's own engine sound of a vehicle.
#pragma once

#include "platform/game_layout.h"

void MuteGameVehicleAudio(GameVehicle* vehicle);
