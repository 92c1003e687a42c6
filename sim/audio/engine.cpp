/*
 * Lets code outside the audio seam inspect and steer the engine: look objects up by handle, read
 * the call journal, inject faults, move the clock and collect mixed samples. It all works on the
 * one process-wide state behind Engine(), so a switch such as capture or recycling holds for every
 * system at once. Lookups by live handle stop answering once the object is gone, while lookups by
 * issued id go on naming it. Samples gather in buffers as AdvanceClock() mixes, and the Take
 * functions move them out and leave the buffers empty.
 */
#include "audio/engine.h"

#include <algorithm>
#include <utility>

#include "audio/engine_state.h"
#include "audio/system_update.h"

namespace simaudio {

const char* ObjectKindName(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::System: return "system";
        case ObjectKind::Sound: return "sound";
        case ObjectKind::Channel: return "channel";
        case ObjectKind::None: break;
    }
    return "none";
}

void ResetEngine() {
    EngineState& e = Engine();
    e.systemSlots.Clear();
    e.soundSlots.Clear();
    e.channelSlots.Clear();
    e.systems.clear();
    e.sounds.clear();
    e.channels.clear();
    // Channel ids come from this counter and have to be restarted by hand. System and sound ids
    // follow from the place in their vectors, so clearing those is enough.
    e.nextChannelId = 1;
    e.recycleChannels = false;
    e.endedChannels.clear();
    e.liveChannels.clear();
    e.fading.clear();
    e.pendingJournal.clear();
    e.journal.clear();
    e.nextSeq = 1;
    e.journalEnabled = true;
    e.faults.clear();
    e.clockFrames = 0;
    e.captureOutput = false;
    e.mixSamples = true;
    e.output.clear();
    e.stemOf = nullptr;
    e.stems.clear();
    e.nonFiniteSamplesDropped = 0;
}

uint64_t NonFiniteSamplesDropped() { return Engine().nonFiniteSamplesDropped; }

int LiveSystems() {
    int count = 0;
    // Released records stay in the vector, because a record's place is its id - 1; they have to be
    // skipped here, not counted.
    for (const SystemRecord& s : Engine().systems) count += s.state.released ? 0 : 1;
    return count;
}

int LiveSounds() {
    int count = 0;
    for (const SoundRecord& s : Engine().sounds) count += s.state.released ? 0 : 1;
    return count;
}

int LiveChannels() { return static_cast<int>(Engine().liveChannels.size()); }

int SystemId(const FMOD::System* system) {
    if (system == nullptr) return 0;
    const SystemRecord* record = LiveSystem(system);
    return record ? record->state.id : -1;
}

int SoundId(const FMOD::Sound* sound) {
    if (sound == nullptr) return 0;
    const SoundRecord* record = LiveSound(sound);
    return record ? record->state.id : -1;
}

int ChannelId(const FMOD::ChannelControl* channel) {
    if (channel == nullptr) return 0;
    const ChannelRecord* record = LiveChannel(channel);
    return record ? record->state.id : -1;
}

int IssuedSystemId(const FMOD::System* system) { return IssuedId(system); }
int IssuedSoundId(const FMOD::Sound* sound) { return IssuedId(sound); }
int IssuedChannelId(const FMOD::ChannelControl* channel) { return IssuedId(channel); }

std::optional<ChannelState> InspectChannel(const FMOD::ChannelControl* channel) {
    const ChannelRecord* record = LiveChannel(channel);
    if (record == nullptr) return std::nullopt;
    return record->state;
}

std::vector<ChannelState> AllChannels() {
    std::vector<ChannelState> all;
    all.reserve(Engine().channels.size());
    for (const auto& [id, c] : Engine().channels) all.push_back(c.state);
    // The map holds its records in no particular order, so the id order has to be made here.
    std::sort(all.begin(), all.end(), [](const ChannelState& a, const ChannelState& b) { return a.id < b.id; });
    return all;
}

void SetChannelRecycling(bool enabled) {
    EngineState& e = Engine();
    e.recycleChannels = enabled;
    // The list is rebuilt from the records, so channels that died before the switch are dropped
    // too and no id is listed twice.
    e.endedChannels.clear();
    if (!enabled) return;
    for (const auto& [id, c] : e.channels) {
        if (!c.state.playing) e.endedChannels.push_back(id);
    }
    RecycleEndedChannels();
}

std::optional<SoundState> InspectSound(const FMOD::Sound* sound) {
    // Goes by the issued id, not the live lookup, so a released sound still answers. Ids start at
    // 1: id 3 is read from index 2, and 0 or -1 never reaches the index.
    const int id = IssuedId(sound);
    if (id <= 0) return std::nullopt;
    return Engine().sounds[static_cast<size_t>(id - 1)].state;
}

std::vector<SoundState> AllSounds() {
    std::vector<SoundState> all;
    all.reserve(Engine().sounds.size());
    for (const SoundRecord& s : Engine().sounds) all.push_back(s.state);
    return all;
}

std::optional<ListenerState> InspectListener(const FMOD::System* system) {
    if (system != nullptr) {
        const SystemRecord* record = LiveSystem(system);
        if (record == nullptr) return std::nullopt;
        return record->listener;
    }
    // Records stand in creation order, so the first one not released is the oldest live system.
    for (const SystemRecord& s : Engine().systems) {
        if (!s.state.released) return s.listener;
    }
    return std::nullopt;
}

std::optional<SystemState> InspectSystem(const FMOD::System* system) {
    const int id = IssuedId(system);
    if (id <= 0) return std::nullopt;
    return Engine().systems[static_cast<size_t>(id - 1)].state;
}

namespace {

// Reading is what formats: the pending entries join the formatted ones.
void FormatPending() {
    EngineState& e = Engine();
    if (e.pendingJournal.empty()) return;
    // Pending entries are newer than every formatted one, so appending them keeps the journal in
    // call order; clearing them afterwards means each is formatted once.
    e.journal.reserve(e.journal.size() + e.pendingJournal.size());
    for (const RawJournalEntry& raw : e.pendingJournal) e.journal.push_back(FormatEntry(raw));
    e.pendingJournal.clear();
}

}  // namespace

const std::vector<JournalEntry>& Journal() {
    FormatPending();
    return Engine().journal;
}

std::vector<JournalEntry> TakeJournal() {
    FormatPending();
    std::vector<JournalEntry> taken = std::exchange(Engine().journal, {});
    return taken;
}

std::vector<RawJournalEntry> TakeRawJournal() { return std::exchange(Engine().pendingJournal, {}); }

std::size_t JournalSize() { return Engine().journal.size() + Engine().pendingJournal.size(); }

uint64_t LastCallSeq() { return Engine().nextSeq - 1; }

void ClearJournal() {
    Engine().pendingJournal.clear();
    Engine().journal.clear();
}

void SetJournalEnabled(bool enabled) { Engine().journalEnabled = enabled; }

// The 0 is the fault's count of matching calls, so "n-th" counts from the injection, not from the
// reset.
void InjectFault(const Fault& fault) { Engine().faults.push_back({fault, 0}); }

void ClearFaults() { Engine().faults.clear(); }

void AdvanceClock(uint64_t outputFrames) {
    // A long advance is mixed as blocks of a bounded length, each with ramps
    // of its own.
    constexpr uint64_t kMaxBlockFrames = uint64_t{1} << 20;
    Engine().clockFrames += outputFrames;
    while (outputFrames > 0) {
        // The minimum is taken in 64 bits before the cast, so a huge advance is not cut short.
        // With blocks of up to 1048576 frames, 2500000 frames are mixed as 1048576, 1048576 and
        // 402848.
        const auto frames = static_cast<uint32_t>(std::min(outputFrames, kMaxBlockFrames));
        MixBlock(frames);
        outputFrames -= frames;
    }
    RecycleEndedChannels();
}

uint64_t ClockFrames() { return Engine().clockFrames; }

void SetOutputCapture(bool enabled) { Engine().captureOutput = enabled; }

void SetSampleMixing(bool enabled) { Engine().mixSamples = enabled; }

std::vector<float> TakeOutput() { return std::exchange(Engine().output, {}); }

void SetStemCapture(int count, std::function<int(int soundId)> stemOf) {
    EngineState& e = Engine();
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    // Stem frames not yet taken are dropped.
    e.stems.assign(static_cast<size_t>(std::max(count, 0)), {});
    e.stemOf = count > 0 ? std::move(stemOf) : nullptr;
}

std::vector<std::vector<float>> TakeStemOutput() {
    EngineState& e = Engine();
    std::vector<std::vector<float>> taken(e.stems.size());
    // Each buffer is emptied on its own, so the number of stems stays and capture goes on.
    for (size_t i = 0; i < e.stems.size(); ++i) taken[i] = std::exchange(e.stems[i], {});
    return taken;
}

}  // namespace simaudio
