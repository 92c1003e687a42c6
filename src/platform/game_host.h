// The game host seam: the notifications the plugin attaches to, the game
// calls it makes and the game data it reads. Member reads of game objects go
// through the register map in game_layout.h.
//
// Implementations, chosen at link time:
//  - src/platform/win32: the real game (hooks at the game's call sites, game
//    calls at fixed addresses in their calling conventions, data read at fixed
//    addresses);
//  - sim/host: the simulated game world that ruskelt-sim and the tests drive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/game_layout.h"
#include "platform/host_api.h"
#include "platform/host_event.h"

// ---- notifications ----
namespace Events {
// After the game's start-up call (texture loading already works).
RUSKELT_HOST_API extern HostEvent onStartup;
// After the game's per-frame processing call, once per game frame.
RUSKELT_HOST_API extern HostEvent onFrame;
// Around the game's "pause all sounds" call.
RUSKELT_HOST_API extern HostEvent onPauseAllSounds;
// Around the frontend menu's per-frame step.
RUSKELT_HOST_API extern HostEvent onMenuFrame;
}  // namespace Events

// ---- game calls ----

// The player's vehicle, or null when the player is on foot.
RUSKELT_HOST_API GameVehicle* GetPlayerVehicle(int playerId, bool includeRemote);
// False when the game no longer knows this vehicle (it may have been freed).
RUSKELT_HOST_API bool CheckVehiclePointer(GameVehicle* vehicle);
// Whether the vehicle can be used (called on the vehicle).
RUSKELT_HOST_API bool VehicleUsable(GameVehicle* vehicle);
// Controller pad by index, or null.
RUSKELT_HOST_API GamePad* GetControllerPad(int index);
// The pad's accelerate value (called on the pad).
RUSKELT_HOST_API int16_t PadAccelerate(GamePad* pad);
// Stops a game sound (called on the sound). May throw in the simulator's
// fault injection; the game's own never does.
RUSKELT_HOST_API void StopGameSound(GameSound* sound);
// Loads a texture dictionary file, or null.
RUSKELT_HOST_API GameTxdDictionary* LoadTxdFile(const char* path);
// The dictionary's texture, or null when it holds none.
RUSKELT_HOST_API GameTexture* GetDictionaryTexture(GameTxdDictionary* dictionary);
// The camera's matrix (called on the camera): up at +0x10, forward at +0x20.
RUSKELT_HOST_API GameMatrix* GetCameraMatrix(GameCamera* camera);
// Fills a rectangle (called on the rectangle).
RUSKELT_HOST_API void BuildRect(GameRect* rect, float left, float top, float right, float bottom);
// Fills the host's sprite vertices (SpriteVertices()) from a rectangle and four corner colours.
RUSKELT_HOST_API void SetSpriteVertices(const GameRect* rect, GameColor c1, GameColor c2, GameColor c3, GameColor c4);
// The render engine's two operations.
RUSKELT_HOST_API void SetRenderState(int state, void* value);
RUSKELT_HOST_API void DrawScreenPrimitive(int primitiveType, GameScreenVertex* vertices, int count);

// The folder that holds the plugin's own module, ending in its path
// separator, followed by name. At most kPluginPathMax characters; when the
// whole would be longer (or the folder cannot be found) the result is empty,
// never a cut path.
inline constexpr std::size_t kPluginPathMax = 260;
RUSKELT_HOST_API std::string PluginFilePath(const char* name);

// The plugin writes every path with "\" as the game does; this turns such a
// path into one the platform's file system takes (on Windows the same path,
// read in the ANSI code page as the game's paths are; "\" to "/" elsewhere).
// The log always shows the "\" form.
RUSKELT_HOST_API std::filesystem::path HostPath(const std::string& path);

// ---- game data ----
RUSKELT_HOST_API uint32_t GameTimeMs();     // the game clock, milliseconds
RUSKELT_HOST_API float FrameTimeStep();     // 1.0 = 20 ms of game time
RUSKELT_HOST_API uint8_t UserPausedFlag();  // nonzero = paused by the user
RUSKELT_HOST_API int8_t CurrentMenuPage();  // -1 = no menu page shown
RUSKELT_HOST_API GameCamera* TheCamera();
RUSKELT_HOST_API int32_t ScreenWidth();
RUSKELT_HOST_API int32_t ScreenHeight();
RUSKELT_HOST_API GameScreenVertex* SpriteVertices();  // the host's 4 sprite vertices
