// The stand-in's game functions: each forwards to the simulated world's
// answer (the host seam of sim/host) in the game's calling convention.
#include "standin_game_calls.h"

#include <cstring>

#include "host/world.h"
#include "platform/game_host.h"
#include "standin_game_table.h"

namespace {

using simhost::TheWorld;
namespace T = StandinTable;

// Each function in the convention the game's own has (member functions take
// their object in ECX and pop their own stack arguments); a caller that
// disagrees finds its stack or its arguments wrong.
GameVehicle* __cdecl FindPlayerVehicle(int playerId, bool includeRemote) {
    return GetPlayerVehicle(playerId, includeRemote);
}
bool __cdecl IsVehiclePointerValid(GameVehicle* vehicle) { return CheckVehiclePointer(vehicle); }
bool __thiscall IsVehicleUsable(GameVehicle* self) { return VehicleUsable(self); }
GamePad* __cdecl GetPad(int index) { return GetControllerPad(index); }
int16_t __thiscall GetPadAccelerate(GamePad* self) { return PadAccelerate(self); }

// The game's own function never throws; the world's fault injection does
// (it has recorded the call by then). No C++ exception may cross into the
// plugin's module, whose frames this module's unwinder does not know.
void __thiscall StopSound(GameSound* self) {
    try {
        StopGameSound(self);
    } catch (...) {
    }
}

GameTxdDictionary* __cdecl LoadTxd(const char* path) { return LoadTxdFile(path); }
GameTexture* __cdecl GetTexture(GameTxdDictionary* dictionary) { return GetDictionaryTexture(dictionary); }

// The plugin passes the game's camera object; the world knows its own.
GameMatrix* __thiscall GetMatrix(GameCamera* self) {
    GameCamera* camera = self == reinterpret_cast<GameCamera*>(T::kCamera) ? TheWorld().Camera() : self;
    return GetCameraMatrix(camera);
}

void __thiscall MakeRect(GameRect* self, float left, float top, float right, float bottom) {
    BuildRect(self, left, top, right, bottom);
}

GameScreenVertex* GameSpriteVertices() { return reinterpret_cast<GameScreenVertex*>(T::kSpriteVertices); }
constexpr std::size_t kSpriteBytes = sizeof(GameScreenVertex) * T::kSpriteVertexCount;

// The world fills its own vertices; the game's are at their fixed address.
// The rectangle and the four colours come by reference.
void __cdecl SetVertices(const GameRect* rect, const GameColor* c1, const GameColor* c2, const GameColor* c3,
                         const GameColor* c4) {
    SetSpriteVertices(rect, *c1, *c2, *c3, *c4);
    std::memcpy(GameSpriteVertices(), TheWorld().SpriteVerticesArray(), kSpriteBytes);
}

int __cdecl RenderStateSet(int state, void* value) {
    SetRenderState(state, value);
    return 1;
}

int __cdecl RenderPrimitive(int primitiveType, GameScreenVertex* vertices, int count) {
    if (vertices == GameSpriteVertices()) {
        std::memcpy(TheWorld().SpriteVerticesArray(), GameSpriteVertices(), kSpriteBytes);
        vertices = TheWorld().SpriteVerticesArray();
    }
    DrawScreenPrimitive(primitiveType, vertices, count);
    return 1;
}

template <typename Fn>
const void* Code(Fn function) {
    return reinterpret_cast<const void*>(function);
}

const StandinGameCalls::Entry kEntries[] = {
    {T::kGetPlayerVehicle, Code(&FindPlayerVehicle), "GetPlayerVehicle"},
    {T::kCheckVehiclePointer, Code(&IsVehiclePointerValid), "CheckVehiclePointer"},
    {T::kVehicleUsable, Code(&IsVehicleUsable), "VehicleUsable"},
    {T::kGetControllerPad, Code(&GetPad), "GetControllerPad"},
    {T::kPadAccelerate, Code(&GetPadAccelerate), "PadAccelerate"},
    {T::kStopGameSound, Code(&StopSound), "StopGameSound"},
    {T::kLoadTxdFile, Code(&LoadTxd), "LoadTxdFile"},
    {T::kGetDictionaryTexture, Code(&GetTexture), "GetDictionaryTexture"},
    {T::kGetCameraMatrix, Code(&GetMatrix), "GetCameraMatrix"},
    {T::kBuildRect, Code(&MakeRect), "BuildRect"},
    {T::kSetSpriteVertices, Code(&SetVertices), "SetSpriteVertices"},
};

}  // namespace

namespace StandinGameCalls {

const Entry* Entries(int& count) {
    count = static_cast<int>(sizeof(kEntries) / sizeof(kEntries[0]));
    return kEntries;
}

const void* SetRenderStateImplementation() { return Code(&RenderStateSet); }
const void* DrawScreenPrimitiveImplementation() { return Code(&RenderPrimitive); }

}  // namespace StandinGameCalls
