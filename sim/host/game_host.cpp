// The game host seam, answered from the simulated world.
#include "platform/game_host.h"

#include "host/world.h"

using simhost::TheWorld;

GameVehicle* GetPlayerVehicle(int, bool) { return TheWorld().PlayerVehicle(); }

// Null is turned away before the world is asked, so it is an ordinary false here and not a
// recorded fault.
bool CheckVehiclePointer(GameVehicle* vehicle) { return vehicle != nullptr && TheWorld().IsLive(vehicle); }

bool VehicleUsable(GameVehicle* vehicle) {
    simhost::World& world = TheWorld();
    // An unknown pointer is recorded as a fault and answered false, so Usable is reached only with
    // a vehicle the world holds.
    if (!world.IsLive(vehicle)) {
        world.RecordFault("VehicleUsable called on a vehicle the game does not know");
        return false;
    }
    return world.Usable(vehicle);
}

// Index 0 is the one pad the world answers for; other indexes get null.
GamePad* GetControllerPad(int index) { return index == 0 ? TheWorld().Pad() : nullptr; }

int16_t PadAccelerate(GamePad* pad) { return TheWorld().OnPadAccelerate(pad); }

void StopGameSound(GameSound* sound) { TheWorld().OnStopGameSound(sound); }

GameTxdDictionary* LoadTxdFile(const char* path) {
    if (path == nullptr) return nullptr;
    return TheWorld().LoadTxd(path);
}

GameTexture* GetDictionaryTexture(GameTxdDictionary* dictionary) {
    simhost::World& world = TheWorld();
    if (!world.IsKnownDictionary(dictionary)) {
        world.RecordFault("GetDictionaryTexture called on a dictionary the game never loaded");
        return nullptr;
    }
    // The result points into the dictionary's own container, so it holds only as long as that
    // container is left unchanged. A loaded dictionary without textures gives null and no fault.
    return dictionary->textures.empty() ? nullptr : &dictionary->textures.front();
}

GameMatrix* GetCameraMatrix(GameCamera* camera) {
    simhost::World& world = TheWorld();
    // A wrong pointer is only recorded: the call still hands out the world's one camera matrix, so
    // the caller gets a usable pointer either way.
    if (camera != world.Camera()) {
        world.RecordFault("GetCameraMatrix called on an object that is not the camera");
    }
    return &world.CameraMatrix();
}

void BuildRect(GameRect* rect, float left, float top, float right, float bottom) {
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
}

namespace {
uint32_t PackColour(GameColor c) {
    // Alpha ends up in the top byte: a=255, r=255, g=128, b=0 gives 0xFFFF8000. Each channel is
    // widened first, because a byte promoted to int would overflow when 128 or more is shifted by
    // 24.
    return (uint32_t{c.a} << 24) | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | uint32_t{c.b};
}
}  // namespace

// Corners in fan order: top left (c1), top right (c2), bottom right (c3),
// bottom left (c4), the texture mapped whole.
void SetSpriteVertices(const GameRect* rect, GameColor c1, GameColor c2, GameColor c3, GameColor c4) {
    // This is the same array that SpriteVertices returns, so each call overwrites the corners of
    // the one before.
    GameScreenVertex* v = TheWorld().SpriteVerticesArray();
    const auto set = [](GameScreenVertex& vx, float x, float y, GameColor c, float u, float vv) {
        vx = GameScreenVertex{x, y, 0.0f, 1.0f, PackColour(c), u, vv};
    };
    set(v[0], rect->left, rect->top, c1, 0.0f, 0.0f);
    set(v[1], rect->right, rect->top, c2, 1.0f, 0.0f);
    set(v[2], rect->right, rect->bottom, c3, 1.0f, 1.0f);
    set(v[3], rect->left, rect->bottom, c4, 0.0f, 1.0f);
}

void SetRenderState(int state, void* value) { TheWorld().OnSetRenderState(state, value); }

void DrawScreenPrimitive(int primitiveType, GameScreenVertex* vertices, int count) {
    TheWorld().OnDrawPrimitive(primitiveType, vertices, count);
}

uint32_t GameTimeMs() { return TheWorld().gameTimeMs; }
float FrameTimeStep() { return TheWorld().frameTimeStep; }
uint8_t UserPausedFlag() { return TheWorld().userPaused; }
int8_t CurrentMenuPage() { return TheWorld().currentMenuPage; }
GameCamera* TheCamera() { return TheWorld().Camera(); }
int32_t ScreenWidth() { return TheWorld().screenWidth; }
int32_t ScreenHeight() { return TheWorld().screenHeight; }
GameScreenVertex* SpriteVertices() { return TheWorld().SpriteVerticesArray(); }
