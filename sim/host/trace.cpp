/*
 * Writes a run's trace as JSON Lines. Load, Unload and OnEvent each write a marker line and then
 * call Flush, which merges the audio engine's journal with the world's effect list, so the records
 * under a marker are those gathered since the previous one. lastSeq_ and lastEffect_ carry the
 * place reached in the two lists from one flush to the next. Attach has to come before the events
 * to be recorded, and Close after the last marker.
 */
#include "host/trace.h"

#include "host/output_file.h"

#include "audio/engine.h"
#include "host/json_line.h"

namespace simhost {
namespace {

JsonLine ValuesObject(const std::vector<simaudio::JournalValue>& values) {
    JsonLine object;
    for (const simaudio::JournalValue& v : values) object.Str(v.name, v.value);
    return object;
}

std::string AudioRecord(const simaudio::JournalEntry& e) {
    JsonLine line;
    line.Str("kind", "audio").UInt("seq", e.seq).Str("call", e.call);
    line.Str("on", simaudio::ObjectKindName(e.kind)).Int("id", e.objectId);
    line.Object("args", ValuesObject(e.args));
    line.Int("result", e.result);
    line.Object("outputs", ValuesObject(e.outputs));
    // Written only when true, so a record without the key means false.
    if (e.threw) line.Bool("threw", true);
    if (e.injected) line.Bool("injected", true);
    return line.Text();
}

}  // namespace

// out_ refers to the stream owned by file_, so file_ must stay declared before it in the class.
TraceWriter::TraceWriter(const std::filesystem::path& path)
    : file_(std::make_unique<OutputFile>(path)), out_(file_->Stream()), path_(path) {
    if (!file_->ok()) throw TraceError(file_->reason());
}

void TraceWriter::Attach(World& world) {
    world_ = &world;
    // The callback holds this, so it must be cleared before the writer is destroyed. RunScenario's
    // Detach does that, being declared after the trace and so destroyed first.
    world.SetAfterEvent([this](EventKind kind) { OnEvent(kind); });
}

void TraceWriter::WriteLine(const std::string& line) { out_ << line << '\n'; }

void TraceWriter::Load() {
    WriteLine(JsonLine().Str("kind", "load").Text());
    Flush();
}

void TraceWriter::Unload() {
    JsonLine line;
    line.Str("kind", "unload");
    if (world_ != nullptr) line.UInt("gameTimeMs", world_->gameTimeMs);
    WriteLine(line.Text());
    Flush();
}

// Reached only through the callback set in Attach, so world_ is not null here.
void TraceWriter::OnEvent(EventKind kind) {
    JsonLine line;
    if (kind == EventKind::Frame) {
        line.Str("kind", "frame").UInt("frame", world_->FrameCount());
    } else {
        line.Str("kind", "event").Str("event", EventName(kind));
    }
    line.UInt("gameTimeMs", world_->gameTimeMs);
    WriteLine(line.Text());
    Flush();
}

void TraceWriter::Flush() {
    // The trace consumes the journal: what it has written is not kept, so a
    // long run stays in flat memory.
    const std::vector<simaudio::JournalEntry> journal = simaudio::TakeJournal();
    // Journal entries not yet written, in order (sequence numbers keep
    // counting whoever else cleared the journal).
    std::size_t next = 0;
    while (next < journal.size() && journal[next].seq <= lastSeq_) ++next;
    const std::vector<HostEffect> none;
    // lastEffect_ is an index into this list, so the list may only grow between flushes. With no
    // world attached it is empty and WriteEffect is never called.
    const std::vector<HostEffect>& effects = world_ != nullptr ? world_->Effects() : none;
    // An effect's journalPosition is compared with the next call's seq: with position 7, call 7 is
    // written first (7 < 7 fails), then the effect (7 < 8), then call 8.
    while (next < journal.size() || lastEffect_ < effects.size()) {
        // An effect goes before every call made after it.
        if (lastEffect_ < effects.size() &&
            (next >= journal.size() || effects[lastEffect_].journalPosition < journal[next].seq)) {
            WriteEffect(effects[lastEffect_++]);
        } else {
            WriteLine(AudioRecord(journal[next]));
            lastSeq_ = journal[next].seq;
            ++next;
        }
    }
    out_.flush();
}

void TraceWriter::WriteEffect(const HostEffect& effect) {
    const World& w = *world_;
    JsonLine line;
    // effect.index points into the list that belongs to its kind, so those lists must keep their
    // entries in place until flushed.
    switch (effect.kind) {
        case HostEffect::Kind::StopGameSound: {
            const StopCall& c = w.StopCalls()[effect.index];
            line.Str("kind", "stop_game_sound");
            if (c.soundId != 0) {
                // Vehicle ids count from 1: id 1 is element 0. A zero soundId takes the other
                // branch, which keeps the same keys with null values.
                const GameVehicle* v = w.Vehicles()[static_cast<std::size_t>(c.vehicleId) - 1];
                line.Str("vehicle", w.VehicleName(v)).Int("slot", c.slot).Int("gameSound", c.soundId);
            } else {
                line.Null("vehicle").Null("slot").Null("gameSound");
            }
            line.Bool("threw", c.threw);
            break;
        }
        case HostEffect::Kind::AudioRecordWrite: {
            const AudioRecordWrite& r = w.AudioRecordWrites()[effect.index];
            const GameVehicle* v = w.Vehicles()[static_cast<std::size_t>(r.vehicleId) - 1];
            line.Str("kind", "audio_record").Str("vehicle", w.VehicleName(v)).Str("member", r.member);
            line.Int("before", r.before).Int("after", r.after);
            break;
        }
        case HostEffect::Kind::RenderState: {
            const RenderStateCall& r = w.RenderStates()[effect.index];
            line.Str("kind", "render_state").Int("state", r.state).Str("value", r.value);
            break;
        }
        case HostEffect::Kind::DrawPrimitive: {
            const PrimitiveDraw& d = w.Draws()[effect.index];
            line.Str("kind", "draw").Int("type", d.type).Int("count", d.count).Str("raster", d.raster);
            line.Bool("spriteVertices", d.spriteVertices).Floats("rect", {d.left, d.top, d.right, d.bottom});
            break;
        }
        case HostEffect::Kind::Fault: {
            line.Str("kind", "fault").Str("what", w.Faults()[effect.index].what);
            break;
        }
    }
    WriteLine(line.Text());
}

// Defined here because the header only declares OutputFile, and unique_ptr needs the complete type
// to delete it.
TraceWriter::~TraceWriter() = default;

// Does not flush the journal: calls made after the last marker would not be in the file.
void TraceWriter::Close() {
    if (!file_->Commit()) throw TraceError(file_->reason());
}

}  // namespace simhost
