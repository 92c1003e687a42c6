// The doctor's report as text (for the console), JSON and an HTML page.
#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "logdoc/log_doctor.h"

namespace logdoc {
namespace {

// Hours are not wrapped into days, so a long session just grows the first figure: 3725 seconds
// gives 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5, written "+1:02:05". A negative time
// means unknown and gives a question mark. Callers that want a duration cut the plus sign off with
// substr(1), so they must check for a negative value first.
std::string Clock(int64_t seconds) {
    if (seconds < 0) return "  ?    ";
    char text[32];
    std::snprintf(text, sizeof text, "+%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// One finding with its mark. `good` also covers neutral facts, such as an optional file that is
// absent, so false is kept for what the player should notice. The text is plain UTF-8 without
// markup, and the page form escapes it when writing it out.
struct Verdict {
    bool good;
    std::string text;
};

// The answers of the first two sections, shared by the three forms.
std::vector<Verdict> StartVerdicts(const Report& r) {
    std::vector<Verdict> v;
    // An empty log would otherwise also set off the checks below for a missing first line and a
    // missing start, which say nothing more. FmodVerdicts adds nothing for such a report either,
    // since neither the start-up nor the constructor was seen.
    if (r.lines == 0) {
        v.push_back({false, "The log is empty: the plugin was never loaded, or could not write its log."});
        return v;
    }
    // Not an early return: a log cut at the front can still hold the later lines, so the remaining
    // checks run on what is left.
    if (r.logStarts == 0)
        v.push_back({false,
                     "The first line (\"Log started\") is missing: the file was cut at the front, or deleted "
                     "and written again while the game ran."});
    if (r.constructed) v.push_back({true, "The plugin started."});
    else v.push_back({false, "The plugin did not start (no \"RuskeltPlugin constructed\" line)."});
    // With no executable result, the last branch speaks only if the plugin was constructed.
    // Otherwise the verdict just before has already said that it did not start, and a second line
    // about the missing check would add nothing.
    if (r.executable == "supported")
        v.push_back({true, "Supported game executable (" + Word(r.executableWord) + "): the game is hooked."});
    else if (r.executable == "unsupported")
        v.push_back({false, "Unsupported game executable (" + Word(r.executableWord) +
                                "): the plugin hooked nothing and stays silent."});
    else if (r.executable == "unreadable")
        v.push_back({false, "The game executable could not be read: the plugin hooked nothing and stays silent."});
    else if (r.constructed)
        v.push_back({true, "No executable check in this log (written by the simulator or an older Ruskelt)."});
    for (const std::string& h : r.hookProblems) v.push_back({false, "Not hooked: " + h});
    return v;
}

std::vector<Verdict> FmodVerdicts(const Report& r) {
    std::vector<Verdict> v;
    // Nothing about FMOD, the chime or the logo can be judged before start-up began, hence the
    // return. An executable that was refused is named first because it is the cause; the missing
    // start-up line is only its result. If the plugin was not constructed either, the list stays
    // empty and the start-up section carries the message.
    if (!r.initStarted) {
        if (r.executable == "unsupported" || r.executable == "unreadable")
            v.push_back({false, "No audio: the plugin hooked nothing, so it never started FMOD."});
        else if (r.constructed) v.push_back({false, "Audio start-up never began (no \"InitFMOD: starting...\")."});
        return v;
    }
    // The create result comes from a line that is logged on failure, so its mere presence means
    // FMOD did not start, and it wins over the init result. The init result is logged on success
    // too, so its value has to be compared with 0.
    if (r.createResult) {
        v.push_back({false, "FMOD did not start: " + CodeText(*r.createResult) + ", " +
                                FmodResultPlain(*r.createResult) + "."});
    } else if (r.initResult) {
        if (*r.initResult == 0) v.push_back({true, "FMOD started (FMOD init result r=0)."});
        else
            v.push_back({false, "FMOD could not start the sound output: " + CodeText(*r.initResult) + ", " +
                                    FmodResultPlain(*r.initResult) + "."});
    } else {
        v.push_back({false, "Audio start-up began but the log says nothing of its outcome."});
    }
    // The first match wins, so a chime that was played hides the other outcomes. The closing
    // branch asks for an init result of 0, because when FMOD did not start the silence about
    // test.wav proves nothing about the file.
    if (r.testPlayed)
        v.push_back({true, "The start-up chime test.wav was played: if you heard it, sound output works."});
    else if (r.testSound && !r.testSound->loaded)
        v.push_back({false, "test.wav was refused: " + CodeText(r.testSound->code) + "."});
    else if (r.testPlayResult)
        v.push_back({false, "test.wav loaded but could not be started: " + CodeText(*r.testPlayResult) + "."});
    else if (r.initResult && *r.initResult == 0) v.push_back({true, "No test.wav in rskt (optional)."});
    // Without fmod.txd the game's loader answers an empty dictionary: "no
    // texture" is the line of every game without the (optional) file.
    if (r.logo == "loaded") v.push_back({true, "The FMOD logo (fmod.txd) was loaded: it shows on menu page 3."});
    // The logo is a single string, so at most one of these four tests adds a line, and an empty
    // value adds none. Only "failed" counts against the player, as the file is optional.
    if (r.logo == "no texture")
        v.push_back({true, "No FMOD logo: no fmod.txd beside Ruskelt.asi, or one without a texture (optional)."});
    if (r.logo == "missing") v.push_back({true, "No FMOD logo: no fmod.txd beside Ruskelt.asi (optional)."});
    if (r.logo == "failed") v.push_back({false, "The fmod.txd beside Ruskelt.asi could not be loaded: no logo."});
    return v;
}

// The tests run from the most definite answer to the least, and the first match wins. Past the
// soundsLoaded checks the optional is known to hold a value, which makes the dereference below
// valid; keep those checks ahead of it.
std::string BankSummary(const Report& r, const ModelReport& m) {
    if (m.folderNotFound) return "no sound folder";
    // Must come before the plain "not looked up" answer: when FMOD failed, that failure explains
    // why no folder was read, and the player should be pointed there instead of at the folder.
    if (!m.bankLookedUp && (r.createResult || (r.initResult && *r.initResult != 0)))
        return "no sound folder read: FMOD did not start";
    if (!m.bankLookedUp) return "sound folder not looked up in this log";
    // Retries matter only while no "finished" line has come. Once a count of sounds is known,
    // earlier refusals are no longer mentioned here, though the JSON still gives their number.
    if (!m.soundsLoaded && m.folderRetries > 0) return "sound folder could not be read: the game's own sound stays";
    if (!m.soundsLoaded) return "sound folder being read when the log ends";
    // The number is the one the log gave, while the names come from the list of outcomes, which is
    // capped at kSoundCap. The two are not reconciled, so the names may be fewer than the count.
    std::string text = "sound folder loaded, " + std::to_string(*m.soundsLoaded) + " of 6 sounds";
    std::string ok;
    for (const SoundOutcome& s : m.sounds)
        if (s.loaded) ok += (ok.empty() ? "" : ", ") + s.file;
    if (!ok.empty()) text += " (" + ok + ")";
    return text;
}

// Turns one model's failures into short lines for the text and page forms. An empty result means
// there is nothing to show, and both callers then print no problem for the model.
std::vector<std::string> SoundProblems(const ModelReport& m) {
    std::vector<std::string> out;
    // Files refused with one code share a line.
    std::map<int, std::string> refused;
    // Groups the names by code, in the order they were logged. With a.wav and b.wav both refused
    // with code 19, the entry grows from "a.wav" to "a.wav, b.wav" and gives a single line ending
    // in that code's meaning. The map then lists the codes in ascending order.
    for (const SoundOutcome& s : m.sounds)
        if (!s.loaded) refused[s.code] += (refused[s.code].empty() ? "" : ", ") + s.file;
    for (const auto& [code, files] : refused)
        out.push_back("refused: " + files + " " + CodeText(code) + ", " + FmodResultPlain(code));
    // Here the code does not mean that the file was refused: it is the answer to the 3D attempt
    // that failed before the 2D one worked.
    for (const SoundOutcome& s : m.sounds)
        if (s.loaded && s.loaded2d) out.push_back("2D only: " + s.file + " (3D attempt " + CodeText(s.code) + ")");
    // The loop names are kept without an extension, so ".wav" is added to match the file names in
    // the outcomes. A file that is present but was refused is skipped, since calling it missing as
    // well would send the player looking for a file they already have.
    for (const auto& [loop, n] : m.loopMissing)
        if (!Refused(m, loop + ".wav")) out.push_back("missing: " + loop + ".wav (wanted while driving)");
    if (m.backfireMissing > 0 && !Refused(m, "backfire.wav"))
        out.push_back("missing: backfire.wav (optional; pops left out)");
    return out;
}

// "once", "twice", "3 times".
std::string Times(uint64_t n) { return n == 1 ? "once" : n == 2 ? "twice" : std::to_string(n) + " times"; }

// What a model did, the counts that are not zero: "entered once, loops
// started 5, shifts 3 (2 up, 1 down), backfires 2".
std::string Activity(const ModelReport& m) {
    // Each count is added only when it is not zero, and "no sound played" appears only when loops,
    // restarts, shifts and backfires are all zero. Gear changes are not part of that test or of
    // the text; they appear in the JSON alone.
    std::string text = m.entered > 0 ? "entered " + Times(m.entered) : "not entered by the player";
    if (m.loopStarts) text += ", loops started " + std::to_string(m.loopStarts);
    if (m.loopRestarts) text += ", restarted " + std::to_string(m.loopRestarts);
    if (m.shiftsUp + m.shiftsDown)
        text += ", shifts " + std::to_string(m.shiftsUp + m.shiftsDown) + " (" + std::to_string(m.shiftsUp) + " up, " +
                std::to_string(m.shiftsDown) + " down)";
    if (m.backfires) text += ", backfires " + std::to_string(m.backfires);
    if (!m.loopStarts && !m.loopRestarts && !m.shiftsUp && !m.shiftsDown && !m.backfires) text += ", no sound played";
    if (m.removed) text += ", removed by the game " + Times(m.removed);
    return text;
}

// Pauses, the game silencing its sounds and the shut-down, in words: a pause
// in the game leaves no line (the pause menu raises no frame), so none in the
// log does not mean none was made.
std::string Totals(const Report& r) {
    // Both openings must begin with a lowercase ASCII letter, because FormatHtml turns the first
    // character into a capital by arithmetic.
    std::string text = r.pauses > 0 ? "paused " + Times(r.pauses) + " (frames raised while paused)"
                                    : "pauses are not in the log (a pause in the game leaves no line)";
    text += r.gameSilenced > 0 ? "; the game silenced its sounds " + Times(r.gameSilenced)
                               : "; the game never silenced its sounds";
    text += "; shut-down: ";
    // The process-exit flag is looked at only when the destructor was logged; without that line
    // the shut-down counts as not logged.
    text += r.destructed ? (r.processExit ? "clean (at process exit)" : "clean") : "not logged";
    return text;
}

// A model without a folder keeps the game's sound whatever else was logged, so that test comes
// first. The optional is tested for having a value, not for being above zero: a folder that
// finished with 0 sounds and no mute line still reads "NOT seen silenced".
std::string Muted(const ModelReport& m) {
    if (m.folderNotFound) return "kept";
    return m.muted ? "silenced" : (m.soundsLoaded ? "NOT seen silenced" : "not silenced");
}

// Whether a problem or a warning was found (notes alone need nothing done).
bool NeedsFixing(const Report& r) {
    // False for an empty list and for a list of notes alone. In the second case the reports say
    // that nothing needs fixing and still list the notes after it.
    return std::any_of(r.fixes.begin(), r.fixes.end(), [](const Fix& f) { return f.severity != "note"; });
}

// Makes text fit for element content and for attributes in double quotes; a single quote passes
// through, so do not use it inside single-quoted attributes. Bytes of multi-byte UTF-8 characters
// never equal the four ASCII characters and pass unchanged. Apply it once per text, since a second
// pass would escape the ampersands of the first.
std::string Escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// A command quoted `like this` in a fix, as code on the page.
std::string WithCode(const std::string& html) {
    // Expects text that Escape has already treated: backticks survive escaping, whereas tags added
    // before it would be shown as text. Backticks open and close in turn, and the check after the
    // loop closes a last unpaired one so that the rest of the page does not turn into code.
    std::string out;
    bool open = false;
    for (char c : html) {
        if (c == '`') {
            out += open ? "</code>" : "<code>";
            open = !open;
        } else {
            out += c;
        }
    }
    if (open) out += "</code>";
    return out;
}

}  // namespace

std::string FormatText(const Report& r) {
    std::string o;
    o += "Ruskelt log: " + r.source + "\n";
    o += std::to_string(r.lines) + " lines, " + std::to_string(r.bytes) + " bytes";
    // The check also protects the substr: an unknown time would otherwise print as a question mark
    // with its first blank cut off.
    if (r.lastSeconds >= 0) o += ", " + Clock(r.lastSeconds).substr(1) + " of game session";
    o += "\n";
    if (r.encoding != "Windows-1252")
        o += "Saved again as " + r.encoding +
             " (by an editor; the game writes Windows-1252): read as the game wrote it.\n";
    o += "\n";
    o += "Start-up\n";
    for (const Verdict& v : StartVerdicts(r)) o += std::string(v.good ? "  [ok] " : "  [!!] ") + v.text + "\n";
    o += "\nFMOD\n";
    for (const Verdict& v : FmodVerdicts(r)) o += std::string(v.good ? "  [ok] " : "  [!!] ") + v.text + "\n";
    o += "\nModels\n";
    if (r.models.empty()) o += "  none: no vehicle was driven with the plugin running\n";
    // The map yields the models by ascending id. The seven blanks before the detail lines match
    // the width of two blanks, a three-digit id, a colon and a blank.
    for (const auto& [id, m] : r.models) {
        o += "  " + std::to_string(id) + ": " + BankSummary(r, m) + "; game's own sound " + Muted(m) + "\n";
        for (const std::string& p : SoundProblems(m)) o += "       " + p + "\n";
        o += "       " + Activity(m) + "\n";
    }
    if (r.otherModelLines > 0)
        o += "  ... and lines about further models, not listed (" + std::to_string(r.otherModelLines) + ")\n";
    o += "\nOver time\n";
    if (r.timeline.empty()) o += "  nothing notable\n";
    for (const TimelineEntry& e : r.timeline) o += "  " + Clock(e.seconds) + "  " + e.text + "\n";
    if (r.timelineDropped > 0) o += "  ... and " + std::to_string(r.timelineDropped) + " more moments, not listed\n";
    o += "  " + Totals(r) + "\n";
    if (!r.samples.empty()) {
        o += "\nLines not understood\n";
        for (const auto& [line, text] : r.samples) o += "  line " + std::to_string(line) + ": " + text + "\n";
    }
    o += "\nWhat to fix\n";
    if (!NeedsFixing(r)) o += "  Nothing: the plugin, FMOD and every sound folder worked.\n";
    // The numbers follow the order of the list, which Finish has already sorted by rank, so the
    // first entry is the first thing to do.
    int n = 0;
    for (const Fix& f : r.fixes) o += "  " + std::to_string(++n) + ". [" + f.severity + "] " + f.text + "\n";
    return o;
}

std::string FormatJson(const Report& r) {
    using nlohmann::json;
    // Starting from an explicit array matters: a default-constructed json value is null, and a
    // list without verdicts would then be written as null instead of an empty array.
    auto verdicts = [](const std::vector<Verdict>& vs) {
        json a = json::array();
        for (const Verdict& v : vs) a.push_back({{"ok", v.good}, {"text", v.text}});
        return a;
    };
    // Null means that the log had no such line, which must stay distinct from 0, FMOD's code for
    // success.
    auto opt = [](const std::optional<int>& v) { return v ? json(*v) : json(nullptr); };
    // The library's default object type sorts its keys, so the order of the assignments below does
    // not shape the output.
    json j;
    j["source"] = r.source;
    j["encoding"] = r.encoding;
    j["lines"] = r.lines;
    j["bytes"] = r.bytes;
    j["seconds"] = r.lastSeconds;
    j["ends_mid_line"] = r.endsMidLine;
    j["foreign_lines"] = r.foreignLines;
    j["unknown_messages"] = r.unknownMessages;
    // The word is given only for the two outcomes whose verdict quotes it. In the other cases the
    // field still holds its default of 0, which would look like a real reading.
    j["plugin"] = {{"log_started", r.logStarts},
                   {"started", r.constructed},
                   {"executable", r.executable.empty() ? json(nullptr) : json(r.executable)},
                   {"executable_word", r.executable == "supported" || r.executable == "unsupported"
                                           ? json(Word(r.executableWord))
                                           : json(nullptr)},
                   {"hook_problems", r.hookProblems},
                   {"verdicts", verdicts(StartVerdicts(r))}};
    json fmod = {
        {"init_started", r.initStarted},        {"create_result", opt(r.createResult)},
        {"init_result", opt(r.initResult)},     {"started", r.initResult && *r.initResult == 0 && !r.createResult},
        {"test_played", r.testPlayed},          {"logo", r.logo.empty() ? json(nullptr) : json(r.logo)},
        {"verdicts", verdicts(FmodVerdicts(r))}};
    // The create failure takes precedence, as in FmodVerdicts. A 0 here stands for success as well
    // as for no result at all, and both leave the error keys out. For a code without a known name,
    // error_name is an empty string.
    int code = r.createResult ? *r.createResult : (r.initResult ? *r.initResult : 0);
    if (code != 0) {
        fmod["error_name"] = std::string(FmodResultName(code));
        fmod["error_text"] = FmodResultPlain(code);
    }
    j["fmod"] = fmod;
    json models = json::array();
    for (const auto& [id, m] : r.models) {
        json sounds = json::array();
        for (const SoundOutcome& s : m.sounds) {
            json e = {{"file", s.file}, {"loaded", s.loaded}, {"loaded_2d", s.loaded2d}};
            // A code may accompany a sound that did load: with loaded_2d set, it is the answer to
            // the 3D attempt. Readers should decide by "loaded", not by whether a code is present.
            if (s.code != 0) {
                e["code"] = s.code;
                e["code_name"] = std::string(FmodResultName(s.code));
            }
            sounds.push_back(e);
        }
        json missing = json::object();
        // These are raw counts of log lines per loop. Unlike SoundProblems, nothing is left out
        // here for files that FMOD refused.
        for (const auto& [loop, n] : m.loopMissing) missing[loop] = n;
        // folder_found is false both when the lookup failed and when no lookup was logged, so it
        // does not by itself prove that the folder is absent.
        models.push_back({{"model", id},
                          {"folder", m.folder},
                          {"folder_found", m.bankLookedUp && !m.folderNotFound},
                          {"folder_retries", m.folderRetries},
                          {"sounds_loaded", opt(m.soundsLoaded)},
                          {"sounds", sounds},
                          {"game_sound_silenced", m.muted},
                          {"entered", m.entered},
                          {"loop_starts", m.loopStarts},
                          {"loop_restarts", m.loopRestarts},
                          {"shifts_up", m.shiftsUp},
                          {"shifts_down", m.shiftsDown},
                          {"gear_changes", m.gearChanges},
                          {"backfires", m.backfires},
                          {"backfire_missing_lines", m.backfireMissing},
                          {"loop_missing_lines", missing},
                          {"removed", m.removed}});
    }
    j["models"] = models;
    json timeline = json::array();
    for (const TimelineEntry& e : r.timeline)
        timeline.push_back({{"line", e.line}, {"seconds", e.seconds}, {"kind", e.kind}, {"text", e.text}});
    j["timeline"] = timeline;
    j["timeline_dropped"] = r.timelineDropped;
    j["pauses"] = r.pauses;
    j["resumes"] = r.resumes;
    j["game_silenced"] = r.gameSilenced;
    j["shutdown"] = {{"destructed", r.destructed}, {"process_exit", r.processExit}};
    json samples = json::array();
    for (const auto& [line, text] : r.samples) samples.push_back({{"line", line}, {"text", text}});
    j["not_understood"] = samples;
    json fixes = json::array();
    // The rank is not written out; the order of the array carries it.
    for (const Fix& f : r.fixes) fixes.push_back({{"severity", f.severity}, {"text", f.text}});
    j["fixes"] = fixes;
    j["models_not_listed_lines"] = r.otherModelLines;
    // Every text above is UTF-8 by construction; should one not be, the
    // caller says so and exits, it does not abort.
    try {
        // By default dump throws when a string is not valid UTF-8. The handler turns that into
        // std::runtime_error, the type ReadLogFile also throws, so one handler in the caller can
        // cover both.
        return j.dump(2) + "\n";
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("the findings could not be written as JSON: ") + e.what());
    }
}

// Builds the whole page as one string with its style inside, so it needs no other file. Text taken
// from the log goes through Escape, while severity, kind and encoding are inserted as they are and
// must stay plain words from the sets listed in the header. A new kind also needs its own "k-"
// style rule, or its mark gets the default fill.
std::string FormatHtml(const Report& r) {
    std::string o;
    o += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Ruskelt log: " + Escape(r.source) +
         "</title>\n<style>\n"
         "body{font-family:sans-serif;margin:1.5em;max-width:70em;color:#222}\n"
         "h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.5em;border-bottom:1px solid #ccc}\n"
         "li.ok::marker{content:'\\2714  ';color:#2a7}li.bad::marker{content:'\\2716  ';color:#c33}\n"
         "table{border-collapse:collapse}td,th{padding:2px 8px;text-align:left;vertical-align:top}\n"
         "tr:nth-child(even){background:#f4f4f4}.problem{color:#c33}.warning{color:#b70}.note{color:#557}\n"
         ".k-start{fill:#27a}.k-fmod{fill:#2a7}.k-vehicle{fill:#a5c}.k-bank{fill:#7a2}.k-drive{fill:#999}"
         ".k-pause{fill:#fa0}.k-problem{fill:#d33}.k-end{fill:#333}\n"
         "</style></head><body>\n";
    o += "<h1>Ruskelt log: " + Escape(r.source) + "</h1>\n<p id=\"size\">" + std::to_string(r.lines) + " lines, " +
         std::to_string(r.bytes) + " bytes" +
         (r.lastSeconds >= 0 ? ", " + Clock(r.lastSeconds).substr(1) + " of game session" : std::string()) + "</p>\n";

    if (r.encoding != "Windows-1252")
        o += "<p id=\"encoding\">Saved again as " + r.encoding +
             " (by an editor; the game writes Windows-1252): read as the game wrote it.</p>\n";
    o += "<h2>What to fix</h2>\n";
    if (!NeedsFixing(r))
        o += "<ul id=\"nothing\"><li class=\"ok\">Nothing: the plugin, FMOD and every sound folder worked.</li></ul>\n";
    // Tested apart from NeedsFixing, so notes are still listed below the "Nothing" line.
    if (!r.fixes.empty()) {
        o += "<ol id=\"fixes\">\n";
        for (const Fix& f : r.fixes)
            o += "<li class=\"" + f.severity + "\"><b>" + f.severity + ":</b> " + WithCode(Escape(f.text)) + "</li>\n";
        o += "</ol>\n";
    }

    auto list = [&](const char* id, const char* title, const std::vector<Verdict>& vs) {
        o += std::string("<h2>") + title + "</h2>\n<ul id=\"" + id + "\">\n";
        for (const Verdict& v : vs)
            o += std::string("<li class=\"") + (v.good ? "ok" : "bad") + "\">" + Escape(v.text) + "</li>\n";
        o += "</ul>\n";
    };
    list("startup", "Start-up", StartVerdicts(r));
    list("fmod", "FMOD", FmodVerdicts(r));

    o += "<h2>Models</h2>\n";
    // The paragraph and the table share one id, so a link or script finds the element either way.
    // The closing tag further down depends on the same condition; change both together.
    if (r.models.empty()) o += "<p id=\"models\">None: no vehicle was driven with the plugin running.</p>\n";
    else
        o += "<table id=\"models\"><tr><th>model</th><th>sound folder</th><th>problems</th>"
             "<th>game's sound</th><th>driving</th></tr>\n";
    for (const auto& [id, m] : r.models) {
        std::string problems;
        // The parts are escaped one by one and joined with line-break tags, which is why the
        // result goes into the cell without another Escape.
        for (const std::string& p : SoundProblems(m)) problems += (problems.empty() ? "" : "<br>") + Escape(p);
        o += "<tr><td>" + std::to_string(id) + "</td><td>" + Escape(BankSummary(r, m)) + "</td><td>" + problems +
             "</td><td>" + Escape(Muted(m)) + "</td><td>" + Escape(Activity(m)) + "</td></tr>\n";
    }
    if (!r.models.empty()) o += "</table>\n";
    if (r.otherModelLines > 0)
        o += "<p>... and lines about further models, not listed (" + std::to_string(r.otherModelLines) + ").</p>\n";

    // The timeline: one mark per moment along the session's time, then the list.
    o += "<h2>Timeline</h2>\n";
    if (r.timeline.empty()) {
        o += "<p id=\"timeline\">Nothing notable.</p>\n";
    } else {
        // Along the session's time; a session within one second (a simulated
        // run) along the lines instead.
        const bool byTime = r.lastSeconds > 0;
        // Never below 1, so the division that places the marks cannot be by zero, even for a log
        // whose lines carry no time.
        const int64_t span = byTime ? r.lastSeconds : std::max<int64_t>(static_cast<int64_t>(r.lines), 1);
        constexpr int kWidth = 1000;
        o += "<svg id=\"strip\" width=\"" + std::to_string(kWidth + 20) +
             "\" height=\"46\" role=\"img\" aria-label=\"moments over time\">\n"
             "<line x1=\"10\" y1=\"24\" x2=\"" +
             std::to_string(kWidth + 10) + "\" y2=\"24\" stroke=\"#888\"/>\n";
        for (const TimelineEntry& e : r.timeline) {
            const int64_t at = byTime ? e.seconds : static_cast<int64_t>(e.line);
            // A moment without a known time has no place on the strip, but it still gets its row
            // in the table below.
            if (at < 0) continue;
            // Multiplying before dividing keeps the integer result useful: at 900 of 3600 seconds,
            // 900 * 1000 / 3600 = 250, plus the margin of 10 gives 260. Dividing first would give
            // 0 for everything before the end. The minimum holds later moments at the right end,
            // 1010.
            const int64_t x = 10 + std::min<int64_t>(at, span) * kWidth / span;
            o += "<circle class=\"k-" + e.kind + "\" cx=\"" + std::to_string(x) + "\" cy=\"24\" r=\"5\"><title>" +
                 Escape(Clock(e.seconds) + " line " + std::to_string(e.line) + ": " + e.text) + "</title></circle>\n";
        }
        o += "<text x=\"10\" y=\"44\" font-size=\"11\">" + std::string(byTime ? "+0:00:00" : "line 1") +
             "</text><text x=\"" + std::to_string(kWidth - 60) + "\" y=\"44\" font-size=\"11\">" +
             Escape(byTime ? Clock(r.lastSeconds) : "line " + std::to_string(r.lines)) + "</text>\n</svg>\n";
        o += "<table id=\"timeline\"><tr><th>time</th><th>line</th><th>what happened</th></tr>\n";
        // The row's class is the bare kind, so rows of kind "problem" pick up the red that the
        // style sheet also gives to fixes of that severity.
        for (const TimelineEntry& e : r.timeline)
            o += "<tr class=\"" + e.kind + "\"><td>" + Escape(Clock(e.seconds)) + "</td><td>" + std::to_string(e.line) +
                 "</td><td>" + Escape(e.text) + "</td></tr>\n";
        o += "</table>\n";
        if (r.timelineDropped > 0)
            o += "<p>... and " + std::to_string(r.timelineDropped) + " more moments, not listed.</p>\n";
    }
    std::string totals = Totals(r);
    // Holds only for a lowercase ASCII letter, which Totals provides: 'p' is 112, and 112 - 97 +
    // 65 = 80 is 'P'.
    totals[0] = static_cast<char>(totals[0] - 'a' + 'A');
    o += "<p id=\"totals\">" + Escape(totals) + ".</p>\n";
    if (!r.samples.empty()) {
        o += "<h2>Lines not understood</h2>\n<ul id=\"foreign\">\n";
        for (const auto& [line, text] : r.samples)
            o += "<li>line " + std::to_string(line) + ": <code>" + Escape(text) + "</code></li>\n";
        o += "</ul>\n";
    }
    o += "</body></html>\n";
    return o;
}

}  // namespace logdoc
