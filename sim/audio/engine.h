// The software audio engine behind the audio library seam (platform/fmod_core.h):
// inspection and control for the simulator and the tests.
//
// The engine holds every system, sound and channel in process-wide tables. It
// never reads the wall clock and starts no thread: it mixes on a clock of its
// own that the simulator moves (AdvanceClock), whether or not the plugin
// calls System::update(). Volume, pitch and pause reach the next mixed block;
// 3D positions and the listener take effect at System::update().
//
// Handles are not addresses: each FMOD object pointer encodes a kind, a slot
// and a generation, and is never dereferenced. A channel that ended, or was
// stopped, keeps a stale handle that every call answers with
// FMOD_ERR_INVALID_HANDLE, or FMOD_ERR_CHANNEL_STOLEN once its slot went to a
// new channel. Objects also carry small ids per kind, 1, 2, 3, ...
// in creation order since the last ResetEngine(), used by the journal, the
// inspection functions and the trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/fmod_core.h"

namespace simaudio {

// Output format of the mixer.
inline constexpr int kOutputRate = 48000;
inline constexpr int kOutputChannels = 2;

enum class ObjectKind { None, System, Sound, Channel };
const char* ObjectKindName(ObjectKind kind);  // "none", "system", "sound", "channel"

// Drops every system, sound and channel, the journal, the faults and the
// captured output, and restores the defaults (clock at 0, journal on, capture
// off). Handles issued before stay stale: they never alias a later object.
void ResetEngine();

// NaN and infinite samples met in the sound files loaded since ResetEngine():
// each was dropped to 0 at decode, so that no voice turns the mix into NaN.
uint64_t NonFiniteSamplesDropped();

// Objects alive right now. A channel is alive from playSound until it ends,
// is stopped, or its sound or system goes away.
int LiveSystems();
int LiveSounds();
int LiveChannels();

// Id of a live object: 0 for null, -1 for a handle that is stale or was never
// issued by the engine.
int SystemId(const FMOD::System* system);
int SoundId(const FMOD::Sound* sound);
int ChannelId(const FMOD::ChannelControl* channel);

// Id a handle was issued with, live or stale (-1 if never issued, 0 for null).
// The journal names objects this way, so a call on an ended channel still
// shows which channel it was.
int IssuedSystemId(const FMOD::System* system);
int IssuedSoundId(const FMOD::Sound* sound);
int IssuedChannelId(const FMOD::ChannelControl* channel);

struct ChannelState {
    int id = 0;
    int soundId = 0;
    int systemId = 0;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool paused = false;
    FMOD_MODE mode = 0;  // normalised: exactly one of LOOP_OFF/LOOP_NORMAL and one of 2D/3D
    int loopCount = -1;
    FMOD_VECTOR pos{0, 0, 0};
    FMOD_VECTOR vel{0, 0, 0};
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;

    bool playing = false;      // alive (a paused channel counts as playing)
    bool ended = false;        // a one-shot or finite loop reached its end in an update
    bool stopped = false;      // stop(), or its sound or system was released or closed
    double position = 0.0;     // playback position in source frames (fractional)
    int loopsPlayed = 0;       // times playback wrapped at the loop point
    uint64_t framesMixed = 0;  // output frames mixed while unpaused

    // What the mixer applied at the end of the last update (0 before the first).
    bool is3D = false;
    float distanceGain = 1.0f;  // 3D rolloff, 1 for 2D
    float pan = 0.0f;           // -1 left .. +1 right, 0 for 2D
    float gainLeft = 0.0f;      // total per-side gain (volume, rolloff, pan)
    float gainRight = 0.0f;
};

// A live channel's state; nullopt for null, stale or unknown handles.
std::optional<ChannelState> InspectChannel(const FMOD::ChannelControl* channel);
// Every channel since ResetEngine(), live and dead, in id order; with
// channel recycling on, only the live ones and the few that ended since the
// last clock advance or playSound.
std::vector<ChannelState> AllChannels();

// Channel recycling, off by default (and after ResetEngine()), for a long run
// that does not inspect dead channels: the record of a channel that ended or
// was stopped is dropped at the next clock advance or playSound (turning it
// on drops those of the dead channels at once), so memory does not grow with
// the number of channels played. Nothing else changes: ids, the journal and
// the output are the same, and a stale handle gets the same answer, since
// that comes from its slot, not from the record.
void SetChannelRecycling(bool enabled);

struct SoundState {
    int id = 0;
    int systemId = 0;
    std::string path;    // as given to createSound
    FMOD_MODE mode = 0;  // normalised as for channels; creation bits (e.g. CREATESAMPLE) kept
    int loopCount = -1;
    int channels = 0;
    int sampleRate = 0;
    uint64_t frames = 0;
    bool released = false;
};

// Any sound since ResetEngine(), released ones included; nullopt for null or
// unknown handles.
std::optional<SoundState> InspectSound(const FMOD::Sound* sound);
std::vector<SoundState> AllSounds();

struct ListenerState {
    FMOD_VECTOR pos{0, 0, 0};
    FMOD_VECTOR vel{0, 0, 0};
    FMOD_VECTOR forward{0, 0, 1};
    FMOD_VECTOR up{0, 1, 0};
    bool everSet = false;  // set3DListenerAttributes(0, ...) succeeded at least once
};

// Listener 0 of a system; null means the oldest live system. nullopt when
// there is no such live system.
std::optional<ListenerState> InspectListener(const FMOD::System* system = nullptr);

struct SystemState {
    int id = 0;
    bool initialised = false;
    bool released = false;
    int maxChannels = 0;
    uint64_t updates = 0;      // successful update() calls
    uint64_t framesMixed = 0;  // output frames the clock mixed while it was initialised
};
// Any system since ResetEngine(), released ones included.
std::optional<SystemState> InspectSystem(const FMOD::System* system);

// ---- Journal: one entry per call into the seam, in call order.

struct JournalValue {
    std::string name;
    std::string value;  // floats "%.9g", vectors "x,y,z" or "null", bools "true"/"false",
                        // modes "0x%X", objects by id ("0" for null), paths as given
};

struct JournalEntry {
    uint64_t seq = 0;  // 1, 2, 3, ... since ResetEngine() (ClearJournal keeps counting)
    std::string call;  // "FMOD_System_Create", "System::createSound", "ChannelControl::setVolume", ...
    ObjectKind kind = ObjectKind::None;  // the object called on (None for FMOD_System_Create)
    int objectId = 0;                    // its issued id; -1 for a handle never issued, 0 for null
    std::vector<JournalValue> args;      // in parameter order; out-pointers are not listed
    FMOD_RESULT result = FMOD_OK;
    std::vector<JournalValue> outputs;  // only on FMOD_OK: "system", "sound", "channel" (new ids),
                                        // "volume", "isPlaying"
    bool threw = false;                 // an injected exception left the call (result is then FMOD_ERR_INTERNAL)
    bool injected = false;              // the answer came from an injected fault
};

// The engine keeps each call's arguments as passed; reading the journal is
// what formats them (once per entry).
const std::vector<JournalEntry>& Journal();
// Hands over every entry and empties the journal: a long run that reads its
// journal as it goes keeps no history (sequence numbers keep counting).
std::vector<JournalEntry> TakeJournal();
// Entries held, formatted or not (formats nothing).
std::size_t JournalSize();
// Sequence number of the last call into the seam since ResetEngine() (0
// before the first), journaled or not, cleared or not.
uint64_t LastCallSeq();
void ClearJournal();
void SetJournalEnabled(bool enabled);  // on by default; off records nothing (seq still counts)

// ---- Fault injection.

enum class FaultAction {
    Fail,              // answer `result`, do nothing, write no output
    Throw,             // throw std::runtime_error, do nothing
    ReportNotPlaying,  // isPlaying only: answer FMOD_OK with false, channel unchanged
    ReportVolume,      // getVolume only: answer FMOD_OK with `volume`
};

enum class FaultWhen {
    Always,   // every matching call
    Nth,      // only the n-th matching call (1-based)
    FromNth,  // the n-th matching call and every one after it
};

struct Fault {
    std::string call{};  // journal call name, e.g. "System::createSound"
    FaultAction action = FaultAction::Fail;
    FMOD_RESULT result = FMOD_ERR_INTERNAL;
    float volume = 0.0f;         // for ReportVolume
    int objectId = 0;            // issued id of the object called on; 0 = any
    std::string pathContains{};  // createSound only: the path must contain this; empty = any
    FaultWhen when = FaultWhen::Always;
    int n = 1;
    int count = 0;  // FromNth only: fires on this many calls from the n-th on; 0 = every one
};

// Faults are checked before the call does anything, in the order injected;
// every fault counts its own matching calls, and the first that fires decides.
void InjectFault(const Fault& fault);
void ClearFaults();

// ---- Time and output.

// Moves the engine's clock on by `outputFrames` frames at 48 kHz and mixes
// them now: every initialised system, in id order, into one output. Gains
// ramp across the block from what each channel last played to its settings
// now; a channel that reaches its end in the block ends.
void AdvanceClock(uint64_t outputFrames);
// Output frames the clock has advanced since ResetEngine().
uint64_t ClockFrames();

// The clock mixes whether or not its frames are captured, so playback is the
// same either way. With capture on (off by default) every advanced frame is
// appended to a buffer that TakeOutput() hands over and empties (silence when
// no system is initialised): interleaved stereo float at 48 kHz.
void SetOutputCapture(bool enabled);
std::vector<float> TakeOutput();

// For a run that only follows what plays (no one listens): with sample
// mixing off (on by default) the clock moves every voice on exactly as
// mixing would (the same fixed-point steps, loop wraps, ends and stop
// ramps), but reads and writes no sample, and captures nothing.
void SetSampleMixing(bool enabled);

// Stems: the captured output split by layer. With capture on and `count` > 0,
// every voice's mixed frames are also added to stem `stemOf(soundId)` (0 ..
// count - 1; any other value: to none), a voice ramping out after a stop
// included. Each stem buffer runs in step with the output (same length,
// interleaved stereo); TakeStemOutput() hands them over and empties them.
// The captured output itself is the same, bit for bit, with stems or without.
// `stemOf` is asked once per sound and update. Count 0 turns stems off.
void SetStemCapture(int count, std::function<int(int soundId)> stemOf);
std::vector<std::vector<float>> TakeStemOutput();

}  // namespace simaudio
