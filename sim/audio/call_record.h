// The journal entry of one call into the engine, built while the call runs.
//
// Every seam function starts a CallRecord, lists its arguments, asks for an
// injected fault, and ends through Finish(), which stores the entry (when the
// journal is on) and hands the result back.
#pragma once

#include <string>

#include "audio/engine.h"

namespace simaudio {

std::string FormatFloat(float value);                // "%.9g"
std::string FormatVector(const FMOD_VECTOR* value);  // "x,y,z" or "null"
std::string FormatBool(bool value);                  // "true" / "false"
std::string FormatHex(unsigned int value);           // "0x%X"
std::string FormatInt(long long value);

class CallRecord {
public:
    CallRecord(const char* call, ObjectKind kind, const void* object);

    int objectId() const { return entry_.objectId; }

    CallRecord& Arg(const char* name, std::string value);
    CallRecord& Output(const char* name, std::string value);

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
    JournalEntry entry_;
};

}  // namespace simaudio
