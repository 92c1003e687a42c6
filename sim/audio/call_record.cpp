/*
 * Turns one call on the audio engine into a journal entry, keeping values typed and leaving text
 * formatting for later. A CallRecord gathers the call's name, object id, arguments and at most one
 * output; Store then numbers the entry and queues it in the shared engine state. FormatEntry later
 * renders a queued entry through JournalArg::Render. Arguments and outputs must be added before
 * Inject, FinishInjected or Finish, and just one of these may end a record, because Store moves
 * the entry out.
 */
#include "audio/call_record.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "audio/engine_state.h"
#include "audio/faults.h"

namespace simaudio {

// Nine significant digits let any finite float be read back exactly, so 0.1f prints as
// 0.100000001.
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
    JournalArg arg;
    arg.kind_ = Kind::Float;
    arg.u_.f[0] = value;
    return arg;
}

// A null pointer gets a kind of its own, and components are copied, so rendering later never
// touches the caller's vector.
JournalArg JournalArg::Vector(const FMOD_VECTOR* value) {
    JournalArg arg;
    if (value == nullptr) {
        arg.kind_ = Kind::NullVector;
        return arg;
    }
    arg.kind_ = Kind::Vector;
    arg.u_.f[0] = value->x;
    arg.u_.f[1] = value->y;
    arg.u_.f[2] = value->z;
    return arg;
}

JournalArg JournalArg::Bool(bool value) {
    JournalArg arg;
    arg.kind_ = Kind::Bool;
    arg.u_.i = value ? 1 : 0;
    return arg;
}

JournalArg JournalArg::Hex(unsigned int value) {
    JournalArg arg;
    arg.kind_ = Kind::Hex;
    arg.u_.i = value;
    return arg;
}

JournalArg JournalArg::Int(long long value) {
    JournalArg arg;
    arg.kind_ = Kind::Int;
    arg.u_.i = value;
    return arg;
}

// Holds no text itself: Render puts in the entry's single text, so a record has room for one
// non-null TextArg.
JournalArg JournalArg::EntryText() {
    JournalArg arg;
    arg.kind_ = Kind::EntryText;
    return arg;
}

std::string JournalArg::Render(const std::string& entryText) const {
    switch (kind_) {
        case Kind::Literal: return u_.literal;
        case Kind::Float: return FormatFloat(u_.f[0]);
        case Kind::Vector: {
            const FMOD_VECTOR v{u_.f[0], u_.f[1], u_.f[2]};
            return FormatVector(&v);
        }
        case Kind::NullVector: return FormatVector(nullptr);
        case Kind::Bool: return FormatBool(u_.i != 0);
        case Kind::Hex: return FormatHex(static_cast<unsigned int>(u_.i));
        case Kind::Int: return FormatInt(u_.i);
        case Kind::EntryText: return entryText;
    }
    return {};
}

std::optional<float> JournalArg::AsFloat() const {
    if (kind_ != Kind::Float) return std::nullopt;
    return u_.f[0];
}

std::optional<FMOD_VECTOR> JournalArg::AsVector() const {
    if (kind_ != Kind::Vector) return std::nullopt;
    return FMOD_VECTOR{u_.f[0], u_.f[1], u_.f[2]};
}

// Bool and Hex values also sit in u_.i, but give nullopt here: kinds are not converted.
std::optional<long long> JournalArg::AsInt() const {
    if (kind_ != Kind::Int) return std::nullopt;
    return u_.i;
}

JournalEntry FormatEntry(const RawJournalEntry& raw) {
    JournalEntry entry;
    entry.seq = raw.seq;
    entry.call = raw.call;
    entry.kind = raw.kind;
    entry.objectId = raw.objectId;
    entry.result = raw.result;
    entry.threw = raw.threw;
    entry.injected = raw.injected;
    entry.args.reserve(raw.argCount);
    for (std::size_t i = 0; i < raw.argCount; ++i) {
        entry.args.push_back({raw.args[i].name, raw.args[i].value.Render(raw.text)});
    }
    if (raw.hasOutput) entry.outputs.push_back({raw.output.name, raw.output.value.Render(raw.text)});
    return entry;
}

// Call, kind and id are filled in even when not recording, since CheckFault matches on them.
CallRecord::CallRecord(const char* call, ObjectKind kind, const void* object) : recording_(Engine().journalEnabled) {
    entry_.call = call;
    entry_.kind = kind;
    entry_.objectId = kind == ObjectKind::None ? 0 : IssuedId(object);
}

CallRecord& CallRecord::Arg(const char* name, const JournalArg& value) {
    // Arguments past kMaxArgs are dropped silently.
    if (recording_ && entry_.argCount < RawJournalEntry::kMaxArgs) entry_.args[entry_.argCount++] = {name, value};
    return *this;
}

CallRecord& CallRecord::TextArg(const char* name, const char* text) {
    if (!recording_) return *this;
    if (text == nullptr) return Arg(name, "null");
    entry_.text = text;
    return Arg(name, JournalArg::EntryText());
}

CallRecord& CallRecord::Output(const char* name, const JournalArg& value) {
    if (recording_) {
        entry_.output = {name, value};
        entry_.hasOutput = true;
    }
    return *this;
}

const Fault* CallRecord::CheckFault(const char* path) {
    if (Engine().faults.empty()) return nullptr;
    return MatchFault(entry_.call, entry_.objectId, path);
}

// Stores the entry before throwing, so the journal keeps calls that end in an exception; these
// carry FMOD_ERR_INTERNAL, as no result is returned. An output noted earlier is discarded.
FMOD_RESULT CallRecord::Inject(const Fault& fault) {
    entry_.injected = true;
    entry_.hasOutput = false;
    if (fault.action == FaultAction::Throw) {
        entry_.threw = true;
        entry_.result = FMOD_ERR_INTERNAL;
        Store();
        throw std::runtime_error(std::string("injected fault in ") + entry_.call);
    }
    entry_.result = fault.result;
    Store();
    return fault.result;
}

// Unlike Inject, keeps an output already noted, whatever the result.
FMOD_RESULT CallRecord::FinishInjected(FMOD_RESULT result) {
    entry_.injected = true;
    entry_.result = result;
    Store();
    return result;
}

FMOD_RESULT CallRecord::Finish(FMOD_RESULT result) {
    entry_.result = result;
    // A failed call reports no output, even if one was noted.
    if (result != FMOD_OK) entry_.hasOutput = false;
    Store();
    return result;
}

void CallRecord::Store() {
    EngineState& e = Engine();
    // The number advances even with the journal off: after three unrecorded calls, the next stored
    // entry shows a gap of three.
    entry_.seq = e.nextSeq++;
    if (e.journalEnabled) e.pendingJournal.push_back(std::move(entry_));
}

}  // namespace simaudio
