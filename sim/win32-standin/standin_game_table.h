// The game as the stand-in builds it: where the real executable (1.0 US)
// keeps what the plugin reaches, and how each of its functions is called.
// Written down here on its own, from what is known of the game, and never
// taken from the plugin's tables: when the plugin's idea of an address or a
// calling convention drifts, the stand-in does not follow, and the run shows it.
#pragma once

#include <cstdint>

namespace StandinTable {

// ---- the executable's image, as the stand-in's linker script reserves it ----
inline constexpr std::uintptr_t kImageBase = 0x400000;
inline constexpr std::uintptr_t kImageLow = 0x401000;
inline constexpr std::uintptr_t kImageHigh = 0xD00000;

// ---- which executable: the word at the start of its code ----
inline constexpr std::uintptr_t kVersionWordAddress = 0x401000;
inline constexpr uint32_t kVersionWord1001 = 0x53EC8B55;  // 1.0 US, first build
inline constexpr uint32_t kVersionWord1002 = 0x16197BE9;  // 1.0 US, second build
constexpr bool SupportedVersionWord(uint32_t word) { return word == kVersionWord1001 || word == kVersionWord1002; }

// ---- the four hooked sites: the instruction there, and the event it raises ----
inline constexpr uint8_t kCall = 0xE8;
inline constexpr uint8_t kJmp = 0xE9;
struct Site {
    std::uintptr_t address;
    uint8_t opcode;
};
inline constexpr Site kStartupSite{0x748CFB, kCall};         // the game's initialisation call
inline constexpr Site kFrameSite{0x53C077, kCall};           // the script step of the frame processing
inline constexpr Site kPauseAllSoundsSite{0x747FA5, kCall};  // the window procedure's pause-all-sounds call
inline constexpr Site kMenuFrameSite{0x57C324, kJmp};        // the tail jump ending the menu background's drawing
inline constexpr std::uintptr_t kSiteLength = 5;

// ---- the game functions the plugin calls (conventions in standin_game_calls.cpp) ----
inline constexpr std::uintptr_t kGetPlayerVehicle = 0x56E0D0;      // cdecl (int player, bool) -> vehicle
inline constexpr std::uintptr_t kCheckVehiclePointer = 0x6E38F0;   // cdecl (vehicle) -> bool in AL
inline constexpr std::uintptr_t kVehicleUsable = 0x6D5400;         // thiscall on the vehicle () -> bool in AL
inline constexpr std::uintptr_t kGetControllerPad = 0x53FB70;      // cdecl (int) -> pad
inline constexpr std::uintptr_t kPadAccelerate = 0x5403F0;         // thiscall on the pad () -> int16 in AX
inline constexpr std::uintptr_t kStopGameSound = 0x4EF850;         // thiscall on the sound () -> nothing
inline constexpr std::uintptr_t kLoadTxdFile = 0x5B3860;           // cdecl (const char* path) -> dictionary
inline constexpr std::uintptr_t kGetDictionaryTexture = 0x734940;  // cdecl (dictionary) -> texture
inline constexpr std::uintptr_t kGetCameraMatrix = 0x411990;       // thiscall on the camera () -> matrix
inline constexpr std::uintptr_t kBuildRect = 0x4041C0;             // thiscall on the rectangle (4 floats), pops 16
inline constexpr std::uintptr_t kSetSpriteVertices = 0x727420;     // cdecl (rect&, colour& x4)

// ---- the render engine: a pointer to it, its two operations inside it ----
inline constexpr std::uintptr_t kRenderEnginePointer = 0xC97B24;
inline constexpr std::uintptr_t kSetRenderStateOffset = 0x20;  // cdecl (int state, void* value) -> int
inline constexpr std::uintptr_t kDrawScreenPrimitiveOffset =
    0x30;  // cdecl (int type, void* vertices, int count) -> int

// ---- game data ----
inline constexpr std::uintptr_t kGameTimeMs = 0xB7CB84;     // uint32
inline constexpr std::uintptr_t kFrameTimeStep = 0xB7CB5C;  // float
inline constexpr std::uintptr_t kUserPaused = 0xB7CB49;     // uint8
inline constexpr std::uintptr_t kMenuManager = 0xBA6748;
inline constexpr std::uintptr_t kCurrentMenuPage = kMenuManager + 0x15D;  // int8
inline constexpr std::uintptr_t kCamera = 0xB6F028;
inline constexpr std::uintptr_t kScreen = 0xC17040;
inline constexpr std::uintptr_t kScreenWidth = kScreen + 0x4;   // int32
inline constexpr std::uintptr_t kScreenHeight = kScreen + 0x8;  // int32
inline constexpr std::uintptr_t kSpriteVertices = 0xC80468;     // 4 screen vertices
inline constexpr int kSpriteVertexCount = 4;

constexpr bool InImage(std::uintptr_t address, std::uintptr_t size = 1) {
    return address >= kImageLow && address + size <= kImageHigh;
}

}  // namespace StandinTable
