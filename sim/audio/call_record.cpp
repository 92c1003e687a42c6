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

JournalArg JournalArg::Float(float value) {
    JournalArg arg(Kind::Float);
    arg.f_[0] = value;
    return arg;
}

JournalArg JournalArg::Vector(const FMOD_VECTOR* value) {
    JournalArg arg(Kind::Vector);
    arg.null_ = value == nullptr;
    if (value != nullptr) {
        arg.f_[0] = value->x;
        arg.f_[1] = value->y;
        arg.f_[2] = value->z;
    }
    return arg;
}

JournalArg JournalArg::Bool(bool value) {
    JournalArg arg(Kind::Bool);
    arg.i_ = value ? 1 : 0;
    return arg;
}

JournalArg JournalArg::Hex(unsigned int value) {
    JournalArg arg(Kind::Hex);
    arg.i_ = value;
    return arg;
}

JournalArg JournalArg::Int(long long value) {
    JournalArg arg(Kind::Int);
    arg.i_ = value;
    return arg;
}

std::string JournalArg::Render() const {
    switch (kind_) {
        case Kind::Text: return text_;
        case Kind::Float: return FormatFloat(f_[0]);
        case Kind::Vector: {
            if (null_) return FormatVector(nullptr);
            const FMOD_VECTOR v{f_[0], f_[1], f_[2]};
            return FormatVector(&v);
        }
        case Kind::Bool: return FormatBool(i_ != 0);
        case Kind::Hex: return FormatHex(static_cast<unsigned int>(i_));
        case Kind::Int: return FormatInt(i_);
    }
    return text_;
}

CallRecord::CallRecord(const char* call, ObjectKind kind, const void* object)
    : call_(call), recording_(Engine().journalEnabled) {
    entry_.kind = kind;
    entry_.objectId = kind == ObjectKind::None ? 0 : IssuedId(object);
}

CallRecord& CallRecord::Arg(const char* name, const JournalArg& value) {
    if (recording_) entry_.args.push_back({name, value.Render()});
    return *this;
}

CallRecord& CallRecord::Output(const char* name, const JournalArg& value) {
    if (recording_) entry_.outputs.push_back({name, value.Render()});
    return *this;
}

const Fault* CallRecord::CheckFault(const char* path) {
    if (Engine().faults.empty()) return nullptr;
    return MatchFault(call_, entry_.objectId, path);
}

FMOD_RESULT CallRecord::Inject(const Fault& fault) {
    entry_.injected = true;
    entry_.outputs.clear();
    if (fault.action == FaultAction::Throw) {
        entry_.threw = true;
        entry_.result = FMOD_ERR_INTERNAL;
        Store();
        throw std::runtime_error(std::string("injected fault in ") + call_);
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
    if (e.journalEnabled) {
        entry_.call = call_;
        e.journal.push_back(std::move(entry_));
    }
}

}  // namespace simaudio
