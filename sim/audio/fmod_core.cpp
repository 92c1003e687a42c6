// The audio library seam, served by the software engine.
//
// Each call journals itself, gives an injected fault the first word, then
// checks its handle and arguments and acts. A call that fails changes nothing.
#include "platform/fmod_core.h"

#include <cmath>
#include <string>

#include "audio/call_record.h"
#include "audio/engine_state.h"
#include "audio/mode.h"
#include "audio/sound_loader.h"
#include "audio/system_update.h"

using simaudio::CallRecord;
using simaudio::ChannelRecord;
using simaudio::Fault;
using simaudio::FaultAction;
using simaudio::JournalArg;
using simaudio::ObjectKind;
using simaudio::SoundRecord;
using simaudio::SystemRecord;

namespace {

// The highest count init() accepts: 1 and 4095 pass, 0 and 4096 are refused.
constexpr int kMaxChannelsLimit = 4095;

bool Finite(float value) { return std::isfinite(value); }

// What a call on a channel handle that is not live answers: the library tells
// a channel whose slot went to a newer channel from one that just ended.
FMOD_RESULT DeadChannelAnswer(const void* handle) {
    // The id test comes first, so the slot table is asked only about handles the engine issued.
    // Null (id 0) and foreign pointers (id -1) fall through to the plain invalid-handle answer.
    if (simaudio::IssuedId(handle) > 0 &&
        simaudio::Engine().channelSlots.HandedOn(reinterpret_cast<uintptr_t>(handle))) {
        return FMOD_ERR_CHANNEL_STOLEN;
    }
    return FMOD_ERR_INVALID_HANDLE;
}

bool Is3D(const ChannelRecord& channel) { return (channel.state.mode & FMOD_3D) != 0; }

// Null counts as finite: to the setters a null vector means "leave this one as it is", which is no
// error.
bool Finite(const FMOD_VECTOR* v) { return v == nullptr || (Finite(v->x) && Finite(v->y) && Finite(v->z)); }

// Journal values, kept as passed and formatted when the journal is read.
JournalArg FormatFloat(float value) { return JournalArg::Float(value); }
JournalArg FormatVector(const FMOD_VECTOR* value) { return JournalArg::Vector(value); }
JournalArg FormatBool(bool value) { return JournalArg::Bool(value); }
JournalArg FormatHex(unsigned int value) { return JournalArg::Hex(value); }
JournalArg FormatInt(long long value) { return JournalArg::Int(value); }
// Records only whether a pointer was given, so entries do not change with the addresses of a run.
JournalArg FormatPointer(const void* pointer) { return pointer == nullptr ? "null" : "set"; }
// The id is looked up at the time of the call, not when the journal is read, so a later release or
// reset cannot change what the entry names.
JournalArg FormatObject(const void* object) { return FormatInt(simaudio::IssuedId(object)); }

}  // namespace

FMOD_RESULT FMOD_System_Create(FMOD::System** system, unsigned int headerVersion) {
    CallRecord call("FMOD_System_Create", ObjectKind::None, nullptr);
    call.Arg("headerVersion", FormatHex(headerVersion));
    // Nulled before the first return, so a caller never keeps an old pointer after a refused or
    // faulted call. createSound and playSound do the same with their outputs.
    if (system != nullptr) *system = nullptr;
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    if (system == nullptr) return call.Finish(FMOD_ERR_INVALID_PARAM);
    if (headerVersion != FMOD_VERSION) return call.Finish(FMOD_ERR_HEADER_MISMATCH);
    SystemRecord* record = simaudio::AddSystem();
    if (record == nullptr) return call.Finish(FMOD_ERR_MEMORY);
    *system = reinterpret_cast<FMOD::System*>(record->handle);
    call.Output("system", FormatInt(record->state.id));
    return call.Finish(FMOD_OK);
}

namespace FMOD {

// Flags and driver data are journaled and otherwise ignored. A second init() is refused until
// close() has taken the system back, and that check comes before the range check, so a bad count
// on an initialised system still answers FMOD_ERR_INITIALIZED.
FMOD_RESULT System::init(int maxChannels, FMOD_INITFLAGS flags, void* extraDriverData) {
    CallRecord call("System::init", ObjectKind::System, this);
    call.Arg("maxChannels", FormatInt(maxChannels))
        .Arg("flags", FormatHex(flags))
        .Arg("extraDriverData", FormatPointer(extraDriverData));
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    SystemRecord* system = simaudio::LiveSystem(this);
    if (system == nullptr) return call.Finish(FMOD_ERR_INVALID_HANDLE);
    if (system->state.initialised) return call.Finish(FMOD_ERR_INITIALIZED);
    if (maxChannels < 1 || maxChannels > kMaxChannelsLimit) return call.Finish(FMOD_ERR_INVALID_PARAM);
    system->state.initialised = true;
    system->state.maxChannels = maxChannels;
    return call.Finish(FMOD_OK);
}

FMOD_RESULT System::createSound(const char* nameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound) {
    CallRecord call("System::createSound", ObjectKind::System, this);
    call.TextArg("name", nameOrData).Arg("mode", FormatHex(mode)).Arg("exinfo", FormatPointer(exinfo));
    if (sound != nullptr) *sound = nullptr;
    // The path goes along so that a fault limited by pathContains can be matched. This comes
    // before the null check, so a null name reaches the matching as well.
    if (const Fault* fault = call.CheckFault(nameOrData)) return call.Inject(*fault);
    SystemRecord* system = simaudio::LiveSystem(this);
    if (system == nullptr) return call.Finish(FMOD_ERR_INVALID_HANDLE);
    if (nameOrData == nullptr || sound == nullptr) return call.Finish(FMOD_ERR_INVALID_PARAM);
    if (!system->state.initialised) return call.Finish(FMOD_ERR_UNINITIALIZED);
    // The extra information block is never filled by the plugin; we cannot read one.
    if (exinfo != nullptr) return call.Finish(FMOD_ERR_UNSUPPORTED);

    // Loading comes before AddSound(), so a file that cannot be read or decoded takes no slot and
    // uses up no sound id.
    simaudio::LoadedSound loaded = simaudio::LoadSoundFile(nameOrData);
    if (loaded.result != FMOD_OK) return call.Finish(loaded.result);
    simaudio::Engine().nonFiniteSamplesDropped += loaded.data->nonFiniteSamples;
    const int systemId = system->state.id;
    SoundRecord* record = simaudio::AddSound(systemId);
    if (record == nullptr) return call.Finish(FMOD_ERR_MEMORY);
    record->state.path = nameOrData;
    record->state.mode = simaudio::CreationMode(mode);
    // Channels copy this count when they are played, so it holds for each one until
    // Sound::setLoopCount() changes it for later plays or Channel::setLoopCount() for a single
    // channel.
    record->state.loopCount = -1;
    record->state.channels = loaded.data->channels;
    record->state.sampleRate = loaded.data->sampleRate;
    record->state.frames = loaded.data->frames;
    // Has to come after the format fields are read above, since the move leaves loaded.data null.
    record->data = std::move(loaded.data);
    *sound = reinterpret_cast<Sound*>(record->handle);
    call.Output("sound", FormatInt(record->state.id));
    return call.Finish(FMOD_OK);
}

FMOD_RESULT System::playSound(Sound* sound, ChannelGroup* channelGroup, bool paused, Channel** channel) {
    CallRecord call("System::playSound", ObjectKind::System, this);
    call.Arg("sound", FormatObject(sound))
        .Arg("channelGroup", FormatPointer(channelGroup))
        .Arg("paused", FormatBool(paused));
    if (channel != nullptr) *channel = nullptr;
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    SystemRecord* system = simaudio::LiveSystem(this);
    if (system == nullptr) return call.Finish(FMOD_ERR_INVALID_HANDLE);
    if (!system->state.initialised) return call.Finish(FMOD_ERR_UNINITIALIZED);
    if (sound == nullptr || channel == nullptr) return call.Finish(FMOD_ERR_INVALID_PARAM);
    SoundRecord* source = simaudio::LiveSound(sound);
    if (source == nullptr) return call.Finish(FMOD_ERR_INVALID_HANDLE);
    // A live sound can still be the wrong one: it plays only on the system that created it, and
    // another system's sound is a parameter error, not a handle error.
    if (source->state.systemId != system->state.id) return call.Finish(FMOD_ERR_INVALID_PARAM);
    // Channel groups are not modelled; the plugin plays on the master group only.
    if (channelGroup != nullptr) return call.Finish(FMOD_ERR_UNSUPPORTED);
    // A full system refuses the new sound and does not take a channel from an older one. Paused
    // channels are live and count: with maxChannels 2 and two paused channels, a third play
    // answers FMOD_ERR_CHANNEL_ALLOC.
    if (simaudio::CountLiveChannels(system->state.id) >= system->state.maxChannels) {
        return call.Finish(FMOD_ERR_CHANNEL_ALLOC);
    }

    // The channel gets its own copy of the sound's mode and loop count, so a later
    // Sound::setMode() or Sound::setLoopCount() reaches only channels played after it.
    const int soundId = source->state.id;
    const FMOD_MODE soundMode = source->state.mode;
    const int soundLoopCount = source->state.loopCount;
    // Copying the shared pointer makes the voice an owner of the samples, so they stay in memory
    // as long as a voice still holds them, even after the sound's own record has dropped them.
    auto data = source->data;
    ChannelRecord* record = simaudio::AddChannel(system->state.id);
    // This limit is the engine's own: the channel slots are shared by all systems, so they can run
    // out while this system is still below its maxChannels.
    if (record == nullptr) return call.Finish(FMOD_ERR_CHANNEL_ALLOC);
    record->state.soundId = soundId;
    record->state.mode = soundMode;
    record->state.loopCount = soundLoopCount;
    // Set before the caller gets the handle and before the clock can move, so a channel started
    // paused can be given its volume and position before any frame of it is mixed.
    record->state.paused = paused;
    record->voice.data = std::move(data);
    *channel = reinterpret_cast<Channel*>(record->handle);
    call.Output("channel", FormatInt(record->state.id));
    return call.Finish(FMOD_OK);
}

FMOD_RESULT System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                            const FMOD_VECTOR* forward, const FMOD_VECTOR* up) {
    CallRecord call("System::set3DListenerAttributes", ObjectKind::System, this);
    call.Arg("listener", FormatInt(listener))
        .Arg("pos", FormatVector(pos))
        .Arg("vel", FormatVector(vel))
        .Arg("forward", FormatVector(forward))
        .Arg("up", FormatVector(up));
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    SystemRecord* system = simaudio::LiveSystem(this);
    if (system == nullptr) return call.Finish(FMOD_ERR_INVALID_HANDLE);
    // One listener is modelled, so index 0 is the only one accepted.
    if (listener != 0) return call.Finish(FMOD_ERR_INVALID_PARAM);
    // All four vectors are checked before the first is stored: a NaN in up must not leave a new
    // pos beside an old forward.
    if (!Finite(pos) || !Finite(vel) || !Finite(forward) || !Finite(up)) return call.Finish(FMOD_ERR_INVALID_FLOAT);
    // This is the listener as last set. The one the mix hears is a separate copy, heardListener,
    // which changes at the next update().
    simaudio::ListenerState& state = system->listener;
    if (pos) state.pos = *pos;
    if (vel) state.vel = *vel;
    if (forward) state.forward = *forward;
    if (up) state.up = *up;
    // Set even when all four vectors were null: it tells that a call succeeded, not that a value
    // changed.
    state.everSet = true;
    return call.Finish(FMOD_OK);
}

FMOD_RESULT System::update() {
    CallRecord call("System::update", ObjectKind::System, this);
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    SystemRecord* system = simaudio::LiveSystem(this);
    if (system == nullptr) return call.Finish(FMOD_ERR_INVALID_HANDLE);
    if (!system->state.initialised) return call.Finish(FMOD_ERR_UNINITIALIZED);
    // Mixing runs on the engine's clock; update only moves the 3D picture on.
    simaudio::LatchPlacements(*system);
    // Faulted and refused calls return before this point, so the counter holds successful updates
    // only.
    ++system->state.updates;
    return call.Finish(FMOD_OK);
}

// Closing a system that was never initialised also succeeds. Its channels stop without a ramp,
// since their fading voices are dropped with them.
FMOD_RESULT System::close() {
    CallRecord call("System::close", ObjectKind::System, this);
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    SystemRecord* system = simaudio::LiveSystem(this);
    if (system == nullptr) return call.Finish(FMOD_ERR_INVALID_HANDLE);
    // Back to the state before init; the sounds stay until released.
    simaudio::StopSystemChannels(system->state.id);
    // From here createSound, playSound and update answer FMOD_ERR_UNINITIALIZED, while the handle
    // stays live and init() may be called again, with another channel count if wanted.
    system->state.initialised = false;
    return call.Finish(FMOD_OK);
}

// Takes the system down from the inside out: channels, then sounds, then the system's own slot.
// The record itself stays in the table, marked as released, so InspectSystem() can still report on
// it.
FMOD_RESULT System::release() {
    CallRecord call("System::release", ObjectKind::System, this);
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    SystemRecord* system = simaudio::LiveSystem(this);
    if (system == nullptr) return call.Finish(FMOD_ERR_INVALID_HANDLE);
    const int systemId = system->state.id;
    // Done for the system as a whole, not left to the release of each sound, because this also
    // drops the voices still ramping out.
    simaudio::StopSystemChannels(systemId);
    simaudio::EngineState& e = simaudio::Engine();
    for (SoundRecord& sound : e.sounds) {
        // ReleaseSound() takes a live sound, so those the caller released earlier are passed over,
        // as are the sounds of other systems.
        if (sound.state.systemId == systemId && !sound.state.released) simaudio::ReleaseSound(sound);
    }
    system->state.initialised = false;
    system->state.released = true;
    // Giving up the slot is what turns the handle stale; later calls on it answer
    // FMOD_ERR_INVALID_HANDLE.
    e.systemSlots.Release(system->handle);
    return call.Finish(FMOD_OK);
}

FMOD_RESULT Sound::setMode(FMOD_MODE mode) {
    CallRecord call("Sound::setMode", ObjectKind::Sound, this);
    call.Arg("mode", FormatHex(mode));
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    SoundRecord* sound = simaudio::LiveSound(this);
    if (sound == nullptr) return call.Finish(FMOD_ERR_INVALID_HANDLE);
    // Worked out from the old mode and the argument together, not stored as passed, because the
    // state keeps a normalised mode with exactly one loop bit and one of 2D or 3D. Channels
    // already playing keep the mode they copied.
    sound->state.mode = simaudio::ChangedMode(sound->state.mode, mode);
    return call.Finish(FMOD_OK);
}

FMOD_RESULT Sound::setLoopCount(int loopCount) {
    CallRecord call("Sound::setLoopCount", ObjectKind::Sound, this);
    call.Arg("loopCount", FormatInt(loopCount));
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    SoundRecord* sound = simaudio::LiveSound(this);
    if (sound == nullptr) return call.Finish(FMOD_ERR_INVALID_HANDLE);
    // -1 is the lowest count allowed, and 0 is accepted; the same range holds for a single channel
    // in Channel::setLoopCount().
    if (loopCount < -1) return call.Finish(FMOD_ERR_INVALID_PARAM);
    sound->state.loopCount = loopCount;
    return call.Finish(FMOD_OK);
}

FMOD_RESULT Sound::release() {
    CallRecord call("Sound::release", ObjectKind::Sound, this);
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    SoundRecord* sound = simaudio::LiveSound(this);
    if (sound == nullptr) return call.Finish(FMOD_ERR_INVALID_HANDLE);
    // Channels still playing this sound stop with it, so their handles go stale as well. The
    // sound's record stays and InspectSound() goes on answering.
    simaudio::ReleaseSound(*sound);
    return call.Finish(FMOD_OK);
}

FMOD_RESULT ChannelControl::setMode(FMOD_MODE mode) {
    CallRecord call("ChannelControl::setMode", ObjectKind::Channel, this);
    call.Arg("mode", FormatHex(mode));
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    ChannelRecord* channel = simaudio::LiveChannel(this);
    if (channel == nullptr) return call.Finish(DeadChannelAnswer(this));
    // This can move a channel between 2D and 3D while it lives. Once it is 2D, set3DAttributes()
    // and set3DMinMaxDistance() answer FMOD_ERR_NEEDS3D.
    channel->state.mode = simaudio::ChangedMode(channel->state.mode, mode);
    return call.Finish(FMOD_OK);
}

FMOD_RESULT ChannelControl::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel) {
    CallRecord call("ChannelControl::set3DAttributes", ObjectKind::Channel, this);
    call.Arg("pos", FormatVector(pos)).Arg("vel", FormatVector(vel));
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    ChannelRecord* channel = simaudio::LiveChannel(this);
    if (channel == nullptr) return call.Finish(DeadChannelAnswer(this));
    // The mode is tested before the values, so a NaN position on a 2D channel answers
    // FMOD_ERR_NEEDS3D, not FMOD_ERR_INVALID_FLOAT.
    if (!Is3D(*channel)) return call.Finish(FMOD_ERR_NEEDS3D);
    if (!Finite(pos) || !Finite(vel)) return call.Finish(FMOD_ERR_INVALID_FLOAT);
    // Only the channel's settings change here; the mixer goes on with the placement latched by the
    // last update(). A null vector keeps the value set before.
    if (pos) channel->state.pos = *pos;
    if (vel) channel->state.vel = *vel;
    return call.Finish(FMOD_OK);
}

FMOD_RESULT ChannelControl::set3DMinMaxDistance(float minDistance, float maxDistance) {
    CallRecord call("ChannelControl::set3DMinMaxDistance", ObjectKind::Channel, this);
    call.Arg("minDistance", FormatFloat(minDistance)).Arg("maxDistance", FormatFloat(maxDistance));
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    ChannelRecord* channel = simaudio::LiveChannel(this);
    if (channel == nullptr) return call.Finish(DeadChannelAnswer(this));
    if (!Is3D(*channel)) return call.Finish(FMOD_ERR_NEEDS3D);
    // Has to come before the range test: every comparison with NaN is false, so a NaN distance
    // would pass the line below.
    if (!Finite(minDistance) || !Finite(maxDistance)) return call.Finish(FMOD_ERR_INVALID_FLOAT);
    // Equal distances are allowed: 5 and 5 pass, 5 and 4 are refused, and so is -1 as the minimum.
    if (minDistance < 0.0f || maxDistance < minDistance) return call.Finish(FMOD_ERR_INVALID_PARAM);
    channel->state.minDistance = minDistance;
    channel->state.maxDistance = maxDistance;
    return call.Finish(FMOD_OK);
}

FMOD_RESULT ChannelControl::setVolume(float volume) {
    CallRecord call("ChannelControl::setVolume", ObjectKind::Channel, this);
    call.Arg("volume", FormatFloat(volume));
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    ChannelRecord* channel = simaudio::LiveChannel(this);
    if (channel == nullptr) return call.Finish(DeadChannelAnswer(this));
    // A NaN or infinite volume would poison the whole mix.
    if (!Finite(volume)) return call.Finish(FMOD_ERR_INVALID_FLOAT);
    // Stored as given, with no clamping: 1.5 or a negative value is accepted and getVolume() hands
    // it back unchanged.
    channel->state.volume = volume;
    return call.Finish(FMOD_OK);
}

FMOD_RESULT ChannelControl::getVolume(float* volume) {
    CallRecord call("ChannelControl::getVolume", ObjectKind::Channel, this);
    // ReportVolume is answered here because it has to write the output; other actions go through
    // Inject(). The channel is not looked up on this path, so even a stale handle gets the fault's
    // volume with FMOD_OK.
    if (const Fault* fault = call.CheckFault()) {
        if (fault->action != FaultAction::ReportVolume) return call.Inject(*fault);
        if (volume == nullptr) return call.FinishInjected(FMOD_ERR_INVALID_PARAM);
        *volume = fault->volume;
        call.Output("volume", FormatFloat(fault->volume));
        return call.FinishInjected(FMOD_OK);
    }
    ChannelRecord* channel = simaudio::LiveChannel(this);
    if (channel == nullptr) return call.Finish(DeadChannelAnswer(this));
    if (volume == nullptr) return call.Finish(FMOD_ERR_INVALID_PARAM);
    *volume = channel->state.volume;
    call.Output("volume", FormatFloat(channel->state.volume));
    return call.Finish(FMOD_OK);
}

FMOD_RESULT ChannelControl::setPitch(float pitch) {
    CallRecord call("ChannelControl::setPitch", ObjectKind::Channel, this);
    call.Arg("pitch", FormatFloat(pitch));
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    ChannelRecord* channel = simaudio::LiveChannel(this);
    if (channel == nullptr) return call.Finish(DeadChannelAnswer(this));
    if (!Finite(pitch)) return call.Finish(FMOD_ERR_INVALID_FLOAT);
    // Zero passes and only values below it are refused. The finite test above has already caught
    // NaN, which this comparison would let through.
    if (pitch < 0.0f) return call.Finish(FMOD_ERR_INVALID_PARAM);
    channel->state.pitch = pitch;
    return call.Finish(FMOD_OK);
}

FMOD_RESULT ChannelControl::setPaused(bool paused) {
    CallRecord call("ChannelControl::setPaused", ObjectKind::Channel, this);
    call.Arg("paused", FormatBool(paused));
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    ChannelRecord* channel = simaudio::LiveChannel(this);
    if (channel == nullptr) return call.Finish(DeadChannelAnswer(this));
    // A paused channel stays live: isPlaying() still answers true for it and it still takes up one
    // of the system's maxChannels.
    channel->state.paused = paused;
    return call.Finish(FMOD_OK);
}

FMOD_RESULT ChannelControl::isPlaying(bool* isPlaying) {
    CallRecord call("ChannelControl::isPlaying", ObjectKind::Channel, this);
    if (const Fault* fault = call.CheckFault()) {
        // ReportNotPlaying makes the answer differ from the state: the caller reads false with
        // FMOD_OK while the channel, if live, plays on. Any other action is left to Inject().
        if (fault->action != FaultAction::ReportNotPlaying) return call.Inject(*fault);
        if (isPlaying == nullptr) return call.FinishInjected(FMOD_ERR_INVALID_PARAM);
        *isPlaying = false;
        call.Output("isPlaying", FormatBool(false));
        return call.FinishInjected(FMOD_OK);
    }
    ChannelRecord* channel = simaudio::LiveChannel(this);
    // An ended channel is told by the error code, not by false: *isPlaying is not written on this
    // path, so a caller has to look at the result before the value.
    if (channel == nullptr) return call.Finish(DeadChannelAnswer(this));
    if (isPlaying == nullptr) return call.Finish(FMOD_ERR_INVALID_PARAM);
    *isPlaying = true;
    call.Output("isPlaying", FormatBool(true));
    return call.Finish(FMOD_OK);
}

FMOD_RESULT ChannelControl::stop() {
    CallRecord call("ChannelControl::stop", ObjectKind::Channel, this);
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    ChannelRecord* channel = simaudio::LiveChannel(this);
    if (channel == nullptr) return call.Finish(DeadChannelAnswer(this));
    // The first flag marks the channel as stopped, not played to its end; the second lets its
    // voice ramp out, which avoids a click. The handle is stale at once, so a second stop()
    // already gets the dead-channel answer.
    simaudio::EndChannel(*channel, true, true);
    return call.Finish(FMOD_OK);
}

FMOD_RESULT Channel::setLoopCount(int loopCount) {
    // Journaled under Channel, unlike the ChannelControl methods above, so a fault has to be
    // injected as "Channel::setLoopCount" to match.
    CallRecord call("Channel::setLoopCount", ObjectKind::Channel, this);
    call.Arg("loopCount", FormatInt(loopCount));
    if (const Fault* fault = call.CheckFault()) return call.Inject(*fault);
    ChannelRecord* channel = simaudio::LiveChannel(this);
    if (channel == nullptr) return call.Finish(DeadChannelAnswer(this));
    if (loopCount < -1) return call.Finish(FMOD_ERR_INVALID_PARAM);
    // Replaces the count copied from the sound at playSound, for this channel alone.
    channel->state.loopCount = loopCount;
    return call.Finish(FMOD_OK);
}

}  // namespace FMOD
