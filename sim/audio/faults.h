// Matching of injected faults against the calls into the engine.
#pragma once

#include <string>
#include <string_view>

#include "audio/engine.h"

namespace simaudio {

// The fault that fires for this call, if any: every injected fault whose call
// name, object and path match counts the call; the first, in injection order,
// whose rule (always, n-th, from the n-th) holds for its count is returned.
// `path` is the createSound path (null for other calls).
const Fault* MatchFault(std::string_view call, int objectId, const char* path);

}  // namespace simaudio
