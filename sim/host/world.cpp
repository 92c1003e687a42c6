/*
 * Every simulated object is owned by a list in the world that only grows; callers get raw
 * pointers, and the world later recognises one by comparing addresses, so a stale or foreign
 * pointer can be looked up without being read. Raised events all pass through RunEvent, which
 * brackets the handler lists and the game's own step with a snapshot and a comparison of the
 * vehicles' audio records. Host calls and detected faults are first appended to a list of their
 * own kind, then AddEffect notes the index together with the last audio call, which gives one
 * common order. Ids are the list size plus one at creation, so they depend only on the order of
 * calls.
 */
#include "host/world.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "host/audio_link.h"
#include "host/vehicle_arena.h"

namespace simhost {

namespace {

// Storage unit of the handling blocks: keeps them 16-byte aligned and zeroed
// on allocation.
struct alignas(16) Chunk {
    std::byte bytes[16];
};

constexpr std::size_t kHandlingBlockSize = 0x100;
// The structs are laid over raw storage by a cast, so a layout that outgrows its block has to stop
// the build instead of letting writes run past the end.
static_assert(sizeof(GameVehicle) <= kVehicleBlockSize);
static_assert(kVehicleBlockSize <= kVehicleBlockStride);
static_assert(sizeof(GameHandling) <= kHandlingBlockSize);

// The division rounds down, so sizes must be multiples of 16: 0x100 gives 16 chunks, but 0x108
// would also give 16 and lose 8 bytes. make_unique value-initialises the array, which is what
// zeroes it.
std::unique_ptr<Chunk[]> ZeroedBlock(std::size_t bytes) { return std::make_unique<Chunk[]>(bytes / sizeof(Chunk)); }

// Indexed like SlotOf, with the extra slot last at 12. If kAudioSlotCount grew without a new entry
// here, the tail would be null pointers, and DiffAudio builds strings from these.
const char* const kSlotMemberNames[kAudioSlotCount] = {
    "soundSlots[0]",  "soundSlots[1]",  "soundSlots[2]", "soundSlots[3]", "soundSlots[4]",
    "soundSlots[5]",  "soundSlots[6]",  "soundSlots[7]", "soundSlots[8]", "soundSlots[9]",
    "soundSlots[10]", "soundSlots[11]", "extraSoundSlot"};

// Does no range check: callers must pass 0 to 12. PutGameSound checks its argument and the audio
// loops stop at kAudioSlotCount.
GameSoundSlot& SlotOf(GameVehicle* v, int slot) {
    return slot == kExtraSoundSlot ? v->audio.extraSoundSlot : v->audio.soundSlots[slot];
}

}  // namespace

const char* EventName(EventKind kind) {
    switch (kind) {
        case EventKind::Startup: return "startup";
        case EventKind::Frame: return "frame";
        case EventKind::PauseAllSounds: return "pause_all_sounds";
        case EventKind::MenuFrame: return "menu_frame";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind lacks a name.
    return "?";
}

// Returns the block to the vehicle arena, where it came from; unique_ptr<void> could not delete it
// by itself.
struct VehicleBlock {
    void operator()(void* block) const { ReleaseVehicleBlock(block); }
};

// Owns all storage of one vehicle. The record outlives removal, so ids and names still resolve and
// late writes into the block can be noticed.
struct World::VehicleRecord {
    int id = 0;
    std::string name;
    std::unique_ptr<void, VehicleBlock> block;
    // Allocated even for a vehicle without handling; whether the vehicle has handling is decided
    // solely by its handling pointer.
    std::unique_ptr<Chunk[]> handlingBlock;
    // Null for a vehicle without a matrix. Otherwise the entity inside the block points here, so
    // it must live as long as the record.
    std::unique_ptr<GameMatrix> matrix;
    bool usable = true;
    bool removed = false;

    // This address is the vehicle's identity throughout the world. It stays the same when
    // vehicles_ grows, because only the owning pointers move.
    GameVehicle* Vehicle() const { return reinterpret_cast<GameVehicle*>(block.get()); }
    GameHandling* HandlingBlock() const { return reinterpret_cast<GameHandling*>(handlingBlock.get()); }
};

// The touched members of one vehicle's audio record at the start of an event.
struct World::AudioSnapshot {
    GameVehicle* vehicle = nullptr;
    uint8_t engineFlag = 0;
    int8_t engineState = 0;
    int16_t accelBank = 0;
    int16_t decelBank = 0;
    int16_t extraBank = 0;
    // Index 12 is the extra slot. The pointers are only compared, never followed, so whatever a
    // handler left in a slot can be kept here.
    std::array<GameSound*, kAudioSlotCount> slots{};
};

namespace {

// The game's matrix: right at +0x00, forward at +0x10, up at +0x20. For the
// camera, forward is where it looks. (The plugin's names for +0x10 and +0x20
// are "up" and "forward", the other way round.)
void PutCameraAxes(GameMatrix& m, GameVector look, GameVector up) {
    // The members are written under crossed names below, so the offsets are pinned: swapping them
    // in the layout would silently exchange look and up.
    static_assert(offsetof(GameMatrix, up) == 0x10 && offsetof(GameMatrix, forward) == 0x20);
    m.up = look;     // +0x10
    m.forward = up;  // +0x20
    // right = forward x up in the game's right-handed world
    m.right = {look.y * up.z - look.z * up.y, look.z * up.x - look.x * up.z, look.x * up.y - look.y * up.x};
}

}  // namespace

World::World() {
    // Looking along +y with +z up gives right = (1*1 - 0*0, 0*0 - 0*1, 0*0 - 1*0) = (1, 0, 0), the
    // +x axis.
    PutCameraAxes(cameraMatrix_, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    // Points into this same object, which is one reason a World must not be copied.
    camera_.entity.matrix = &cameraMatrix_;
}

// Defined here because VehicleRecord is complete only in this file, and destroying vehicles_ needs
// the full type.
World::~World() = default;

void World::SetClock(uint32_t ms) {
    gameTimeMs = ms;
    // A fraction left from earlier frames could otherwise make the first frame after the set one
    // millisecond longer.
    msRemainder_ = 0.0;
}

void World::SetCamera(GameVector position, GameVector forward, GameVector up) {
    cameraMatrix_.pos = position;
    PutCameraAxes(cameraMatrix_, forward, up);
    // The position is kept in both places, so a reader gets the same answer from the matrix and
    // from the entity's own placement.
    camera_.entity.placementPos = position;
}

// ---- player and pad ----

void World::SetPlayerVehicle(GameVehicle* vehicle) { player_ = vehicle; }
void World::SetPadPresent(bool present) { padPresent_ = present; }
void World::SetPadAccelerate(int16_t value) { pad_.accelerate = value; }

int16_t World::OnPadAccelerate(GamePad* pad) {
    // Counted before the pointer check, so refused calls are included in the number of reads.
    ++padReads_;
    if (pad != &pad_) {
        RecordFault("PadAccelerate called on a pad the game never handed out");
        return 0;
    }
    return pad_.accelerate;
}

// ---- vehicles ----

GameVehicle* World::AddVehicle(const VehicleSpec& desc) {
    auto record = std::make_unique<VehicleRecord>();
    // Records are never erased, so an id is never reused, even after its vehicle is removed.
    record->id = static_cast<int>(vehicles_.size()) + 1;
    record->name = desc.name.empty() ? "vehicle" + std::to_string(record->id) : desc.name;
    record->block.reset(AcquireVehicleBlock());
    record->handlingBlock = ZeroedBlock(kHandlingBlockSize);
    record->usable = desc.usable;
    GameVehicle* v = record->Vehicle();
    if (desc.hasMatrix) {
        record->matrix = std::make_unique<GameMatrix>();
        record->matrix->right = {1.0f, 0.0f, 0.0f};
        record->matrix->up = {0.0f, 0.0f, 1.0f};
        record->matrix->forward = {0.0f, 1.0f, 0.0f};
        v->entity.matrix = record->matrix.get();
    }
    // Has to come before the setters: SetHasHandling looks the record up in vehicles_ and would
    // quietly do nothing, leaving handling null.
    vehicles_.push_back(std::move(record));

    v->modelId = desc.modelId;
    // The matrix is attached by now, so the position goes into it; set earlier, it would have
    // landed in the entity's placement.
    SetPosition(v, desc.position);
    v->velocity = desc.velocity;
    SetHasHandling(v, desc.hasHandling);
    // Taken from the record and not from v->handling, which is null when hasHandling is false. The
    // values are stored anyway and show up if handling is given later.
    GameHandling* handling = vehicles_.back()->HandlingBlock();
    for (int g = 0; g < kGameGearEntryCount; ++g) handling->gears[g].gearShiftUpSpeed = desc.gearShiftUpSpeeds[g];
    handling->transmissionSpeed = desc.transmissionSpeed;
    SetExcluded(v, desc.excluded);
    v->throttle = desc.throttle;
    v->currentGear = desc.currentGear;
    v->wheelspin = desc.wheelspin;
    v->condition = desc.condition;
    return v;
}

// Compares addresses only and also finds removed vehicles; callers that need a living one must
// test removed or use IsLive.
World::VehicleRecord* World::Find(const GameVehicle* vehicle) const {
    for (const auto& record : vehicles_) {
        if (record->Vehicle() == vehicle) return record.get();
    }
    return nullptr;
}

void World::RemoveVehicle(GameVehicle* vehicle) {
    VehicleRecord* record = Find(vehicle);
    // A second removal or an unknown pointer changes nothing.
    if (record == nullptr || record->removed) return;
    record->removed = true;
    if (player_ == vehicle) player_ = nullptr;
    // The block is not released, so its address is not handed to another vehicle and
    // CheckRemovedBlocks can spot later writes. The matrix and handling pointers inside are
    // overwritten too, though the storage they named stays with the record.
    std::memset(record->block.get(), kRemovedVehiclePoison, kVehicleBlockSize);
}

bool World::IsLive(const GameVehicle* vehicle) const {
    const VehicleRecord* record = Find(vehicle);
    return record != nullptr && !record->removed;
}

GameVehicle* World::FindVehicle(const std::string& name) const {
    for (const auto& record : vehicles_) {
        // Names need not be unique: the vehicle added first wins.
        if (record->name == name) return record->Vehicle();
    }
    return nullptr;
}

int World::VehicleId(const GameVehicle* vehicle) const {
    const VehicleRecord* record = Find(vehicle);
    return record != nullptr ? record->id : 0;
}

const std::string& World::VehicleName(const GameVehicle* vehicle) const {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string unknown = "?";
    const VehicleRecord* record = Find(vehicle);
    return record != nullptr ? record->name : unknown;
}

std::vector<GameVehicle*> World::Vehicles() const {
    std::vector<GameVehicle*> out;
    for (const auto& record : vehicles_) out.push_back(record->Vehicle());
    return out;
}

// Needs a live vehicle: in a removed one the matrix pointer holds poison, which is not null.
void World::SetPosition(GameVehicle* v, GameVector position) {
    if (v->entity.matrix != nullptr) {
        v->entity.matrix->pos = position;
    } else {
        v->entity.placementPos = position;
    }
}

void World::SetHasHandling(GameVehicle* v, bool has) {
    VehicleRecord* record = Find(v);
    if (record == nullptr) return;
    // Only the pointer is switched, so gear and transmission values survive taking the handling
    // away and giving it back.
    v->handling = has ? record->HandlingBlock() : nullptr;
}

void World::SetGearShiftUpSpeed(GameVehicle* v, int gear, float speed) {
    // Throws instead of ignoring the call, so a scenario or test that sets a gear on a vehicle
    // without handling fails at once.
    if (v->handling == nullptr || gear < 0 || gear >= kGameGearEntryCount) {
        throw std::out_of_range("SetGearShiftUpSpeed: no handling or no such gear entry");
    }
    v->handling->gears[gear].gearShiftUpSpeed = speed;
}

float World::GearShiftUpSpeed(const GameVehicle* v, int gear) const {
    if (v->handling == nullptr || gear < 0 || gear >= kGameGearEntryCount) {
        throw std::out_of_range("GearShiftUpSpeed: no handling or no such gear entry");
    }
    return v->handling->gears[gear].gearShiftUpSpeed;
}

void World::SetTransmissionSpeed(GameVehicle* v, float speed) {
    if (v->handling == nullptr) throw std::out_of_range("SetTransmissionSpeed: the vehicle has no handling");
    v->handling->transmissionSpeed = speed;
}

float World::TransmissionSpeed(const GameVehicle* v) const {
    if (v->handling == nullptr) throw std::out_of_range("TransmissionSpeed: the vehicle has no handling");
    return v->handling->transmissionSpeed;
}

void World::SetExcluded(GameVehicle* v, bool excluded) {
    if (excluded) {
        // The other bits of the byte are left as they are. The cast undoes the promotion to int.
        v->flags42B = static_cast<uint8_t>(v->flags42B | kGameVehicleExcludedBit);
    } else {
        v->flags42B = static_cast<uint8_t>(v->flags42B & ~kGameVehicleExcludedBit);
    }
}

void World::SetUsable(GameVehicle* v, bool usable) {
    if (VehicleRecord* record = Find(v)) record->usable = usable;
}

bool World::Usable(const GameVehicle* v) const {
    const VehicleRecord* record = Find(v);
    // Removal overrides the stored answer, so a removed vehicle is never usable.
    return record != nullptr && !record->removed && record->usable;
}

// ---- game sounds ----

GameSound* World::PutGameSound(GameVehicle* vehicle, int slot) {
    // Checked before anything is created, so a refused call uses up no sound id. Slot 12, the
    // extra one, is the highest allowed.
    if (!IsLive(vehicle) || slot < 0 || slot > kExtraSoundSlot) {
        throw std::out_of_range("PutGameSound: no such live vehicle or slot");
    }
    auto sound = std::make_unique<GameSound>();
    sound->id = static_cast<int>(sounds_.size()) + 1;
    sound->vehicle = vehicle;
    sound->slot = slot;
    // Replaces whatever the slot held. An earlier sound stays in sounds_, so its pointer and id
    // remain valid.
    SlotOf(vehicle, slot).sound = sound.get();
    sounds_.push_back(std::move(sound));
    return sounds_.back().get();
}

int World::SoundId(const GameSound* sound) const {
    for (const auto& s : sounds_) {
        if (s.get() == sound) return s->id;
    }
    return 0;
}

void World::FailStopFor(const GameSound* sound) {
    const int id = SoundId(sound);
    // Adding the same sound twice is harmless, since only membership is tested.
    if (id != 0) failingSounds_.push_back(id);
}

void World::OnStopGameSound(GameSound* sound) {
    StopCall call;
    call.soundId = SoundId(sound);
    // The sound is read only once its address is known to be one of ours; for a foreign pointer
    // the vehicle stays 0 and the slot -1.
    if (call.soundId != 0) {
        call.vehicleId = VehicleId(sound->vehicle);
        call.slot = sound->slot;
    }
    call.threw = call.soundId != 0 &&
                 std::find(failingSounds_.begin(), failingSounds_.end(), call.soundId) != failingSounds_.end();
    // Recorded before the fault and the throw below, so even a failing or foreign call appears in
    // the trace, and ahead of its fault. The slot in the vehicle's audio record is left alone: if
    // a handler clears it, DiffAudio reports that separately.
    stopCalls_.push_back(call);
    AddEffect(HostEffect::Kind::StopGameSound, stopCalls_.size() - 1);
    if (call.soundId == 0) RecordFault("StopGameSound called on a sound the game never handed out");
    if (call.threw) throw std::runtime_error("StopGameSound: injected failure");
}

// ---- texture dictionaries ----

GameTxdDictionary* World::LoadTxd(const std::string& path) {
    // Kept as the caller wrote it, before backslashes are turned into slashes for opening the
    // file.
    txdLoads_.push_back(path);
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    TxdReading reading = ReadTxdFile(native.c_str());
    // The game's loader never answers null: a file it cannot read gives a
    // new, empty dictionary.
    auto dictionary = std::make_unique<GameTxdDictionary>();
    dictionary->id = static_cast<int>(dictionaries_.size()) + 1;
    // An unusable reading leaves infos empty, so the loop below creates no rasters.
    if (reading.Usable()) dictionary->infos = std::move(reading.textures);
    for (std::size_t i = 0; i < dictionary->infos.size(); ++i) {
        auto raster = std::make_unique<GameRaster>();
        // Raster ids run on across dictionaries: if the first holds two textures it gets 1 and 2,
        // and the next dictionary starts at 3.
        raster->id = static_cast<int>(rasters_.size()) + 1;
        dictionary->textures.push_back(GameTexture{raster.get()});
        rasters_.push_back(std::move(raster));
    }
    dictionaries_.push_back(std::move(dictionary));
    return dictionaries_.back().get();
}

bool World::IsKnownDictionary(const GameTxdDictionary* dictionary) const {
    return std::any_of(dictionaries_.begin(), dictionaries_.end(),
                       [&](const auto& d) { return d.get() == dictionary; });
}

bool World::IsKnownRaster(const GameRaster* raster) const {
    return std::any_of(rasters_.begin(), rasters_.end(), [&](const auto& r) { return r.get() == raster; });
}

// ---- screen drawing ----

std::string World::RenderValueId(const void* value) const {
    // Rasters are named by id because their addresses may differ between runs. Other values are
    // numbers passed as pointers, so a value of 5 becomes "5".
    if (value == nullptr) return "0";
    for (const auto& r : rasters_) {
        if (r.get() == value) return "raster#" + std::to_string(r->id);
    }
    return std::to_string(reinterpret_cast<uintptr_t>(value));
}

void World::OnSetRenderState(int state, void* value) {
    RenderStateCall call{state, RenderValueId(value)};
    // Draws copy this text, so each record names the raster that was bound then, whatever is bound
    // later.
    if (state == 1) boundRaster_ = call.value;
    renderStates_.push_back(std::move(call));
    AddEffect(HostEffect::Kind::RenderState, renderStates_.size() - 1);
}

void World::OnDrawPrimitive(int type, GameScreenVertex* vertices, int count) {
    PrimitiveDraw draw;
    draw.type = type;
    draw.count = count;
    draw.raster = boundRaster_;
    // True only for a pointer to the start of the array; one into its middle counts as the
    // caller's own vertices.
    draw.spriteVertices = vertices == spriteVertices_.data();
    // A null array or a negative count reads nothing and leaves the rectangle at zero, while
    // draw.count keeps the number as passed.
    int readable = vertices == nullptr ? 0 : std::max(count, 0);
    // Only the host's own array has a known size. A count of 6 on its 4 vertices records a fault
    // and measures 4; for other arrays the count is taken at its word.
    if (draw.spriteVertices && readable > static_cast<int>(spriteVertices_.size())) {
        RecordFault("DrawScreenPrimitive: more vertices than the host's sprite vertices hold");
        readable = static_cast<int>(spriteVertices_.size());
    }
    for (int i = 0; i < readable; ++i) {
        const GameScreenVertex& vx = vertices[i];
        // The first vertex seeds the rectangle. Starting from the zero defaults, vertices at x =
        // 100 and 300 would give left = 0 instead of 100.
        if (i == 0) {
            draw.left = draw.right = vx.x;
            draw.top = draw.bottom = vx.y;
        } else {
            draw.left = std::min(draw.left, vx.x);
            draw.right = std::max(draw.right, vx.x);
            draw.top = std::min(draw.top, vx.y);
            draw.bottom = std::max(draw.bottom, vx.y);
        }
    }
    draws_.push_back(draw);
    AddEffect(HostEffect::Kind::DrawPrimitive, draws_.size() - 1);
}

// ---- events ----

void World::SetOwnStep(EventKind kind, std::function<void()> step) {
    // The enum value is the index, so ownSteps_ must have as many entries as EventKind. An empty
    // function takes the step away again.
    ownSteps_[static_cast<std::size_t>(kind)] = std::move(step);
}

void World::SetAfterEvent(std::function<void(EventKind)> hook) { afterEvent_ = std::move(hook); }

void World::RaiseStartup() {
    RunEvent(EventKind::Startup, Events::onStartup, [this] {
        // Set between the two handler lists: on the first startup, before-handlers still see
        // Started() false and after-handlers see it true.
        started_ = true;
        if (const auto& step = ownSteps_[static_cast<std::size_t>(EventKind::Startup)]) step();
    });
}

uint32_t World::TakeFrameMs() {
    // Whole milliseconds of step x 20 ms, the fraction carried so that a
    // steady step never drifts.
    const double step = std::isfinite(frameTimeStep) && frameTimeStep > 0.0f ? frameTimeStep : 0.0;
    // With a step of 0.8125 a frame lasts 16.25 ms: four frames give 16, 16, 16 and 17, exactly 65
    // ms in all. A NaN, infinite or negative step adds 0 and keeps the remainder.
    const double total = msRemainder_ + step * kMsPerTimeStep;
    const double whole = std::floor(total);
    msRemainder_ = total - whole;
    // Capped at the largest uint32_t, because converting a larger double would be undefined.
    return static_cast<uint32_t>(std::min(whole, 4294967295.0));
}

void World::RenderFrame() {
    ++renderedFrames_;
    if (MenuOnScreen()) RaiseMenuFrame();
    // Read after the menu event, so a handler that changes the pause there decides this same pass.
    // The frame's length is taken once on either path, inside RaiseFrame or below.
    if (!Paused()) {
        RaiseFrame();
        return;
    }
    // The game's clock stands still; the library's own does not.
    AdvanceAudioClock(static_cast<uint64_t>(TakeFrameMs()) * (kOutputRate / 1000));
}

void World::RaiseFrame() {
    // Taken before the handlers run, so the clock and the audio engine move by the same amount
    // even if a handler changes frameTimeStep; the change counts from the next frame. At 48 per
    // millisecond, 20 ms moves the audio clock by 960.
    const uint32_t advanceMs = TakeFrameMs();
    RunEvent(EventKind::Frame, Events::onFrame, [this, advanceMs] {
        // Before-handlers see the old time; the frame step hook and the after-handlers see the new
        // one.
        gameTimeMs += advanceMs;  // wraps as the game's u32 clock does
        ++frameCount_;
        if (const auto& hook = ownSteps_[static_cast<std::size_t>(EventKind::Frame)]) hook();
    });
    // The library mixes on its own clock, whatever the handlers called.
    AdvanceAudioClock(static_cast<uint64_t>(advanceMs) * (kOutputRate / 1000));
}

void World::RaisePauseAllSounds() {
    RunEvent(EventKind::PauseAllSounds, Events::onPauseAllSounds, [this] {
        if (const auto& step = ownSteps_[static_cast<std::size_t>(EventKind::PauseAllSounds)]) step();
    });
}

void World::RaiseMenuFrame() {
    RunEvent(EventKind::MenuFrame, Events::onMenuFrame, [this] {
        if (const auto& step = ownSteps_[static_cast<std::size_t>(EventKind::MenuFrame)]) step();
    });
}

void World::Raise(EventKind kind) {
    switch (kind) {
        case EventKind::Startup: RaiseStartup(); return;
        case EventKind::Frame: RaiseFrame(); return;
        case EventKind::PauseAllSounds: RaisePauseAllSounds(); return;
        case EventKind::MenuFrame: RaiseMenuFrame(); return;
    }
}

void World::RunList(EventKind kind, const char* listName, Events::HandlerList& list) {
    // An escaping exception becomes a fault and the event goes on, so the after-list and the audio
    // comparison still take place. The second catch covers thrown values not derived from
    // std::exception.
    try {
        list.Run();
    } catch (const std::exception& e) {
        RecordFault(std::string("exception escaped a ") + listName + " handler of " + EventName(kind) + ": " +
                    e.what());
    } catch (...) {
        RecordFault(std::string("exception escaped a ") + listName + " handler of " + EventName(kind));
    }
}

void World::RunEvent(EventKind kind, Events::HostEvent& event, const std::function<void()>& ownStep) {
    // snapshots_ is a single shared list, so events must not be raised from inside one another:
    // the inner event would wipe the outer one's starting values.
    SnapshotAudio();
    RunList(kind, "before", event.before);
    // Runs outside RunList's catch: an exception from the step reaches whoever raised the event
    // and is not booked as a plugin fault.
    ownStep();
    RunList(kind, "after", event.after);
    // Compares the state at both ends of the event, so changes made by the own step are recorded
    // as well, and a value changed and put back leaves no record. It runs before afterEvent_,
    // which can then read the finished records.
    DiffAudio();
    CheckRemovedBlocks();
    if (afterEvent_) afterEvent_(kind);
}

void World::SnapshotAudio() {
    snapshots_.clear();
    for (const auto& record : vehicles_) {
        // A removed block holds only poison, not an audio record.
        if (record->removed) continue;
        GameVehicle* v = record->Vehicle();
        AudioSnapshot s;
        s.vehicle = v;
        s.engineFlag = v->audio.engineFlag;
        s.engineState = v->audio.engineState;
        s.accelBank = v->audio.accelBank;
        s.decelBank = v->audio.decelBank;
        s.extraBank = v->audio.extraBank;
        for (int i = 0; i < kAudioSlotCount; ++i) s.slots[static_cast<std::size_t>(i)] = SlotOf(v, i).sound;
        snapshots_.push_back(s);
    }
}

void World::DiffAudio() {
    // Turns a slot pointer into a number that is stable across runs: clearing slot 3 while it held
    // sound 7 is recorded as "soundSlots[3]" going from 7 to 0.
    const auto slotValue = [this](GameSound* sound) -> int64_t {
        if (sound == nullptr) return 0;
        const int id = SoundId(sound);
        return id != 0 ? id : -1;
    };
    for (const AudioSnapshot& s : snapshots_) {
        // A vehicle removed during the event would show poison as changes in its members. One
        // added during the event has no snapshot and is compared from the next event on.
        if (!IsLive(s.vehicle)) continue;
        GameVehicle* v = s.vehicle;
        const int id = VehicleId(v);
        const auto note = [&](const char* member, int64_t before, int64_t after) {
            if (before == after) return;
            recordWrites_.push_back(AudioRecordWrite{id, member, before, after});
            AddEffect(HostEffect::Kind::AudioRecordWrite, recordWrites_.size() - 1);
        };
        note("engineFlag", s.engineFlag, v->audio.engineFlag);
        note("engineState", s.engineState, v->audio.engineState);
        note("accelBank", s.accelBank, v->audio.accelBank);
        note("decelBank", s.decelBank, v->audio.decelBank);
        note("extraBank", s.extraBank, v->audio.extraBank);
        for (int i = 0; i < kAudioSlotCount; ++i) {
            note(kSlotMemberNames[i], slotValue(s.slots[static_cast<std::size_t>(i)]), slotValue(SlotOf(v, i).sound));
        }
    }
    snapshots_.clear();
}

void World::CheckRemovedBlocks() {
    for (const auto& record : vehicles_) {
        if (!record->removed) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(record->block.get());
        for (std::size_t i = 0; i < kVehicleBlockSize; ++i) {
            // The first differing byte gives the reported offset: a change at byte 0x42B is named
            // "+0x42B".
            if (bytes[i] != kRemovedVehiclePoison) {
                // Large enough, since the highest offset, "+0x5FF", takes seven characters with
                // its terminator.
                char offset[16];
                std::snprintf(offset, sizeof offset, "+0x%zX", i);
                RecordFault("write into removed vehicle " + record->name + " at " + offset);
                // Poisoned again so that one write is reported once and not after every later
                // event. The loop stops here, giving at most one fault per vehicle and check.
                std::memset(record->block.get(), kRemovedVehiclePoison, kVehicleBlockSize);
                break;
            }
        }
    }
}

void World::RecordFault(std::string what) {
    faults_.push_back(PluginFault{std::move(what)});
    // The entry must already be in its list, because the index is its size minus one; the other
    // recorders keep the same order.
    AddEffect(HostEffect::Kind::Fault, faults_.size() - 1);
}

void World::AddEffect(HostEffect::Kind kind, std::size_t index) {
    effects_.push_back(HostEffect{kind, LastAudioCall(), index});
}

// ---- the one world ----

namespace {
std::unique_ptr<World>& WorldSlot() {
    // Created on first use, so it does not depend on the order in which other files' statics are
    // initialised.
    static std::unique_ptr<World> world;
    return world;
}
}  // namespace

World& TheWorld() {
    auto& slot = WorldSlot();
    if (!slot) slot = std::make_unique<World>();
    return *slot;
}

// The new world is built before the old one is destroyed. Its constructor takes no vehicle block,
// so the old blocks are back in the arena before the first AddVehicle. Pointers obtained from the
// old world are invalid afterwards.
void ResetWorld() { WorldSlot() = std::make_unique<World>(); }

}  // namespace simhost
