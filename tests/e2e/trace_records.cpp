/*
 * Turns the text lines of a trace into records, groups them by marker and derives tables of sounds
 * and channels from them. ParseTrace comes first; SplitAtMarkers, SoundNames and ChannelSounds
 * work on its result. Values stay text until a caller asks for a number, so a missing id, result
 * or frame number shows up as an exception from std::stoi at that point and not while parsing.
 */
#include "e2e/trace_records.h"

#include <regex>
#include <stdexcept>

namespace e2e {
namespace {

// "key":value, where value is a string, a bare word or number, or an array.
const std::regex& FieldPattern() {
    // Static, so the expression is compiled once and not for each line. The quoted form is tried
    // first, which keeps commas and braces inside a string part of its value.
    static const std::regex pattern(R"re("([A-Za-z0-9_]+)":("(?:[^"\\]|\\.)*"|\[[^\]]*\]|[^,}\]]+))re");
    return pattern;
}

std::string Unquote(const std::string& value) {
    if (value.size() < 2 || value.front() != '"') return value;
    std::string out;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        // Drops the backslash and keeps what follows, so "411\\idle.wav" gives 411\idle.wav. The
        // bound keeps a backslash just before the closing quote from pulling that quote in.
        if (value[i] == '\\' && i + 2 < value.size()) ++i;  // the trace escapes only \ and " in what we read
        out += value[i];
    }
    return out;
}

void ReadFields(const std::string& text, std::map<std::string, std::string>& into) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), FieldPattern()); it != std::sregex_iterator(); ++it)
        into[(*it)[1].str()] = Unquote((*it)[2].str());
}

// Cuts "name":{...} out of text and returns its inside ("" when absent).
std::string CutObject(std::string& text, const std::string& name) {
    const std::string key = "\"" + name + "\":{";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return {};
    std::size_t end = at + key.size();
    bool quoted = false;
    for (; end < text.size(); ++end) {
        // Steps over the escaped character, so an escaped quote does not end the string and a
        // brace inside quotes does not end the object. Nested objects are not counted: the first
        // unquoted brace closes.
        if (quoted && text[end] == '\\') {
            ++end;
        } else if (text[end] == '"') {
            quoted = !quoted;
        } else if (!quoted && text[end] == '}') {
            break;
        }
    }
    // Stepping over an escape can carry end one past the size, hence >= and not ==.
    if (end >= text.size()) throw std::runtime_error("unclosed object \"" + name + "\"");
    std::string inside = text.substr(at + key.size(), end - at - key.size());
    // The comma after the object stays behind, leaving two in a row; ReadFields searches for pairs
    // and passes over it.
    text.erase(at, end + 1 - at);
    return inside;
}

bool IsMarker(const std::string& kind) {
    return kind == "load" || kind == "event" || kind == "frame" || kind == "unload";
}

}  // namespace

std::string TraceRecord::Field(const std::string& name) const {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}
std::string TraceRecord::Arg(const std::string& name) const {
    const auto it = args.find(name);
    return it == args.end() ? std::string() : it->second;
}
std::string TraceRecord::Output(const std::string& name) const {
    const auto it = outputs.find(name);
    return it == outputs.end() ? std::string() : it->second;
}
int TraceRecord::Id() const { return std::stoi(Field("id")); }
int TraceRecord::Result() const { return std::stoi(Field("result")); }

std::vector<TraceRecord> ParseTrace(const std::vector<std::string>& lines) {
    std::vector<TraceRecord> records;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        try {
            if (line.size() < 2 || line.front() != '{' || line.back() != '}') throw std::runtime_error("not an object");
            TraceRecord r;
            r.line = line;
            std::string rest = line;
            // Both objects must be cut out before the rest is read, or their inner keys would land
            // among the top-level fields.
            ReadFields(CutObject(rest, "args"), r.args);
            ReadFields(CutObject(rest, "outputs"), r.outputs);
            ReadFields(rest, r.fields);
            r.kind = r.Field("kind");
            if (r.kind.empty()) throw std::runtime_error("no kind");
            records.push_back(std::move(r));
        } catch (const std::exception& e) {
            throw std::runtime_error("trace line " + std::to_string(i + 1) + ": " + e.what() + ": " + line);
        }
    }
    return records;
}

int TraceSection::Frame() const { return IsFrame() ? std::stoi(marker.Field("frame")) : 0; }

std::vector<TraceRecord> TraceSection::Audio(const std::string& call) const {
    std::vector<TraceRecord> out;
    for (const TraceRecord& r : records)
        if (r.IsAudio(call)) out.push_back(r);
    return out;
}

std::vector<TraceSection> SplitAtMarkers(const std::vector<TraceRecord>& records) {
    std::vector<TraceSection> sections;
    for (const TraceRecord& r : records) {
        if (IsMarker(r.kind)) {
            sections.push_back({r, {}});
        } else {
            // Without a marker there is no section to hold the record, and back() on an empty
            // vector is undefined.
            if (sections.empty()) throw std::runtime_error("a record before the first marker: " + r.line);
            sections.back().records.push_back(r);
        }
    }
    return sections;
}

}  // namespace e2e

namespace e2e {

std::map<int, std::string> SoundNames(const std::vector<TraceRecord>& records) {
    std::map<int, std::string> names;
    for (const TraceRecord& r : records) {
        if (!r.IsAudio("System::createSound") || r.Result() != 0) continue;
        const std::string path = r.Arg("name");
        // Searches from the end, so a game folder that itself contains the root's name does no
        // harm. The 5 below is the length of the root with its backslash: C:\x\rskt\411\idle.wav
        // becomes 411\idle.wav.
        const std::size_t root = path.rfind("rskt\\");
        names[std::stoi(r.Output("sound"))] = root == std::string::npos ? path : path.substr(root + 5);
    }
    return names;
}

std::map<int, int> ChannelSounds(const std::vector<TraceRecord>& records) {
    // A channel id that is played again overwrites its entry, so the map holds the last sound
    // started on it.
    std::map<int, int> sounds;
    for (const TraceRecord& r : records)
        if (r.IsAudio("System::playSound") && r.Result() == 0)
            sounds[std::stoi(r.Output("channel"))] = std::stoi(r.Arg("sound"));
    return sounds;
}

}  // namespace e2e
