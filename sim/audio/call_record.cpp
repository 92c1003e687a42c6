#include "audio/call_record.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "audio/engine_state.h"
#include "audio/faults.h"

namespace simaudio {

std::string FormatFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string FormatVector(const FMOD_VECTOR* value) {
    if (value == nullptr) return "null";
    return FormatFloat(value->x) + "," + FormatFloat(value->y) + "," + FormatFloat(value->z);
}

std::string FormatBool(bool value) { return value ? "true" : "false"; }

std::string FormatHex(unsigned int value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string FormatInt(long long value) { return std::to_string(value); }

CallRecord::CallRecord(const char* call, ObjectKind kind, const void* object) {
    entry_.call = call;
    entry_.kind = kind;
    entry_.objectId = kind == ObjectKind::None ? 0 : IssuedId(object);
}

CallRecord& CallRecord::Arg(const char* name, std::string value) {
    entry_.args.push_back({name, std::move(value)});
    return *this;
}

CallRecord& CallRecord::Output(const char* name, std::string value) {
    entry_.outputs.push_back({name, std::move(value)});
    return *this;
}

const Fault* CallRecord::CheckFault(const char* path) {
    if (Engine().faults.empty()) return nullptr;
    return MatchFault(entry_.call, entry_.objectId, path);
}

FMOD_RESULT CallRecord::Inject(const Fault& fault) {
    entry_.injected = true;
    entry_.outputs.clear();
    if (fault.action == FaultAction::Throw) {
        entry_.threw = true;
        entry_.result = FMOD_ERR_INTERNAL;
        Store();
        throw std::runtime_error("injected fault in " + entry_.call);
    }
    entry_.result = fault.result;
    Store();
    return fault.result;
}

FMOD_RESULT CallRecord::FinishInjected(FMOD_RESULT result) {
    entry_.injected = true;
    entry_.result = result;
    Store();
    return result;
}

FMOD_RESULT CallRecord::Finish(FMOD_RESULT result) {
    entry_.result = result;
    if (result != FMOD_OK) entry_.outputs.clear();
    Store();
    return result;
}

void CallRecord::Store() {
    EngineState& e = Engine();
    entry_.seq = e.nextSeq++;
    if (e.journalEnabled) e.journal.push_back(std::move(entry_));
}

}  // namespace simaudio
