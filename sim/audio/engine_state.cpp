/*
 * Owns the engine's shared state and the life cycle of its systems, sounds and channels. Adding an
 * object acquires a slot for a new id and then creates the record; a handle is later resolved
 * through its slot to that id and from there to the record. Ending a channel frees its slot at
 * once, may leave a fading voice behind, and queues the record for removal if recycling is on.
 * Releasing a sound or stopping a system ends the affected channels through that same path.
 */
#include "audio/engine_state.h"

#include <algorithm>

namespace simaudio {

EngineState& Engine() {
    static EngineState state;
    return state;
}

namespace {

uintptr_t Value(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

}  // namespace

SystemRecord* LiveSystem(const void* handle) {
    EngineState& e = Engine();
    const int id = e.systemSlots.Lookup(Value(handle));
    return id > 0 ? &e.systems[static_cast<size_t>(id - 1)] : nullptr;
}

SoundRecord* LiveSound(const void* handle) {
    EngineState& e = Engine();
    const int id = e.soundSlots.Lookup(Value(handle));
    return id > 0 ? &e.sounds[static_cast<size_t>(id - 1)] : nullptr;
}

ChannelRecord* LiveChannel(const void* handle) {
    EngineState& e = Engine();
    const int id = e.channelSlots.Lookup(Value(handle));
    return id > 0 ? &ChannelById(id) : nullptr;
}

int IssuedId(const void* handle) {
    if (handle == nullptr) return 0;
    const EngineState& e = Engine();
    const DecodedHandle decoded = DecodeHandle(Value(handle));
    // The kind encoded in the handle picks the slot table, not the pointer type the caller had.
    switch (decoded.kind) {
        case ObjectKind::System: return e.systemSlots.IssuedId(decoded);
        case ObjectKind::Sound: return e.soundSlots.IssuedId(decoded);
        case ObjectKind::Channel: return e.channelSlots.IssuedId(decoded);
        case ObjectKind::None: break;
    }
    return -1;
}

// Throws std::out_of_range for an id without a record. Ids from liveChannels are present, since
// only ended channels are queued for erasing.
ChannelRecord& ChannelById(int id) { return Engine().channels.at(id); }

void RecycleEndedChannels() {
    EngineState& e = Engine();
    for (const int id : e.endedChannels) e.channels.erase(id);
    e.endedChannels.clear();
}

SystemRecord* AddSystem() {
    EngineState& e = Engine();
    // The id is the table size plus one, so the record of id 4 lands at index 3. This holds only
    // while records are never removed singly; a released system or sound must keep its place.
    const int id = static_cast<int>(e.systems.size()) + 1;
    const uintptr_t handle = e.systemSlots.Acquire(id);
    if (handle == 0) return nullptr;
    SystemRecord& record = e.systems.emplace_back();
    record.state.id = id;
    record.handle = handle;
    return &record;
}

SoundRecord* AddSound(int systemId) {
    EngineState& e = Engine();
    const int id = static_cast<int>(e.sounds.size()) + 1;
    const uintptr_t handle = e.soundSlots.Acquire(id);
    if (handle == 0) return nullptr;
    SoundRecord& record = e.sounds.emplace_back();
    record.state.id = id;
    record.state.systemId = systemId;
    record.handle = handle;
    return &record;
}

ChannelRecord* AddChannel(int systemId) {
    EngineState& e = Engine();
    RecycleEndedChannels();
    // Channel ids come from a counter because recycling shrinks the table, and its size could
    // repeat an id. The counter moves on only after a slot was acquired, so a failed attempt uses
    // up no id.
    const int id = e.nextChannelId;
    const uintptr_t handle = e.channelSlots.Acquire(id);
    if (handle == 0) return nullptr;
    ++e.nextChannelId;
    ChannelRecord& record = e.channels[id];
    record.state.id = id;
    record.state.systemId = systemId;
    record.state.playing = true;
    record.handle = handle;
    e.liveChannels.push_back(id);  // ids only grow: the list stays ascending
    return &record;
}

void EndChannel(ChannelRecord& channel, bool stopped, bool fadeOut) {
    EngineState& e = Engine();
    // A second call for the same channel must stop here, or its slot would be released twice and
    // its id queued twice.
    if (!channel.state.playing) return;
    channel.state.playing = false;
    channel.state.ended = !stopped;
    channel.state.stopped = stopped;
    e.channelSlots.Release(channel.handle);
    const auto it = std::find(e.liveChannels.begin(), e.liveChannels.end(), channel.state.id);
    if (it != e.liveChannels.end()) e.liveChannels.erase(it);

    // Only a channel that has been heard ramps out; a paused one just goes.
    if (fadeOut && channel.voice.started && !channel.state.paused &&
        (channel.voice.gainLeft != 0.0f || channel.voice.gainRight != 0.0f)) {
        FadingVoice fading;
        fading.systemId = channel.state.systemId;
        fading.soundId = channel.state.soundId;
        fading.voice = channel.voice;
        fading.play.step = PlaybackStep(channel.voice.data ? channel.voice.data->sampleRate : 0, channel.state.pitch);
        fading.play.loop = (channel.state.mode & FMOD_LOOP_NORMAL) != 0;
        fading.play.loopCount = channel.state.loopCount;
        // The step per frame takes each side from its present gain to zero in kStopRampFrames
        // frames: a gain of 0.5 changes by -0.5 / kStopRampFrames each frame.
        fading.play.deltaLeft = -channel.voice.gainLeft / static_cast<float>(kStopRampFrames);
        fading.play.deltaRight = -channel.voice.gainRight / static_cast<float>(kStopRampFrames);
        fading.framesLeft = kStopRampFrames;
        e.fading.push_back(std::move(fading));
    }
    // This comes after the fading voice has copied channel.voice, which needs the data to play the
    // ramp.
    channel.voice.data.reset();
    // The record is only queued, not erased, so the caller's reference stays valid until the next
    // recycling.
    if (e.recycleChannels) e.endedChannels.push_back(channel.state.id);
}

void ReleaseSound(SoundRecord& sound) {
    EngineState& e = Engine();
    // EndChannel() erases from liveChannels, so the loop runs over a copy; walking the list itself
    // would use invalidated iterators.
    const std::vector<int> live = e.liveChannels;
    for (const int id : live) {
        ChannelRecord& channel = ChannelById(id);
        if (channel.state.soundId == sound.state.id) EndChannel(channel, true, true);
    }
    sound.state.released = true;
    sound.data.reset();
    e.soundSlots.Release(sound.handle);
}

void StopSystemChannels(int systemId) {
    EngineState& e = Engine();
    const std::vector<int> live = e.liveChannels;
    for (const int id : live) {
        ChannelRecord& channel = ChannelById(id);
        if (channel.state.systemId == systemId) EndChannel(channel, true, false);
    }
    // The channels above end without a ramp, and ramps left by earlier stops are removed too, so
    // no voice of this system remains to be mixed.
    std::erase_if(e.fading, [systemId](const FadingVoice& f) { return f.systemId == systemId; });
}

int CountLiveChannels(int systemId) {
    const EngineState& e = Engine();
    int count = 0;
    // Paused channels count as well, as they stay in the live list until they end.
    for (const int id : e.liveChannels) {
        if (ChannelById(id).state.systemId == systemId) ++count;
    }
    return count;
}

}  // namespace simaudio
