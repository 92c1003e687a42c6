// The simulated game world: everything the game host seam (game_host.h)
// answers from, in one process-wide object. Tests of the plugin logic drive it
// in-process; ruskelt-sim drives it from a scenario.
//
// Vehicles live in zeroed byte blocks addressed through the game's register
// map (game_layout.h), so the plugin reads and writes them exactly as it does
// in the game. Every game call the plugin makes is answered here and, where it
// has an effect, recorded for tests and for the trace.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/screen_vertex.h"
#include "host/txd_file.h"
#include "platform/game_host.h"
#include "platform/game_layout.h"

// The opaque game objects of game_layout.h, as the simulator keeps them.
struct GameSound {
    int id;  // 1, 2, ... in order of creation; stable across runs
    GameVehicle* vehicle;
    int slot;  // 0..11, or simhost::kExtraSoundSlot
};
struct GamePad {
    int16_t accelerate;
};
struct GameRaster {
    int id;  // 1, 2, ... in order of loading
};
struct GameTxdDictionary {
    int id;                                      // 1, 2, ... in order of loading
    std::vector<simhost::TxdTextureInfo> infos;  // in file order
    std::vector<GameTexture> textures;           // one per info, each with a raster of its own
};

namespace simhost {

// Slot index that PutGameSound and the records use for the extra sound slot.
inline constexpr int kExtraSoundSlot = 12;
inline constexpr int kAudioSlotCount = kGameSoundSlotCount + 1;
// Size of a vehicle's storage block (the register map ends below 0x4C4).
inline constexpr std::size_t kVehicleBlockSize = 0x600;
// A removed vehicle's block is overwritten with this byte.
inline constexpr uint8_t kRemovedVehiclePoison = 0xDD;
// One frame time step unit in game milliseconds, and the audio rate that
// the engine's clock is moved in.
inline constexpr double kMsPerTimeStep = 20.0;
inline constexpr uint32_t kOutputRate = 48000;

struct VehicleSpec {
    std::string name;  // for records and traces; empty: "vehicle<id>"
    uint16_t modelId = 400;
    bool hasHandling = true;
    std::array<float, kGameGearEntryCount> gearShiftUpSpeeds{0.25f, 0.45f, 0.65f, 0.85f, 1.05f, 1.25f};
    float transmissionSpeed = 0.0f;  // lives in the handling block
    bool hasMatrix = true;           // false: the position lives at the entity's +0x04
    GameVector position{};
    GameVector velocity{};
    float throttle = 0.0f;
    uint8_t currentGear = 0;
    float wheelspin = 0.0f;
    float condition = 1000.0f;
    bool excluded = false;
    bool usable = true;  // VehicleUsable's answer
};

// A StopGameSound call, in call order.
struct StopCall {
    int soundId = 0;     // 0: a pointer the world never handed out
    int vehicleId = 0;   // the sound's vehicle (0 when unknown)
    int slot = -1;       // the slot the sound was put in
    bool threw = false;  // fault injection made the call throw
};

// A touched member of a vehicle's audio record, as the trace names them:
// "engineFlag", "engineState", "accelBank", "decelBank", "extraBank",
// "soundSlots[0]".."soundSlots[11]", "extraSoundSlot".
struct AudioRecordWrite {
    int vehicleId = 0;
    std::string member;
    // Integers for the byte/word members; for the slots the sound id (0 =
    // null, -1 = a pointer the world never handed out).
    int64_t before = 0;
    int64_t after = 0;
};

struct RenderStateCall {
    int state = 0;
    std::string value;  // "0", "raster#N", or the value as a decimal integer
};

struct PrimitiveDraw {
    int type = 0;
    int count = 0;
    bool spriteVertices = false;  // drawn from the host's SpriteVertices()
    std::string raster;           // render state 1 at the time of the draw
    // Bounding rectangle of the vertices drawn (left, top, right, bottom).
    float left = 0, top = 0, right = 0, bottom = 0;
};

// A fault of the plugin seen by the world: an exception that escaped a
// handler into the game, a write into a removed vehicle, a call on an object
// the world never handed out.
struct PluginFault {
    std::string what;
};

// One host effect, in the order they happened. `journalPosition` is the
// journal sequence number of the last audio engine call made before it, so a
// trace can interleave the two.
struct HostEffect {
    enum class Kind { StopGameSound, AudioRecordWrite, RenderState, DrawPrimitive, Fault };
    Kind kind;
    uint64_t journalPosition = 0;
    std::size_t index = 0;  // into the matching list of the world
};

enum class EventKind { Startup, Frame, PauseAllSounds, MenuFrame };
const char* EventName(EventKind kind);  // "startup", "frame", "pause_all_sounds", "menu_frame"

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- clock, pause, menu, screen ----
    uint32_t gameTimeMs = 0;
    float frameTimeStep = 1.0f;  // 1.0 = 20 ms
    uint8_t userPaused = 0;
    uint8_t codePaused = 0;       // the game's own pause (cut-scenes, loading); the plugin never reads it
    int8_t currentMenuPage = -1;  // -1: no menu page on screen
    int32_t screenWidth = 1920;
    int32_t screenHeight = 1080;
    // Sets the clock and drops the sub-millisecond remainder frames carry.
    void SetClock(uint32_t ms);
    uint64_t FrameCount() const { return frameCount_; }          // frame notifications raised
    uint64_t RenderedFrames() const { return renderedFrames_; }  // passes of RenderFrame
    bool Paused() const { return userPaused != 0 || codePaused != 0; }
    bool MenuOnScreen() const { return currentMenuPage != -1; }

    // ---- camera ----
    GameCamera* Camera() { return &camera_; }
    GameMatrix& CameraMatrix() { return cameraMatrix_; }
    // The camera looks along `forward` (stored at matrix +0x10, as the game
    // does) with `up` at +0x20.
    void SetCamera(GameVector position, GameVector forward, GameVector up);
    GameVector CameraForward() const { return cameraMatrix_.up; }  // +0x10
    GameVector CameraUp() const { return cameraMatrix_.forward; }  // +0x20

    // ---- player and pad ----
    void SetPlayerVehicle(GameVehicle* vehicle);  // null: on foot
    GameVehicle* PlayerVehicle() const { return player_; }
    void SetPadPresent(bool present);
    bool PadPresent() const { return padPresent_; }
    void SetPadAccelerate(int16_t value);
    int16_t PadAccelerateValue() const { return pad_.accelerate; }
    uint64_t PadAccelerateReads() const { return padReads_; }
    GamePad* Pad() { return padPresent_ ? &pad_ : nullptr; }

    // ---- vehicles ----
    // The vehicle's block lies at a fixed address (vehicle_arena.h): a fresh
    // world's vehicles are at the same addresses in every run.
    GameVehicle* AddVehicle(const VehicleSpec& desc);
    // From now on CheckVehiclePointer(vehicle) is false. The block stays
    // allocated and is filled with kRemovedVehiclePoison; the player leaves it.
    void RemoveVehicle(GameVehicle* vehicle);
    bool IsLive(const GameVehicle* vehicle) const;
    GameVehicle* FindVehicle(const std::string& name) const;  // live or removed; null if none
    int VehicleId(const GameVehicle* vehicle) const;          // 1, 2, ...; 0 if unknown
    const std::string& VehicleName(const GameVehicle* vehicle) const;
    std::vector<GameVehicle*> Vehicles() const;  // every vehicle ever added, in order

    // Setters and getters of the register map's members.
    void SetModelId(GameVehicle* v, uint16_t id) { v->modelId = id; }
    uint16_t ModelId(const GameVehicle* v) const { return v->modelId; }
    void SetVelocity(GameVehicle* v, GameVector velocity) { v->velocity = velocity; }
    GameVector Velocity(const GameVehicle* v) const { return v->velocity; }
    void SetPosition(GameVehicle* v, GameVector position);  // the matrix row, or +0x04 without matrix
    GameVector Position(const GameVehicle* v) const { return GetEntityPosition(v); }
    // Gives the vehicle a handling block (kept if it has one) or takes it away.
    void SetHasHandling(GameVehicle* v, bool has);
    GameHandling* Handling(const GameVehicle* v) const { return v->handling; }
    void SetGearShiftUpSpeed(GameVehicle* v, int gear, float speed);  // needs handling
    float GearShiftUpSpeed(const GameVehicle* v, int gear) const;
    void SetTransmissionSpeed(GameVehicle* v, float speed);  // needs handling
    float TransmissionSpeed(const GameVehicle* v) const;
    void SetExcluded(GameVehicle* v, bool excluded);
    bool Excluded(const GameVehicle* v) const { return IsExcluded(v); }
    void SetThrottle(GameVehicle* v, float throttle) { v->throttle = throttle; }
    float Throttle(const GameVehicle* v) const { return v->throttle; }
    void SetCurrentGear(GameVehicle* v, uint8_t gear) { v->currentGear = gear; }
    uint8_t CurrentGear(const GameVehicle* v) const { return v->currentGear; }
    void SetWheelspin(GameVehicle* v, float spin) { v->wheelspin = spin; }
    float Wheelspin(const GameVehicle* v) const { return v->wheelspin; }
    void SetCondition(GameVehicle* v, float condition) { v->condition = condition; }
    float Condition(const GameVehicle* v) const { return v->condition; }
    void SetUsable(GameVehicle* v, bool usable);
    bool Usable(const GameVehicle* v) const;

    // ---- game sounds in the audio record ----
    // Puts a new game sound into slot 0..11 or kExtraSoundSlot and returns it.
    GameSound* PutGameSound(GameVehicle* vehicle, int slot);
    int SoundId(const GameSound* sound) const;  // 0 if never handed out
    const std::vector<StopCall>& StopCalls() const { return stopCalls_; }
    // Makes StopGameSound throw (std::runtime_error) for this sound.
    void FailStopFor(const GameSound* sound);

    // ---- texture dictionaries ----
    // Reads a dictionary file, the game's binary form or the text form of
    // docs/txd.md; a file it cannot use gives an empty dictionary, never null.
    GameTxdDictionary* LoadTxd(const std::string& path);
    bool IsKnownDictionary(const GameTxdDictionary* dictionary) const;
    bool IsKnownRaster(const GameRaster* raster) const;
    const std::vector<std::string>& TxdLoads() const { return txdLoads_; }  // paths asked for, as given

    // ---- screen drawing ----
    GameScreenVertex* SpriteVerticesArray() { return spriteVertices_.data(); }
    // Stable id of a render state value: "0", "raster#N" or the decimal value.
    std::string RenderValueId(const void* value) const;
    const std::vector<RenderStateCall>& RenderStates() const { return renderStates_; }
    const std::vector<PrimitiveDraw>& Draws() const { return draws_; }

    // ---- the game's frame loop ----
    // One rendered frame, as the game runs it: the frontend menu first (the
    // menu notification, only while a menu page is on screen), then, unless
    // the user pause or the code pause is set, the frame notification (the
    // world, the scripts and the clock). The frame lasts frameTimeStep x
    // 20 ms either way, and the audio engine mixes that long: the game's
    // clock stands still while paused, the library's own does not.
    void RenderFrame();

    // ---- events, raised as the game raises them ----
    // Each runs the event's before-list, the game's own step, the after-list.
    // A frame's own step advances the clock by frameTimeStep x 20 ms (negative
    // counts as 0; the sub-millisecond remainder carries to the next frame)
    // and runs the frame step hook; once the after-list has run, the audio
    // engine mixes the frame's length. RaiseFrame raises the notification
    // whatever the pause: RenderFrame is the game's loop, which does not.
    void RaiseStartup();
    void RaiseFrame();
    void RaisePauseAllSounds();
    void RaiseMenuFrame();
    void Raise(EventKind kind);
    // Extra game step run inside an event's own step (after the clock for a
    // frame): a drive model moving vehicles, or a test watching the order.
    void SetOwnStep(EventKind kind, std::function<void()> step);
    // Called after every raised event, once the audio-record changes are
    // recorded (the trace writes its records here).
    void SetAfterEvent(std::function<void(EventKind)> hook);
    bool Started() const { return started_; }

    // ---- records ----
    const std::vector<AudioRecordWrite>& AudioRecordWrites() const { return recordWrites_; }
    const std::vector<PluginFault>& Faults() const { return faults_; }
    const std::vector<HostEffect>& Effects() const { return effects_; }
    void RecordFault(std::string what);

    // Called by the seam implementation (game_host.cpp).
    void OnStopGameSound(GameSound* sound);
    void OnSetRenderState(int state, void* value);
    void OnDrawPrimitive(int type, GameScreenVertex* vertices, int count);
    int16_t OnPadAccelerate(GamePad* pad);

private:
    struct VehicleRecord;
    struct AudioSnapshot;
    VehicleRecord* Find(const GameVehicle* vehicle) const;
    void RunEvent(EventKind kind, Events::HostEvent& event, const std::function<void()>& ownStep);
    // Whole milliseconds of one frame of frameTimeStep, the fraction carried.
    uint32_t TakeFrameMs();
    void RunList(EventKind kind, const char* listName, Events::HandlerList& list);
    void SnapshotAudio();
    void DiffAudio();
    void CheckRemovedBlocks();
    void AddEffect(HostEffect::Kind kind, std::size_t index);

    std::vector<std::unique_ptr<VehicleRecord>> vehicles_;
    std::vector<AudioSnapshot> snapshots_;
    GameCamera camera_{};
    GameMatrix cameraMatrix_{};
    GameVehicle* player_ = nullptr;
    GamePad pad_{};
    bool padPresent_ = true;
    uint64_t padReads_ = 0;
    double msRemainder_ = 0.0;
    uint64_t frameCount_ = 0;
    uint64_t renderedFrames_ = 0;
    bool started_ = false;

    std::vector<std::unique_ptr<GameSound>> sounds_;
    std::vector<int> failingSounds_;
    std::vector<StopCall> stopCalls_;

    std::vector<std::unique_ptr<GameTxdDictionary>> dictionaries_;
    std::vector<std::unique_ptr<GameRaster>> rasters_;
    std::vector<std::string> txdLoads_;

    std::array<GameScreenVertex, 4> spriteVertices_{};
    std::string boundRaster_ = "0";
    std::vector<RenderStateCall> renderStates_;
    std::vector<PrimitiveDraw> draws_;

    std::array<std::function<void()>, 4> ownSteps_;
    std::function<void(EventKind)> afterEvent_;
    std::vector<AudioRecordWrite> recordWrites_;
    std::vector<PluginFault> faults_;
    std::vector<HostEffect> effects_;
};

World& TheWorld();
// A fresh world for test isolation. Leaves the plugin, the event handler
// lists and the audio engine alone.
void ResetWorld();

}  // namespace simhost
