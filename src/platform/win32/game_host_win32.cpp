// The game calls and game data of the host seam, for the real game: every
// call goes to its fixed address in its own calling convention, every datum
// is read where the game keeps it.
#include "platform/game_host.h"
#include "platform/win32/game_addresses.h"

namespace {

// Two reads at run time: the engine pointer from its fixed address, then the function pointer
// stored at engine + offset. Nothing is cached, so a replaced engine object or function is picked
// up by the next call. The engine must already exist, because the pointer is used without a null
// test.
template <typename Fn>
Fn RenderEngineFunction(std::uintptr_t offset) {
    const std::uintptr_t engine = GameAddresses::RenderEngine.Read();
    return reinterpret_cast<Fn>(*reinterpret_cast<const volatile std::uintptr_t*>(engine + offset));
}

}  // namespace

GameVehicle* GetPlayerVehicle(int playerId, bool includeRemote) {
    return GameAddresses::FindPlayerVehicle.get()(playerId, includeRemote);
}

// The table entry has the same name as this function, so the GameAddresses qualifier is what makes
// the call reach the game and not itself.
bool CheckVehiclePointer(GameVehicle* vehicle) { return GameAddresses::CheckVehiclePointer.get()(vehicle); }

// The pointer type is __thiscall, so the compiler passes the vehicle in ECX although the call
// reads like a plain one.
bool VehicleUsable(GameVehicle* vehicle) { return GameAddresses::VehicleUsable.get()(vehicle); }

GamePad* GetControllerPad(int index) { return GameAddresses::GetPad.get()(index); }

int16_t PadAccelerate(GamePad* pad) { return GameAddresses::PadAccelerate.get()(pad); }

void StopGameSound(GameSound* sound) { GameAddresses::StopGameSound.get()(sound); }

GameTxdDictionary* LoadTxdFile(const char* path) { return GameAddresses::LoadTxdFile.get()(path); }

GameTexture* GetDictionaryTexture(GameTxdDictionary* dictionary) {
    return GameAddresses::GetDictionaryTexture.get()(dictionary);
}

GameMatrix* GetCameraMatrix(GameCamera* camera) { return GameAddresses::GetCameraMatrix.get()(camera); }

// rect travels in ECX as the object, and the four floats go on the stack, where the game's
// function removes them.
void BuildRect(GameRect* rect, float left, float top, float right, float bottom) {
    GameAddresses::BuildRect.get()(rect, left, top, right, bottom);
}

// The colours arrive by value, and the game gets the addresses of these local copies. They are
// valid only until this function returns.
void SetSpriteVertices(const GameRect* rect, GameColor c1, GameColor c2, GameColor c3, GameColor c4) {
    GameAddresses::SetSpriteVertices.get()(rect, &c1, &c2, &c3, &c4);
}

// Needs the engine to be running, as the function is looked up inside the engine object on each
// call.
void SetRenderState(int state, void* value) {
    RenderEngineFunction<GameAddresses::SetRenderStateFn>(GameAddresses::kSetRenderStateOffset)(state, value);
}

void DrawScreenPrimitive(int primitiveType, GameScreenVertex* vertices, int count) {
    RenderEngineFunction<GameAddresses::DrawScreenPrimitiveFn>(GameAddresses::kDrawScreenPrimitiveOffset)(
        primitiveType, vertices, count);
}

// Each of these getters reads the game's memory anew, so two calls may give different values. Keep
// the result in a local where one value must hold throughout.
uint32_t GameTimeMs() { return GameAddresses::GameTimeMs.Read(); }
float FrameTimeStep() { return GameAddresses::FrameTimeStep.Read(); }
uint8_t UserPausedFlag() { return GameAddresses::UserPaused.Read(); }
// The byte is read as signed, so 0xFF comes back as -1.
int8_t CurrentMenuPage() { return GameAddresses::CurrentMenuPage.Read(); }
// The camera object itself lies at this address, so nothing is read and the result is never null,
// unlike the engine, which is reached through a stored pointer.
GameCamera* TheCamera() { return reinterpret_cast<GameCamera*>(GameAddresses::kGameCamera); }
int32_t ScreenWidth() { return GameAddresses::ScreenWidth.Read(); }
int32_t ScreenHeight() { return GameAddresses::ScreenHeight.Read(); }
// Points straight at the game's own array of kSpriteVertexCount vertices, so writing through it
// changes what the game sees.
GameScreenVertex* SpriteVertices() { return reinterpret_cast<GameScreenVertex*>(GameAddresses::kSpriteVertices); }
