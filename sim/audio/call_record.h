// The journal entry of one call into the engine, built while the call runs.
//
// Every seam function starts a CallRecord, lists its arguments, asks for an
// injected fault, and ends through Finish(), which stores the entry (when the
// journal is on) and hands the result back. Arguments and outputs are stored
// as the values passed (JournalArg: a float, three floats, a number, a fixed
// text); they are turned into text only when the journal is read, so a call
// costs no formatting, journal on or off.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine.h"

namespace simaudio {

std::string FormatFloat(float value);                // "%.9g"
std::string FormatVector(const FMOD_VECTOR* value);  // "x,y,z" or "null"
std::string FormatBool(bool value);                  // "true" / "false"
std::string FormatHex(unsigned int value);           // "0x%X"
std::string FormatInt(long long value);

// One argument or output value as passed, formatted on demand.
class JournalArg {
public:
    JournalArg(const char* literal) : kind_(Kind::Literal) {
        u_.literal = literal;
    }  // NOLINT: a text that outlives the journal
    static JournalArg Float(float value);
    static JournalArg Vector(const FMOD_VECTOR* value);
    static JournalArg Bool(bool value);
    static JournalArg Hex(unsigned int value);
    static JournalArg Int(long long value);
    // The entry's own text (the one text a call copies: createSound's name).
    static JournalArg EntryText();

    // The value as the journal shows it (the Format* forms above).
    std::string Render(const std::string& entryText) const;

    // The value as passed, for a reader that wants numbers rather than text
    // (the text would read back as the same number): nullopt when it is of
    // another kind (a null vector is none).
    std::optional<float> AsFloat() const;
    std::optional<FMOD_VECTOR> AsVector() const;
    std::optional<long long> AsInt() const;
    bool IsEntryText() const { return kind_ == Kind::EntryText; }

private:
    enum class Kind : uint8_t { Literal, Float, Vector, NullVector, Bool, Hex, Int, EntryText };
    JournalArg() = default;
    Kind kind_ = Kind::Literal;
    union {
        const char* literal;
        float f[3];
        long long i;
    } u_{};
};

// A journal entry as the call left it.
struct RawJournalEntry {
    static constexpr std::size_t kMaxArgs = 5;
    struct Value {
        const char* name = nullptr;
        JournalArg value{""};
    };
    uint64_t seq = 0;
    const char* call = nullptr;
    ObjectKind kind = ObjectKind::None;
    int objectId = 0;
    FMOD_RESULT result = FMOD_OK;
    bool threw = false;
    bool injected = false;
    uint8_t argCount = 0;
    bool hasOutput = false;
    std::array<Value, kMaxArgs> args{};
    Value output{};
    std::string text;  // for an EntryText argument
};

// The entry as the journal shows it.
JournalEntry FormatEntry(const RawJournalEntry& raw);

// Hands over the entries not read yet as the calls left them, formatting
// nothing, and forgets them (entries Journal() has already formatted stay
// for TakeJournal()). For a reader that follows a long run frame by frame.
std::vector<RawJournalEntry> TakeRawJournal();

class CallRecord {
public:
    CallRecord(const char* call, ObjectKind kind, const void* object);

    int objectId() const { return entry_.objectId; }

    CallRecord& Arg(const char* name, const JournalArg& value);
    // An argument whose text the entry keeps a copy of (null pointer: "null").
    CallRecord& TextArg(const char* name, const char* text);
    // One output per call at most (the calls have one each).
    CallRecord& Output(const char* name, const JournalArg& value);

    // The fault injected for this call, if one fires now.
    const Fault* CheckFault(const char* path = nullptr);
    // Carries out a Fail or Throw fault (others count as Fail): records the
    // call, then throws or returns the fault's result.
    FMOD_RESULT Inject(const Fault& fault);
    // Records a call answered by a fault with an answer of its own (a volume,
    // a playing flag): the output given is kept.
    FMOD_RESULT FinishInjected(FMOD_RESULT result);

    // Records the call; the output is kept only on FMOD_OK.
    FMOD_RESULT Finish(FMOD_RESULT result);

private:
    void Store();
    bool recording_;
    RawJournalEntry entry_;
};

}  // namespace simaudio
