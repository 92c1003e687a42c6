// Matching of injected faults against the calls into the engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "audio/engine.h"

namespace simaudio {

// A call of the seam that faults can be injected into, under its journal
// name: the kind of object it is made on, and whether it hands back a new
// object (its output pointer is nulled before a fault answers, so a fault
// answering FMOD_OK leaves a null object behind).
struct FaultableCall {
    std::string_view name;
    ObjectKind on;
    bool objectOutput;
};
const std::vector<FaultableCall>& FaultableCalls();
const FaultableCall* FindFaultableCall(std::string_view call);  // null if the engine has no such call

// The fault that fires for this call, if any: every injected fault whose call
// name, object and path match counts the call; the first, in injection order,
// whose rule (always, n-th, from the n-th) holds for its count is returned.
// `path` is the createSound path (null for other calls).
const Fault* MatchFault(std::string_view call, int objectId, const char* path);

}  // namespace simaudio
