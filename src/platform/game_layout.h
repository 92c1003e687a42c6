// The register map of the game's objects: every member the plugin reads or
// writes, at the offset the game (1.0 US) keeps it. The plugin reaches game
// memory only through these records and never computes an offset itself.
//
// The records are packed and padded by hand; each member has a compile-time
// offset check below, so a drifted offset breaks the build. Pointer members
// are 4 bytes in the game; on a 64-bit build (the simulator) they are 8, and
// every position is chosen so that the wider pointer still fits before the
// next member. The offsets themselves are the same on both targets.
#pragma once

#include <cstddef>
#include <cstdint>

struct GameSound;          // a game sound object (opaque)
struct GamePad;            // a controller pad (opaque)
struct GameTxdDictionary;  // a loaded texture dictionary (opaque)
struct GameRaster;         // a render raster (opaque)
struct GameScreenVertex;   // one of the host's 2D screen vertices (opaque)

#pragma pack(push, 1)

struct GameVector {
    float x;
    float y;
    float z;
};

// The game's 4x4 matrix: right, up, forward (at) and position rows, 16 bytes each.
struct GameMatrix {
    GameVector right;
    uint32_t flags;
    GameVector up;
    uint32_t pad1;
    GameVector forward;
    uint32_t pad2;
    GameVector pos;
    uint32_t pad3;
};

// The placeable header shared by every game entity (vehicles, the camera):
// a position of its own at +0x04, and a matrix pointer at +0x14 that, when
// set, holds the authoritative position.
struct GameEntityHeader {
    uint8_t pad0[0x04];
    GameVector placementPos;  // +0x04
    uint8_t pad1[0x14 - (0x04 + sizeof(GameVector))];
    GameMatrix* matrix;  // +0x14
};

// One entry of the handling record's gear table (12 bytes).
struct GameGearEntry {
    float pad0;
    float gearShiftUpSpeed;  // +0x04
    float pad8;
};

inline constexpr int kGameGearEntryCount = 6;

struct GameHandling {
    uint8_t pad0[0x2C];
    GameGearEntry gears[kGameGearEntryCount];  // +0x2C
    uint8_t pad1[0x90 - (0x2C + sizeof(GameGearEntry) * kGameGearEntryCount)];
    float transmissionSpeed;  // +0x90
};

// One 8-byte sound slot of the vehicle's audio record: a GameSound pointer in
// its first bytes (4 in the game, 8 on a 64-bit build).
union GameSoundSlot {
    GameSound* sound;
    uint8_t raw[8];
};

inline constexpr int kGameSoundSlotCount = 12;

// The vehicle's engine-audio record, inside GameVehicle at +0x138.
struct GameVehicleAudio {
    uint8_t pad0[0xA8];
    uint8_t engineFlag;  // +0xA8
    int8_t engineState;  // +0xA9
    uint8_t pad1[0xDC - 0xAA];
    int16_t decelBank;  // +0xDC
    int16_t accelBank;  // +0xDE
    int16_t extraBank;  // +0xE0
    uint8_t pad2[0xE8 - 0xE2];
    GameSoundSlot soundSlots[kGameSoundSlotCount];  // +0xE8
    GameSoundSlot untouchedSlots[3];                // +0x148, never read or written
    GameSoundSlot extraSoundSlot;                   // +0x160
};

struct GameVehicle {
    GameEntityHeader entity;  // +0x00
    uint8_t pad0[0x22 - sizeof(GameEntityHeader)];
    uint16_t modelId;  // +0x22
    uint8_t pad1[0x44 - 0x24];
    GameVector velocity;  // +0x44
    uint8_t pad2[0x138 - (0x44 + sizeof(GameVector))];
    GameVehicleAudio audio;  // +0x138
    uint8_t pad3[0x384 - (0x138 + sizeof(GameVehicleAudio))];
    GameHandling* handling;  // +0x384
    uint8_t pad4[0x42B - (0x384 + sizeof(GameHandling*))];
    uint8_t flags42B;  // +0x42B, excludedFlag is bit 0x40
    uint8_t pad5[0x49C - 0x42C];
    float throttle;  // +0x49C
    uint8_t pad6[0x4B4 - 0x4A0];
    uint8_t currentGear;  // +0x4B4
    uint8_t pad7[0x4BC - 0x4B5];
    float wheelspin;  // +0x4BC
    float condition;  // +0x4C0
};

inline constexpr uint8_t kGameVehicleExcludedBit = 0x40;

// The game's camera object: an entity (its position) whose matrix the game
// call GetCameraMatrix returns.
struct GameCamera {
    GameEntityHeader entity;
};

// A texture of a dictionary: its first word is the raster to bind.
struct GameTexture {
    GameRaster* raster;
};

// The 4-float rectangle that BuildRect fills (left, top, right, bottom as given).
struct GameRect {
    float left;
    float top;
    float right;
    float bottom;
};

// A colour: four unsigned bytes, red, green, blue, alpha.
struct GameColor {
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;
};

#pragma pack(pop)

// ---- compile-time offset checks: one per member of the register map ----
static_assert(offsetof(GameMatrix, up) == 0x10);
static_assert(offsetof(GameMatrix, forward) == 0x20);
static_assert(offsetof(GameMatrix, pos) == 0x30);
static_assert(offsetof(GameEntityHeader, placementPos) == 0x04);
static_assert(offsetof(GameEntityHeader, matrix) == 0x14);
static_assert(sizeof(GameGearEntry) == 12);
static_assert(offsetof(GameGearEntry, gearShiftUpSpeed) == 0x04);
static_assert(offsetof(GameHandling, gears) == 0x2C);
static_assert(offsetof(GameHandling, transmissionSpeed) == 0x90);
static_assert(sizeof(GameSoundSlot) == 8);
static_assert(offsetof(GameVehicleAudio, engineFlag) == 0xA8);
static_assert(offsetof(GameVehicleAudio, engineState) == 0xA9);
static_assert(offsetof(GameVehicleAudio, decelBank) == 0xDC);
static_assert(offsetof(GameVehicleAudio, accelBank) == 0xDE);
static_assert(offsetof(GameVehicleAudio, extraBank) == 0xE0);
static_assert(offsetof(GameVehicleAudio, soundSlots) == 0xE8);
static_assert(offsetof(GameVehicleAudio, extraSoundSlot) == 0x160);
static_assert(offsetof(GameVehicle, entity) == 0x00);
static_assert(offsetof(GameVehicle, modelId) == 0x22);
static_assert(offsetof(GameVehicle, velocity) == 0x44);
static_assert(offsetof(GameVehicle, audio) == 0x138);
static_assert(offsetof(GameVehicle, audio) + offsetof(GameVehicleAudio, engineFlag) == 0x1E0);
static_assert(offsetof(GameVehicle, audio) + offsetof(GameVehicleAudio, engineState) == 0x1E1);
static_assert(offsetof(GameVehicle, audio) + offsetof(GameVehicleAudio, decelBank) == 0x214);
static_assert(offsetof(GameVehicle, audio) + offsetof(GameVehicleAudio, accelBank) == 0x216);
static_assert(offsetof(GameVehicle, audio) + offsetof(GameVehicleAudio, extraBank) == 0x218);
static_assert(offsetof(GameVehicle, audio) + offsetof(GameVehicleAudio, soundSlots) == 0x220);
static_assert(offsetof(GameVehicle, audio) + offsetof(GameVehicleAudio, extraSoundSlot) == 0x298);
static_assert(offsetof(GameVehicle, handling) == 0x384);
static_assert(offsetof(GameVehicle, flags42B) == 0x42B);
static_assert(offsetof(GameVehicle, throttle) == 0x49C);
static_assert(offsetof(GameVehicle, currentGear) == 0x4B4);
static_assert(offsetof(GameVehicle, wheelspin) == 0x4BC);
static_assert(offsetof(GameVehicle, condition) == 0x4C0);
static_assert(offsetof(GameCamera, entity) == 0x00);
static_assert(offsetof(GameTexture, raster) == 0x00);
#if defined(_WIN32) && !defined(_WIN64)
// In the game itself every pointer member is 4 bytes wide.
static_assert(sizeof(void*) == 4);
static_assert(sizeof(GameVehicleAudio) == 0x168);
#endif

// ---- reads that the game performs inline (no call of its own) ----

// The entity's world position: the matrix's position row when the entity has
// a matrix, its own placement position otherwise.
inline GameVector GetEntityPosition(const GameEntityHeader& entity) {
    return entity.matrix != nullptr ? entity.matrix->pos : entity.placementPos;
}
inline GameVector GetEntityPosition(const GameVehicle* vehicle) { return GetEntityPosition(vehicle->entity); }
inline GameVector GetEntityPosition(const GameCamera* camera) { return GetEntityPosition(camera->entity); }

inline bool IsExcluded(const GameVehicle* vehicle) { return (vehicle->flags42B & kGameVehicleExcludedBit) != 0; }
