/*
 * Formats journal entries by appending to one string, with a shared helper for an entry's
 * arguments and its outputs.
 */
#include "journal_text.h"

namespace ruskeltweb {
namespace {

// An empty list appends nothing, so the caller's brackets stay as "()" or "{}".
void Values(std::string& out, const std::vector<simaudio::JournalValue>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += values[i].name;
        out += '=';
        out += values[i].value;
    }
}

}  // namespace

std::string JournalText(const std::vector<simaudio::JournalEntry>& journal) {
    std::string out;
    for (const simaudio::JournalEntry& e : journal) {
        out += std::to_string(e.seq) + ' ' + e.call + ' ' + simaudio::ObjectKindName(e.kind) + '#' +
               std::to_string(e.objectId) + " (";
        Values(out, e.args);
        out += ") -> " + std::to_string(static_cast<int>(e.result)) + " {";
        Values(out, e.outputs);
        out += '}';
        // A line with both flags set ends in "} threw injected"; with neither, it ends at the
        // brace.
        if (e.threw) out += " threw";
        if (e.injected) out += " injected";
        out += '\n';
    }
    return out;
}

}  // namespace ruskeltweb
