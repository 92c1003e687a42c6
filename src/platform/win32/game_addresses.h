// Where the game (1.0 US executable) keeps what the plugin uses: the call
// sites it hooks, the functions it calls, each with its calling convention,
// and the data it reads. Every address is written down here once; the rest
// of the win32 layer reaches the game only through this table.
#pragma once

#include <cstdint>

#include "platform/game_layout.h"

namespace GameAddresses {

// A game function at a fixed address, typed by its pointer type (which
// carries the calling convention).
template <typename Fn>
struct GameFunction {
    std::uintptr_t address;
    Fn get() const { return reinterpret_cast<Fn>(address); }
};

// A game variable at a fixed address. Read through volatile: the game changes
// it behind the compiler's back between two of our calls.
template <typename T>
struct GameVariable {
    std::uintptr_t address;
    T Read() const { return *reinterpret_cast<const volatile T*>(address); }
};

// ---- which executable this is ----
// The executables these addresses belong to are told apart by the 32-bit word
// at the start of their code: the two builds of the 1.0 US release. Any other
// executable holds other code at the same addresses.
inline constexpr std::uintptr_t kVersionWordAddress = 0x401000;
inline constexpr uint32_t kSupportedVersionWords[] = {0x53EC8B55, 0x16197BE9};

// ---- hooked call sites: a 5-byte call rel32 (E8) or jmp rel32 (E9) ----
inline constexpr uint8_t kCallOpcode = 0xE8;
inline constexpr uint8_t kJmpOpcode = 0xE9;
// A site and the one instruction it must hold to be hooked.
struct HookSite {
    std::uintptr_t address;
    uint8_t opcode;
};
inline constexpr HookSite kStartupSite{0x748CFB, kCallOpcode};         // the game's start-up step
inline constexpr HookSite kFrameSite{0x53C077, kCallOpcode};           // the per-frame processing
inline constexpr HookSite kPauseAllSoundsSite{0x747FA5, kCallOpcode};  // pause all sounds
inline constexpr HookSite kMenuFrameSite{0x57C324, kJmpOpcode};        // tail jump: the frontend menu's step
inline constexpr std::uintptr_t kHookSiteLength = 5;

// ---- game calls ----
// Functions called "on" an object take it in ECX (__thiscall) and pop their
// own stack arguments; the others are plain __cdecl.
using FindPlayerVehicleFn = GameVehicle*(__cdecl*)(int playerId, bool includeRemote);
using CheckVehiclePointerFn = bool(__cdecl*)(GameVehicle* vehicle);
using VehicleUsableFn = bool(__thiscall*)(GameVehicle* self);
using GetPadFn = GamePad*(__cdecl*)(int index);
using PadAccelerateFn = int16_t(__thiscall*)(GamePad* self);
using StopGameSoundFn = void(__thiscall*)(GameSound* self);
using LoadTxdFileFn = GameTxdDictionary*(__cdecl*)(const char* path);
using GetDictionaryTextureFn = GameTexture*(__cdecl*)(GameTxdDictionary* dictionary);
using GetCameraMatrixFn = GameMatrix*(__thiscall*)(GameCamera* self);
using BuildRectFn = void(__thiscall*)(GameRect* self, float left, float top, float right, float bottom);
// The game takes the rectangle and the four colours by reference.
using SetSpriteVerticesFn = void(__cdecl*)(const GameRect* rect, const GameColor* c1, const GameColor* c2,
                                           const GameColor* c3, const GameColor* c4);

inline constexpr GameFunction<FindPlayerVehicleFn> FindPlayerVehicle{0x56E0D0};
inline constexpr GameFunction<CheckVehiclePointerFn> CheckVehiclePointer{0x6E38F0};
inline constexpr GameFunction<VehicleUsableFn> VehicleUsable{0x6D5400};
inline constexpr GameFunction<GetPadFn> GetPad{0x53FB70};
inline constexpr GameFunction<PadAccelerateFn> PadAccelerate{0x5403F0};
inline constexpr GameFunction<StopGameSoundFn> StopGameSound{0x4EF850};
inline constexpr GameFunction<LoadTxdFileFn> LoadTxdFile{0x5B3860};
inline constexpr GameFunction<GetDictionaryTextureFn> GetDictionaryTexture{0x734940};
inline constexpr GameFunction<GetCameraMatrixFn> GetCameraMatrix{0x411990};
inline constexpr GameFunction<BuildRectFn> BuildRect{0x4041C0};
inline constexpr GameFunction<SetSpriteVerticesFn> SetSpriteVertices{0x727420};

// ---- the render engine ----
// A pointer to the engine object lives at a fixed address; the engine keeps
// its operations as function pointers at fixed offsets inside it.
using SetRenderStateFn = int(__cdecl*)(int state, void* value);
using DrawScreenPrimitiveFn = int(__cdecl*)(int primitiveType, GameScreenVertex* vertices, int count);
inline constexpr GameVariable<std::uintptr_t> RenderEngine{0xC97B24};
inline constexpr std::uintptr_t kSetRenderStateOffset = 0x20;
inline constexpr std::uintptr_t kDrawScreenPrimitiveOffset = 0x30;

// ---- game data ----
inline constexpr GameVariable<uint32_t> GameTimeMs{0xB7CB84};
inline constexpr GameVariable<float> FrameTimeStep{0xB7CB5C};
inline constexpr GameVariable<uint8_t> UserPaused{0xB7CB49};
inline constexpr std::uintptr_t kMenuManager = 0xBA6748;
inline constexpr GameVariable<int8_t> CurrentMenuPage{kMenuManager + 0x15D};
inline constexpr std::uintptr_t kGameCamera = 0xB6F028;
inline constexpr std::uintptr_t kScreen = 0xC17040;
inline constexpr GameVariable<int32_t> ScreenWidth{kScreen + 0x4};
inline constexpr GameVariable<int32_t> ScreenHeight{kScreen + 0x8};
inline constexpr std::uintptr_t kSpriteVertices = 0xC80468;
inline constexpr int kSpriteVertexCount = 4;

// Everything above lies in the executable's image between its first page and
// 0xD00000 (the stand-in of the game reserves exactly that range).
inline constexpr std::uintptr_t kImageLow = 0x401000;
inline constexpr std::uintptr_t kImageHigh = 0xD00000;
constexpr bool InImage(std::uintptr_t address, std::uintptr_t size = 1) {
    return address >= kImageLow && address + size <= kImageHigh;
}

}  // namespace GameAddresses

// ---- compile-time checks of the table ----
static_assert(sizeof(void*) == 4, "the game is a 32-bit process");
static_assert(sizeof(GameAddresses::SetRenderStateFn) == 4 && sizeof(GameAddresses::BuildRectFn) == 4);
static_assert(sizeof(bool) == 1 && sizeof(GameColor) == 4 && sizeof(GameRect) == 16);
static_assert(GameAddresses::InImage(GameAddresses::kVersionWordAddress, sizeof(uint32_t)));
static_assert(GameAddresses::InImage(GameAddresses::kStartupSite.address, GameAddresses::kHookSiteLength));
static_assert(GameAddresses::InImage(GameAddresses::kFrameSite.address, GameAddresses::kHookSiteLength));
static_assert(GameAddresses::InImage(GameAddresses::kPauseAllSoundsSite.address, GameAddresses::kHookSiteLength));
static_assert(GameAddresses::InImage(GameAddresses::kMenuFrameSite.address, GameAddresses::kHookSiteLength));
static_assert(GameAddresses::InImage(GameAddresses::FindPlayerVehicle.address));
static_assert(GameAddresses::InImage(GameAddresses::CheckVehiclePointer.address));
static_assert(GameAddresses::InImage(GameAddresses::VehicleUsable.address));
static_assert(GameAddresses::InImage(GameAddresses::GetPad.address));
static_assert(GameAddresses::InImage(GameAddresses::PadAccelerate.address));
static_assert(GameAddresses::InImage(GameAddresses::StopGameSound.address));
static_assert(GameAddresses::InImage(GameAddresses::LoadTxdFile.address));
static_assert(GameAddresses::InImage(GameAddresses::GetDictionaryTexture.address));
static_assert(GameAddresses::InImage(GameAddresses::GetCameraMatrix.address));
static_assert(GameAddresses::InImage(GameAddresses::BuildRect.address));
static_assert(GameAddresses::InImage(GameAddresses::SetSpriteVertices.address));
static_assert(GameAddresses::InImage(GameAddresses::RenderEngine.address, 4));
static_assert(GameAddresses::InImage(GameAddresses::GameTimeMs.address, sizeof(uint32_t)));
static_assert(GameAddresses::InImage(GameAddresses::FrameTimeStep.address, sizeof(float)));
static_assert(GameAddresses::InImage(GameAddresses::UserPaused.address, 1));
static_assert(GameAddresses::InImage(GameAddresses::CurrentMenuPage.address, 1));
static_assert(GameAddresses::InImage(GameAddresses::kGameCamera, sizeof(GameCamera)));
static_assert(GameAddresses::InImage(GameAddresses::ScreenHeight.address, sizeof(int32_t)));
static_assert(GameAddresses::InImage(GameAddresses::kSpriteVertices, 4 * 28));
