// The engine's object tables: every system, sound and channel since the last
// reset, their handles, and the engine-wide settings (journal, faults, the
// clock, captured output). One process-wide instance; the engine runs on the
// caller's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "audio/call_record.h"
#include "audio/engine.h"
#include "audio/handle.h"
#include "audio/mixer.h"
#include "audio/sound_data.h"

namespace simaudio {

struct SystemRecord {
    SystemState state;
    ListenerState listener;       // as last set
    ListenerState heardListener;  // as latched by the last update()
    uintptr_t handle = 0;
};

struct SoundRecord {
    SoundState state;
    std::shared_ptr<const SoundData> data;  // dropped at release
    uintptr_t handle = 0;
};

struct ChannelRecord {
    ChannelState state;
    Voice voice;          // its data is dropped when the channel dies
    Placement placement;  // latched by update()
    uintptr_t handle = 0;
};

// A stopped channel still ramping out; its handle is already stale.
struct FadingVoice {
    int systemId = 0;
    int soundId = 0;  // for the stems
    Voice voice;
    VoicePlay play;
    uint32_t framesLeft = 0;
};

struct FaultEntry {
    Fault fault;
    int matches = 0;
};

struct EngineState {
    SlotTable systemSlots{ObjectKind::System};
    SlotTable soundSlots{ObjectKind::Sound};
    SlotTable channelSlots{ObjectKind::Channel};
    std::vector<SystemRecord> systems;  // by id - 1
    std::vector<SoundRecord> sounds;    // by id - 1
    // By id: every channel since the reset or, with recycling on, the live
    // ones and those ended since the last recycling. Records stay put.
    std::unordered_map<int, ChannelRecord> channels;
    int nextChannelId = 1;
    bool recycleChannels = false;
    std::vector<int> endedChannels;  // to recycle
    std::vector<int> liveChannels;   // ids, ascending: the mixing order
    std::vector<FadingVoice> fading;

    std::vector<RawJournalEntry> pendingJournal;  // not read yet, kept as the calls left them
    std::vector<JournalEntry> journal;            // read: formatted, older than every pending entry
    uint64_t nextSeq = 1;
    bool journalEnabled = true;
    std::vector<FaultEntry> faults;
    uint64_t nonFiniteSamplesDropped = 0;  // by the decodes of createSound, since the reset

    uint64_t clockFrames = 0;
    bool captureOutput = false;
    bool mixSamples = true;
    std::vector<float> output;
    std::function<int(int)> stemOf;  // stems off while empty
    std::vector<std::vector<float>> stems;
};

EngineState& Engine();

// Live objects behind handles; null when stale, foreign or null.
SystemRecord* LiveSystem(const void* handle);
SoundRecord* LiveSound(const void* handle);
ChannelRecord* LiveChannel(const void* handle);

// The id a handle was issued with (0 for null, -1 if never issued).
int IssuedId(const void* handle);

// A channel by id; it must be held (a live one always is).
ChannelRecord& ChannelById(int id);

// New objects; null when every slot of the kind is taken.
SystemRecord* AddSystem();
SoundRecord* AddSound(int systemId);
ChannelRecord* AddChannel(int systemId);

// Drops the records of the channels that ended, when recycling is on. Called
// where no caller holds a channel record: nothing asks a dead channel's
// record except AllChannels() (a stale handle is answered from its slot).
void RecycleEndedChannels();

// Ends a live channel: its handle goes stale at once. A channel that is
// stopped (rather than played to its end) ramps out if `fadeOut`.
void EndChannel(ChannelRecord& channel, bool stopped, bool fadeOut);
// Frees a live sound; its channels stop.
void ReleaseSound(SoundRecord& sound);
// Stops every channel of a system and drops its fading voices.
void StopSystemChannels(int systemId);

int CountLiveChannels(int systemId);

}  // namespace simaudio
