#include "core/frame_driver.h"

#include <filesystem>
#include <vector>

#include "audio/audio_system.h"
#include "core/log.h"
#include "core/muting.h"
#include "platform/game_host.h"

bool UserPauseMuted = false;

bool IsUserPaused() { return UserPausedFlag() != 0; }

bool IsVehicleEligible(GameVehicle* vehicle) {
    if (vehicle == nullptr) return false;
    // Only a vehicle the game still knows may be read at all.
    if (!CheckVehiclePointer(vehicle)) return false;
    if (IsExcluded(vehicle)) return false;
    // A NaN condition compares false here and passes.
    if (vehicle->condition <= 0.0f) return false;
    return VehicleUsable(vehicle);
}

namespace {

void PlaceListener(FMOD::System* system) {
    GameCamera* camera = TheCamera();
    const GameVector position = GetEntityPosition(camera);
    const GameMatrix* matrix = GetCameraMatrix(camera);
    const FMOD_VECTOR pos{position.x, position.y, position.z};
    const FMOD_VECTOR vel{0.0f, 0.0f, 0.0f};
    const FMOD_VECTOR forward{matrix->forward.x, matrix->forward.y, matrix->forward.z};
    const FMOD_VECTOR up{matrix->up.x, matrix->up.y, matrix->up.z};
    system->set3DListenerAttributes(0, &pos, &vel, &forward, &up);
}

}  // namespace

void OnProcess() {
    FMOD::System* system = GetAudioSystem();
    if (system == nullptr) return;

    const bool paused = IsUserPaused();
    if (paused && !UserPauseMuted) {
        Log("Game paused by user - muting volumes");
        SetAllInstancesMuted(true);
        UserPauseMuted = true;
    } else if (!paused && UserPauseMuted) {
        Log("Game resumed - restoring volumes");
        SetAllInstancesMuted(false);
        UserPauseMuted = false;
    }

    try {
        PlaceListener(system);
    } catch (...) {
    }

    // Erasing is deferred until the walk is over.
    std::vector<GameVehicle*> removals;
    for (auto& [vehicle, instance] : InstanceTable) {
        if (CheckVehiclePointer(vehicle)) {
            const int32_t modelId = static_cast<int32_t>(vehicle->modelId);
            if (modelId == instance.createdModelId) {
                // A broken bank folder (a link loop, a folder the system refuses
                // to read) fails again on every frame: it ends the work on its
                // own instance only, never the rest of the frame.
                try {
                    UpdateInstance(instance);
                } catch (const std::filesystem::filesystem_error&) {
                }
                continue;
            }
            // A vehicle keeps its model for life: another model under the
            // pointer is a new vehicle the game built in the freed slot
            // between two frames, and the old one's instance (and bank) goes.
            Log("OnProcess: vehicle ptr=%p now holds model=%d, not model=%d: stopping channels",
                static_cast<void*>(vehicle), modelId, instance.createdModelId);
        } else {
            // The game may already have freed the vehicle: name the model read
            // when the instance was created instead of reading it now.
            Log("OnProcess: vehicle pointer invalid, stopping channels for model=%d", instance.createdModelId);
        }
        ReleaseAllChannels(instance);
        removals.push_back(vehicle);
    }
    for (GameVehicle* vehicle : removals) {
        const auto entry = InstanceTable.find(vehicle);
        if (entry == InstanceTable.end()) continue;
        InstanceTable.erase(entry);
        Log("OnProcess: removed audio instance for vehicle ptr=%p", static_cast<void*>(vehicle));
    }

    GameVehicle* player = GetPlayerVehicle(-1, true);
    if (player != nullptr && InstanceTable.find(player) == InstanceTable.end()) {
        AudioInstance record;
        record.vehicle = player;
        record.volume = 0.45f;
        record.createdModelId = static_cast<int32_t>(player->modelId);
        InstanceTable.emplace(player, record);
        Log("Created audio instance for player vehicle modelId=%d", record.createdModelId);
    }

    try {
        system->update();
    } catch (...) {
    }
}
