#include "audio/faults.h"

#include <string_view>

#include "audio/engine_state.h"

namespace simaudio {

namespace {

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
        case FaultWhen::FromNth: return count >= fault.n;
    }
    return false;
}

}  // namespace

const Fault* MatchFault(std::string_view call, int objectId, const char* path) {
    const Fault* fired = nullptr;
    for (FaultEntry& entry : Engine().faults) {
        if (!Matches(entry.fault, call, objectId, path)) continue;
        ++entry.matches;
        if (fired == nullptr && Fires(entry.fault, entry.matches)) fired = &entry.fault;
    }
    return fired;
}

}  // namespace simaudio
