// The journal entry of one call into the engine, built while the call runs.
//
// Every seam function starts a CallRecord, lists its arguments, asks for an
// injected fault, and ends through Finish(), which stores the entry (when the
// journal is on) and hands the result back. Arguments and outputs are given
// as JournalArg values, which are turned into text only when the journal
// keeps the call: with the journal off a call costs no formatting.
#pragma once

#include <string>
#include <utility>

#include "audio/engine.h"

namespace simaudio {

std::string FormatFloat(float value);                // "%.9g"
std::string FormatVector(const FMOD_VECTOR* value);  // "x,y,z" or "null"
std::string FormatBool(bool value);                  // "true" / "false"
std::string FormatHex(unsigned int value);           // "0x%X"
std::string FormatInt(long long value);

// One argument or output value, formatted on demand.
class JournalArg {
public:
    JournalArg(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}  // NOLINT: implicit on purpose
    JournalArg(const char* text) : kind_(Kind::Text), text_(text) {}             // NOLINT: implicit on purpose
    static JournalArg Float(float value);
    static JournalArg Vector(const FMOD_VECTOR* value);
    static JournalArg Bool(bool value);
    static JournalArg Hex(unsigned int value);
    static JournalArg Int(long long value);

    // The value as the journal shows it (the Format* forms above).
    std::string Render() const;

private:
    enum class Kind { Text, Float, Vector, Bool, Hex, Int };
    JournalArg(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::string text_;
    float f_[3] = {0.0f, 0.0f, 0.0f};
    bool null_ = false;
    long long i_ = 0;
};

class CallRecord {
public:
    CallRecord(const char* call, ObjectKind kind, const void* object);

    int objectId() const { return entry_.objectId; }

    CallRecord& Arg(const char* name, const JournalArg& value);
    CallRecord& Output(const char* name, const JournalArg& value);

    // The fault injected for this call, if one fires now.
    const Fault* CheckFault(const char* path = nullptr);
    // Carries out a Fail or Throw fault (others count as Fail): records the
    // call, then throws or returns the fault's result.
    FMOD_RESULT Inject(const Fault& fault);
    // Records a call answered by a fault with an answer of its own (a volume,
    // a playing flag): the outputs given so far are kept.
    FMOD_RESULT FinishInjected(FMOD_RESULT result);

    // Records the call; outputs are kept only on FMOD_OK.
    FMOD_RESULT Finish(FMOD_RESULT result);

private:
    void Store();
    const char* call_;
    bool recording_;
    JournalEntry entry_;
};

}  // namespace simaudio
