// The trace of a run: JSON Lines (docs/trace.md) of every call the plugin
// made into the audio engine, every host effect, and a marker for the load,
// each frame, each other event and the unload. Records are written when an
// event ends (and at load and unload), audio calls and host effects merged in
// the order they happened; the journal entries written are taken out of the
// engine. Same scenario, same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "host/world.h"

namespace simhost {

class OutputFile;

class TraceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TraceWriter {
public:
    // Starts the file (under a temporary name beside it until Close);
    // throws TraceError when it cannot.
    explicit TraceWriter(const std::filesystem::path& path);
    // Unclosed, it leaves no file (an older trace stays as it was).
    ~TraceWriter();
    // From now on every event the world raises ends with its records.
    void Attach(World& world);
    // Markers for the module's load and unload, each followed by the calls
    // made meanwhile (static construction, static destruction).
    void Load();
    void Unload();
    // Writes the audio calls and host effects not yet written, emptying the
    // engine's journal.
    void Flush();
    // Puts the file in place; throws TraceError, with the reason (a full
    // disk), if a write failed.
    void Close();

private:
    void OnEvent(EventKind kind);
    void WriteLine(const std::string& line);
    void WriteEffect(const HostEffect& effect);

    std::unique_ptr<OutputFile> file_;
    std::ostream& out_;
    std::filesystem::path path_;
    World* world_ = nullptr;
    uint64_t lastSeq_ = 0;
    std::size_t lastEffect_ = 0;
};

}  // namespace simhost
