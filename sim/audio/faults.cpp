/*
 * Decides whether an injected fault answers an engine call, and lists the calls that can carry
 * one. MatchFault walks the fault list held in Engine(), filters each entry by call name, object
 * and path, and advances that entry's own counter, so the answer depends on the calls made before.
 * The table of faultable calls is constant and is searched by name.
 */
#include "audio/faults.h"

#include <string_view>

#include "audio/engine_state.h"

namespace simaudio {

namespace {

// An objectId of 0 in the fault accepts any object and an empty pathContains any path. A fault
// that asks for a path part cannot match a call made without a path.
bool Matches(const Fault& fault, std::string_view call, int objectId, const char* path) {
    if (fault.call != call) return false;
    if (fault.objectId != 0 && fault.objectId != objectId) return false;
    if (!fault.pathContains.empty()) {
        if (path == nullptr) return false;
        if (std::string_view(path).find(fault.pathContains) == std::string_view::npos) return false;
    }
    return true;
}

bool Fires(const Fault& fault, int count) {
    switch (fault.when) {
        case FaultWhen::Always: return true;
        case FaultWhen::Nth: return count == fault.n;
        // With n = 3 and count = 2 this fires on matches 3 and 4: 4 - 3 = 1 is below 2, 5 - 3 = 2
        // is not. A count of 0 or less sets no end.
        case FaultWhen::FromNth: return count >= fault.n && (fault.count <= 0 || count - fault.n < fault.count);
    }
    return false;
}

}  // namespace

const std::vector<FaultableCall>& FaultableCalls() {
    static const std::vector<FaultableCall> calls = {
        {"FMOD_System_Create", ObjectKind::None, true},
        {"System::init", ObjectKind::System, false},
        {"System::createSound", ObjectKind::System, true},
        {"System::playSound", ObjectKind::System, true},
        {"System::set3DListenerAttributes", ObjectKind::System, false},
        {"System::update", ObjectKind::System, false},
        {"System::close", ObjectKind::System, false},
        {"System::release", ObjectKind::System, false},
        {"Sound::setMode", ObjectKind::Sound, false},
        {"Sound::setLoopCount", ObjectKind::Sound, false},
        {"Sound::release", ObjectKind::Sound, false},
        {"ChannelControl::setMode", ObjectKind::Channel, false},
        {"ChannelControl::set3DAttributes", ObjectKind::Channel, false},
        {"ChannelControl::set3DMinMaxDistance", ObjectKind::Channel, false},
        {"ChannelControl::setVolume", ObjectKind::Channel, false},
        {"ChannelControl::getVolume", ObjectKind::Channel, false},
        {"ChannelControl::setPitch", ObjectKind::Channel, false},
        {"ChannelControl::setPaused", ObjectKind::Channel, false},
        {"ChannelControl::isPlaying", ObjectKind::Channel, false},
        {"ChannelControl::stop", ObjectKind::Channel, false},
        {"Channel::setLoopCount", ObjectKind::Channel, false},
    };
    return calls;
}

const FaultableCall* FindFaultableCall(std::string_view call) {
    for (const FaultableCall& c : FaultableCalls()) {
        if (c.name == call) return &c;
    }
    return nullptr;
}

const Fault* MatchFault(std::string_view call, int objectId, const char* path) {
    const Fault* fired = nullptr;
    for (FaultEntry& entry : Engine().faults) {
        if (!Matches(entry.fault, call, objectId, path)) continue;
        // Counted even after an earlier entry has fired, so the loop must run to its end; stopping
        // at the first hit would make a later Nth fault lose matches.
        ++entry.matches;
        if (fired == nullptr && Fires(entry.fault, entry.matches)) fired = &entry.fault;
    }
    // Points into the engine's fault list, so it is good only until that vector changes.
    return fired;
}

}  // namespace simaudio
