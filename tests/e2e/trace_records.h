// The records of a ruskelt-sim trace (docs/trace.md), read back for checks.
// The trace is written by the simulator in fixed record shapes: flat objects
// whose values are strings, numbers, booleans, null, arrays of numbers
// and, in audio records, the flat string objects "args" and "outputs". The
// reader matches exactly those shapes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

struct TraceRecord {
    std::string line;  // as written
    std::string kind;
    // Every top-level field except "args" and "outputs": strings without
    // their quotes (unescaped), anything else as written.
    std::map<std::string, std::string> fields;
    std::map<std::string, std::string> args;     // audio records
    std::map<std::string, std::string> outputs;  // audio records

    // A field, or "" when the record has none.
    std::string Field(const std::string& name) const;
    std::string Arg(const std::string& name) const;
    std::string Output(const std::string& name) const;
    // Audio records: the call's name, the id of the object called on, the result.
    std::string Call() const { return Field("call"); }
    int Id() const;
    int Result() const;
    bool IsAudio(const std::string& call) const { return kind == "audio" && Call() == call; }
};

// Throws std::runtime_error naming the line when a line is not a record.
std::vector<TraceRecord> ParseTrace(const std::vector<std::string>& lines);

// A marker ("load", "event", "frame", "unload") and the records written after
// it, up to the next marker.
struct TraceSection {
    TraceRecord marker;
    std::vector<TraceRecord> records;

    bool IsFrame() const { return marker.kind == "frame"; }
    int Frame() const;  // the frame number of a frame marker, else 0
    std::vector<TraceRecord> Audio(const std::string& call) const;
    int Count(const std::string& call) const { return static_cast<int>(Audio(call).size()); }
};
std::vector<TraceSection> SplitAtMarkers(const std::vector<TraceRecord>& records);

// Sounds by id, named by their path under the sound root ("411\idle.wav",
// "test.wav"), from the successful System::createSound calls.
std::map<int, std::string> SoundNames(const std::vector<TraceRecord>& records);
// The sound id each channel was started from, from System::playSound.
std::map<int, int> ChannelSounds(const std::vector<TraceRecord>& records);

}  // namespace e2e
