/*
 * Turns the text log of the Ruskelt plugin into a Report: counters for each vehicle model, a
 * timeline, and a ranked list of fixes in plain words. ReadLogFile pushes raw chunks into Feed,
 * which cuts them into lines; Line checks the form and the time stamp, and Message matches the
 * text by its prefix and updates the report. Some messages only make sense after earlier ones, so
 * bankModel_ remembers whose sound folder is being read and activity_ gathers driving events until
 * the next timeline entry. Finish handles an unfinished last line, derives the fixes from the
 * totals, and moves the report out, so it must be called once, after the last Feed.
 */
#include "logdoc/log_doctor.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace logdoc {
namespace {

using namespace std::string_view_literals;

// Shared by foreign lines and unknown messages: both put their examples into the same samples
// list, so together they get eight places.
constexpr std::size_t kSampleCap = 8;
constexpr std::size_t kHookProblemCap = 16;

// A text shorter than the prefix is simply unequal, because substr stops at the end of `s`;
// callers need no length check of their own.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The whole number that starts at `s` (an optional minus, digits).
std::optional<long long> NumberAt(std::string_view s) {
    // from_chars skips no spaces and takes no plus sign, and it stops at the first non-digit, so
    // "411 folder=x" gives 411. A number too large for long long sets an error code and comes back
    // as nullopt.
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end == s.data()) return std::nullopt;
    return v;
}

// The number after the last `key` in `s`.
std::optional<long long> NumberAfterLast(std::string_view s, std::string_view key) {
    // Searching from the end matters for messages that carry a path before the number: a path that
    // itself contains the key does not mislead the search.
    std::size_t at = s.rfind(key);
    if (at == std::string_view::npos) return std::nullopt;
    return NumberAt(s.substr(at + key.size()));
}

// Narrows to int without wrapping: a number outside plus or minus 2147483647 counts as no number,
// just like a missing key.
std::optional<int> IntAfterLast(std::string_view s, std::string_view key) {
    auto v = NumberAfterLast(s, key);
    if (!v || *v < -2147483647LL || *v > 2147483647LL) return std::nullopt;
    return static_cast<int>(*v);
}

// "C:\Games\rskt\411\engine.wav" -> "engine.wav" (either separator).
std::string_view BaseName(std::string_view path) {
    // A path that ends in a separator gives an empty name, and one without a separator comes back
    // whole.
    std::size_t at = path.find_last_of("\\/");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day falls at the very end. 1970-01-01 is worked out as month 10 of 1969.
    y -= m <= 2;
    // Integer division cuts toward zero, so negative years are shifted by 399 first to round down.
    // This keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. For 7 June the month term is 3, (153 * 3 + 2) / 5 is 92 (March, April
    // and May together), and adding 7 - 1 gives 98. The -3 wraps as an unsigned value, but the sum
    // comes out right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and doe is 135080, so
    // 584388 + 135080 - 719468 gives 0, the intended start of the count.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// "Wed Jun  7 09:05:03 2023" -> seconds (local time taken as it stands), or -1.
int64_t StampSeconds(std::string_view s) {
    static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // Checks the fixed columns of the 24-character stamp before anything is indexed; the accesses
    // below rely on this length.
    if (s.size() < 24 || s[3] != ' ' || s[7] != ' ' || s[10] != ' ' || s[13] != ':' || s[16] != ':' || s[19] != ' ')
        return -1;
    std::size_t mon = kMonths.find(s.substr(4, 3));
    // The month names are run together, so a match must begin on a multiple of three: "Jun" is
    // found at 15 and becomes month 6, while "anF" is found at 1 and is refused.
    if (mon == std::string_view::npos || mon % 3 != 0) return -1;
    auto two = [&](std::size_t at) -> int {
        // A leading space counts as zero, because days below 10 are padded with one: " 7" reads as
        // 7.
        char a = s[at] == ' ' ? '0' : s[at], b = s[at + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
        return (a - '0') * 10 + (b - '0');
    };
    int day = two(8), h = two(11), mi = two(14), se = two(17);
    auto year = NumberAt(s.substr(20));
    if (day < 1 || h < 0 || mi < 0 || se < 0 || !year) return -1;
    // For "Wed Jun  7 09:05:03 2023" this is 19515 days * 86400 + 32703 seconds = 1686128703. Only
    // differences between two stamps are used later, so the missing time zone does not matter
    // there.
    return DaysFromCivil(*year, static_cast<unsigned>(mon / 3 + 1), static_cast<unsigned>(day)) * 86400 + h * 3600 +
           mi * 60 + se;
}

std::string Plural(uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

// An empty result means the code has no name here; CodeText tests for that and prints the bare
// number instead.
std::string_view FmodResultName(int code) {
    switch (code) {
        case 0: return "FMOD_OK";
        case 1: return "FMOD_ERR_BADCOMMAND";
        case 2: return "FMOD_ERR_CHANNEL_ALLOC";
        case 3: return "FMOD_ERR_CHANNEL_STOLEN";
        case 13: return "FMOD_ERR_FILE_BAD";
        case 18: return "FMOD_ERR_FILE_NOTFOUND";
        case 19: return "FMOD_ERR_FORMAT";
        case 20: return "FMOD_ERR_HEADER_MISMATCH";
        case 27: return "FMOD_ERR_INITIALIZED";
        case 28: return "FMOD_ERR_INTERNAL";
        case 29: return "FMOD_ERR_INVALID_FLOAT";
        case 30: return "FMOD_ERR_INVALID_HANDLE";
        case 31: return "FMOD_ERR_INVALID_PARAM";
        case 38: return "FMOD_ERR_MEMORY";
        case 40: return "FMOD_ERR_NEEDS3D";
        case 46: return "FMOD_ERR_NOTREADY";
        case 67: return "FMOD_ERR_UNINITIALIZED";
        case 68: return "FMOD_ERR_UNSUPPORTED";
        case 1001: return "FMOD_ERR_DLL_MISSING";  // ours, not FMOD's
        default: return "";
    }
}

// Gives a phrase for every code, so callers can append it without a check. That includes -1, which
// the parser stores when a failure line carries no readable number.
std::string FmodResultPlain(int code) {
    switch (code) {
        case 0: return "success";
        case 1: return "FMOD was asked something it cannot do in its state";
        case 2: return "all of FMOD's channels are in use";
        case 3: return "the sound's channel was taken over by a newer sound";
        case 13: return "the file is not a sound file FMOD can read (damaged, or not really a WAV)";
        case 18: return "the file could not be found or opened";
        case 19: return "the file's format is not one FMOD decodes";
        case 20: return "the fmod.dll is not from the FMOD Core 2.03 series (another FMOD version)";
        case 27: return "FMOD was started twice";
        case 28: return "FMOD failed inside itself";
        case 29: return "FMOD was given an invalid number";
        case 30: return "FMOD was given a sound or channel that no longer exists";
        case 31: return "FMOD was given an invalid value";
        case 38: return "FMOD ran out of memory";
        case 40: return "a 3D setting on a sound that is not 3D";
        case 46: return "FMOD was used before it was started";
        case 67: return "FMOD was used before it was started";
        case 68: return "FMOD does not support this here";
        case 1001: return "fmod.dll is missing or could not be loaded (not found beside Ruskelt.asi or gta_sa.exe, "
                          "not a 32-bit DLL, or a function Ruskelt needs is not in it)";
        default: return "an FMOD error this tool does not know";
    }
}

// 18 becomes "FMOD_ERR_FILE_NOTFOUND (18)", while a code without a name, such as -1, becomes "code
// -1".
std::string CodeText(int code) {
    std::string_view name = FmodResultName(code);
    return name.empty() ? "code " + std::to_string(code) : std::string(name) + " (" + std::to_string(code) + ")";
}

std::string Word(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

// Log text goes through here before it reaches the report, since names and paths in it may hold
// bytes that are not valid UTF-8 on their own. Without keepControls, control characters other than
// tab become '?', so a stray one cannot disturb the output.
std::string Cp1252ToUtf8(std::string_view text, bool keepControls) {
    // 0x80..0x9F as Windows-1252 maps them; the five holes become U+FFFD.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Plain char may be signed, so without this cast the bytes from 0x80 up could compare as
        // negative and miss the table.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            const bool control = (c < 0x20 && c != '\t') || c == 0x7F;
            out += control && !keepControls ? '?' : ch;
            continue;
        }
        // From 0xA0 up, Windows-1252 and Unicode share the same numbers, so only the 32 values
        // below that need the table.
        unsigned u = c < 0xA0 ? kHigh[c - 0x80] : c;
        // Two bytes are enough below 0x800: 0xE9 becomes C3 A9. The euro sign, 0x80, maps to
        // U+20AC and takes three: E2 82 AC. No table value needs four.
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// True only when the log showed an attempt to load the file and it did not end as loaded. A file
// that was never mentioned gives false, which lets Finish tell "refused" from "not there".
bool Refused(const ModelReport& m, std::string_view file) {
    for (const SoundOutcome& s : m.sounds)
        if (s.file == file && !s.loaded) return true;
    return false;
}

LogDoctor::LogDoctor(std::string source) { r_.source = std::move(source); }

// Chunks may end anywhere, even inside a line. Fed "ab" and then "c\nd", it hands on "abc" and
// keeps "d" in pending_ for the next chunk or for Finish.
void LogDoctor::Feed(std::string_view bytes) {
    r_.bytes += bytes.size();
    while (!bytes.empty()) {
        std::size_t nl = bytes.find('\n');
        if (nl == std::string_view::npos) {
            Keep(bytes);
            return;
        }
        // A line that lies whole inside the chunk is passed on as a view, without a copy; only a
        // line begun in an earlier chunk is joined in pending_.
        if (pending_.empty()) {
            Line(bytes.substr(0, nl));
        } else {
            Keep(bytes.substr(0, nl));
            // Line gets a view into pending_, so the clearing has to come after the call.
            Line(pending_);
            pending_.clear();
        }
        bytes.remove_prefix(nl + 1);
    }
}

// A line split across chunks. Lines of the log are short (a message is cut at
// 1023 bytes); a file with no line ends at all must not grow this without end.
void LogDoctor::Keep(std::string_view part) {
    constexpr std::size_t kLongest = 8192;
    // Past the limit the rest of the line is dropped until its line end arrives; it still counts
    // as one line.
    if (pending_.size() < kLongest) pending_.append(part.substr(0, kLongest - pending_.size()));
}

// Creates the entry on first mention, so calling this is enough to make a model appear in the
// report.
ModelReport& LogDoctor::Model(int id) {
    ModelReport& m = r_.models[id];
    m.model = id;
    return m;
}

// Finds the record that a LoadWav line speaks about. Those lines name a file but no model, so the
// owner is taken from bankModel_, set by the "LoadBankForModel: modelId=" line before them. Use
// the returned reference at once: a later call may add a sound and move the others.
SoundOutcome& LogDoctor::BankSound(std::string_view path) {
    std::string file(BaseName(path));
    // Outside a bank load, a sound is taken to be the start-up chime. The record is kept between
    // calls, so a failure line and a later success line for it add up.
    if (bankModel_ < 0) {
        if (!r_.testSound) r_.testSound = SoundOutcome{};
        r_.testSound->file = Cp1252ToUtf8(file);
        return *r_.testSound;
    }
    ModelReport& m = Model(bankModel_);
    std::string name = Cp1252ToUtf8(file);
    // A folder read a second time updates the sounds already listed instead of doubling them.
    for (SoundOutcome& s : m.sounds)
        if (s.file == name) return s;
    m.sounds.push_back(SoundOutcome{name});
    return m.sounds.back();
}

void LogDoctor::Note(std::string kind, std::string text) {
    // Driving gathered so far happened before this event, so its summary must enter the timeline
    // first to keep the order.
    FlushDriving();
    // Once the timeline is full, further entries are only counted; the counters in the report go
    // on regardless.
    if (r_.timeline.size() >= kTimelineCap) {
        ++r_.timelineDropped;
        return;
    }
    r_.timeline.push_back(TimelineEntry{lineNo_, nowSeconds_, std::move(kind), std::move(text)});
}

// Folds the gathered events into one entry, such as "model 411 driving: 1 loop start, 3 shifts",
// with several models joined by semicolons. It writes to the timeline itself instead of calling
// Note, which would call back into this method.
void LogDoctor::FlushDriving() {
    if (activity_.empty()) return;
    std::string text;
    for (const auto& [model, a] : activity_) {
        std::vector<std::string> pieces;
        if (a.loopStarts) pieces.push_back(Plural(a.loopStarts, "loop start", "loop starts"));
        if (a.restarts) pieces.push_back(Plural(a.restarts, "loop restart", "loop restarts"));
        if (a.shifts) pieces.push_back(Plural(a.shifts, "shift", "shifts"));
        if (a.backfires) pieces.push_back(Plural(a.backfires, "backfire", "backfires"));
        if (!text.empty()) text += "; ";
        text += "model " + std::to_string(model) + " driving:";
        for (std::size_t i = 0; i < pieces.size(); ++i) text += (i ? ", " : " ") + pieces[i];
    }
    // Cleared before the cap is checked, so a summary that is dropped is not carried into the next
    // one.
    activity_.clear();
    if (r_.timeline.size() >= kTimelineCap) {
        ++r_.timelineDropped;
        return;
    }
    // The entry bears the line and time of the first event in the group, not those of the event
    // that closed it.
    r_.timeline.push_back(TimelineEntry{activityLine_, activitySince_, "drive", std::move(text)});
}

// Sorts one line into message, foreign line or cut line. `cut` marks text that had no line end
// when the input stopped; only Finish passes it as true.
void LogDoctor::Line(std::string_view line, bool cut) {
    ++lineNo_;
    ++r_.lines;
    // Logs with Windows line ends keep a '\r' here, since the split is on '\n' alone; left in
    // place, it would defeat the exact message comparisons.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (cut) r_.endsMidLine = true;
    // Finish passes only non-empty text, so this is a lone '\r' whose '\n' never came. It holds
    // nothing to read and is taken out of the line count.
    if (line.empty() && cut) {
        --r_.lines;
        return;
    }
    // 27 is the 24-character stamp plus the three characters " : ". Anything else, blank lines
    // included, is foreign.
    if (line.size() < 27 || line.substr(24, 3) != " : ") {
        ++r_.foreignLines;
        if (r_.samples.size() < kSampleCap) r_.samples.emplace_back(lineNo_, Cp1252ToUtf8(line.substr(0, 200)));
        return;
    }
    std::string_view stamp = line.substr(0, 24);
    // Many lines in a row share the same second, so the date is worked out again only when the
    // stamp text changes.
    if (stamp != lastStamp_) {
        lastStamp_.assign(stamp);
        lastStampSeconds_ = StampSeconds(stamp);
    }
    // Times in the report count from the first readable stamp: with a first line at 09:05:03, one
    // at 09:07:10 is at 127 seconds. A line whose stamp cannot be read keeps the time of the line
    // before it.
    if (lastStampSeconds_ >= 0) {
        if (firstSeconds_ < 0) firstSeconds_ = lastStampSeconds_;
        nowSeconds_ = lastStampSeconds_ - firstSeconds_;
        r_.lastSeconds = nowSeconds_;
    }
    std::string_view m = line.substr(27);
    // A cut message is quoted but not interpreted, because its last number may be incomplete:
    // "model=41" could be the start of "model=411".
    if (cut) {
        Note("problem", "the log ends inside this line: \"" + Cp1252ToUtf8(m.substr(0, 120)) + "\"");
        return;
    }
    Message(m);
}

// Tests the message against known beginnings, and the first match ends the search. Messages that
// are recognised but carry nothing for the report must still return early, or they would be
// counted as unknown at the bottom.
void LogDoctor::Message(std::string_view m) {
    // The per-frame lines first: they are most of a long log.
    if (StartsWith(m, "WIND: "sv) || StartsWith(m, "Backfire check "sv) || StartsWith(m, "UpdateInstance: accel "sv)) {
        return;
    }
    if (StartsWith(m, "PlayOverlayOnceIfReady: played '"sv)) {
        auto model = IntAfterLast(m, "model="sv);
        if (!model) return;
        ModelReport& md = Model(*model);
        // The start of the group has to be stored before activity_[*model] adds an entry, since an
        // empty map is the sign that a new group begins.
        if (activity_.empty()) {
            activitySince_ = nowSeconds_;
            activityLine_ = lineNo_;
        }
        Activity& a = activity_[*model];
        std::string_view what = m.substr("PlayOverlayOnceIfReady: played '"sv.size());
        // The closing quote is part of the comparison, so a longer name that merely begins with
        // "backfire" does not count.
        if (StartsWith(what, "backfire'"sv)) {
            ++md.backfires;
            ++a.backfires;
        } else if (StartsWith(what, "shiftup'"sv)) {
            ++md.shiftsUp;
            ++a.shifts;
        } else if (StartsWith(what, "shiftdn'"sv)) {
            ++md.shiftsDown;
            ++a.shifts;
        }
        return;
    }
    if (StartsWith(m, "Gear change: model="sv)) {
        if (auto model = IntAfterLast(m, "model="sv)) ++Model(*model).gearChanges;
        return;
    }
    if (StartsWith(m, "EnsureLoopPlaying: started '"sv) || StartsWith(m, "Loop died; restarting loop for model="sv)) {
        auto model = IntAfterLast(m, "model="sv);
        if (!model) return;
        if (activity_.empty()) {
            activitySince_ = nowSeconds_;
            activityLine_ = lineNo_;
        }
        // The first letter tells the two accepted messages apart: 'E' for EnsureLoopPlaying, 'L'
        // for "Loop died".
        if (m[0] == 'E') {
            ++Model(*model).loopStarts;
            ++activity_[*model].loopStarts;
        } else {
            ++Model(*model).loopRestarts;
            ++activity_[*model].restarts;
        }
        return;
    }
    if (StartsWith(m, "EnsureLoopPlaying: missing '"sv)) {
        auto model = IntAfterLast(m, "model="sv);
        std::string_view rest = m.substr("EnsureLoopPlaying: missing '"sv.size());
        std::string name(rest.substr(0, rest.find('\'')));
        if (!model) return;
        uint64_t& n = Model(*model).loopMissing[Cp1252ToUtf8(name)];
        // The counter rises each time, but only the first miss of a loop on a model goes to the
        // timeline; a plugin that asks again and again would otherwise fill it.
        if (n++ == 0) Note("problem", "model " + std::to_string(*model) + " wants its " + name + " loop but has no " + name + ".wav");
        return;
    }
    if (StartsWith(m, "EnsureLoopPlaying: not started (possibly paused) '"sv)) {
        if (auto model = IntAfterLast(m, "model="sv)) ++Model(*model).loopNotStarted;
        return;
    }
    if (StartsWith(m, "Backfire missing for model="sv)) {
        if (auto model = IntAfterLast(m, "model="sv)) ++Model(*model).backfireMissing;
        return;
    }
    if (StartsWith(m, "PlayLoop failed r="sv) || StartsWith(m, "PlayOneShot playSound failed r="sv)) {
        auto code = IntAfterLast(m, "r="sv);
        if (!code) return;
        // Index 4 is the letter after "Play": 'L' in PlayLoop, 'O' in PlayOneShot. Failures are
        // counted by FMOD code, and a code enters the timeline only the first time it appears in
        // its table.
        auto& table = m[4] == 'L' ? r_.playLoopFailed : r_.oneShotFailed;
        if (table[*code]++ == 0)
            Note("problem", std::string(m[4] == 'L' ? "a loop" : "a one-shot") + " could not be started: " +
                                CodeText(*code) + ", " + FmodResultPlain(*code));
        return;
    }

    // Start-up and shut-down.
    if (m == "Log started"sv) {
        ++r_.logStarts;
        // A second start resets nothing, so counters and flags from every session in the file add
        // up; Finish adds a note when there was more than one.
        Note("start", r_.logStarts == 1 ? "the game loaded the plugin (Log started)"
                                        : "the plugin was loaded again (a second session in the same file)");
        return;
    }
    if (StartsWith(m, "Ruskelt: supported game executable (0x"sv)) {
        r_.executable = "supported";
        unsigned word = 0;
        std::string_view hex = m.substr("Ruskelt: supported game executable (0x"sv.size());
        // The "0x" is part of the matched prefix, as from_chars in base 16 does not accept it.
        // Reading stops at the closing bracket, and the word stays 0 if there are no hex digits.
        std::from_chars(hex.data(), hex.data() + hex.size(), word, 16);
        r_.executableWord = word;
        char text[64];
        std::snprintf(text, sizeof text, "supported game executable (0x%08X): the game is hooked", word);
        Note("start", text);
        return;
    }
    if (StartsWith(m, "Ruskelt: unsupported game executable ("sv)) {
        std::string_view rest = m.substr("Ruskelt: unsupported game executable ("sv.size());
        if (StartsWith(rest, "unreadable"sv)) {
            r_.executable = "unreadable";
        } else {
            r_.executable = "unsupported";
            unsigned word = 0;
            if (StartsWith(rest, "0x"sv)) std::from_chars(rest.data() + 2, rest.data() + rest.size(), word, 16);
            r_.executableWord = word;
        }
        Note("problem", "the plugin refused this game executable and hooked nothing");
        return;
    }
    if (m == "RuskeltPlugin constructed (menu/pause handlers attached)"sv) {
        r_.constructed = true;
        Note("start", "the plugin started");
        return;
    }
    if (StartsWith(m, "InstallEventHook: "sv)) {
        std::string text = Cp1252ToUtf8(m.substr("InstallEventHook: "sv.size()));
        // The list is capped but the timeline entry is not tied to that cap, so later hook
        // problems still show up there.
        if (r_.hookProblems.size() < kHookProblemCap) r_.hookProblems.push_back(text);
        Note("problem", "hook: " + text);
        return;
    }
    if (m == "InitFMOD: starting..."sv) {
        r_.initStarted = true;
        inInit_ = true;
        Note("fmod", "the game finished starting; audio start-up begins");
        return;
    }
    if (StartsWith(m, "FMOD create failed r="sv)) {
        // With no readable number the result becomes -1 rather than staying unset, so Finish still
        // reports the failure, as an unknown code.
        r_.createResult = IntAfterLast(m, "r="sv).value_or(-1);
        Note("problem", "FMOD did not start: " + CodeText(*r_.createResult) + ", " + FmodResultPlain(*r_.createResult));
        return;
    }
    if (StartsWith(m, "FMOD init result r="sv)) {
        r_.initResult = IntAfterLast(m, "r="sv).value_or(-1);
        if (*r_.initResult == 0)
            Note("fmod", "FMOD started");
        else
            Note("problem", "FMOD could not start sound output: " + CodeText(*r_.initResult) + ", " +
                                FmodResultPlain(*r_.initResult));
        return;
    }
    if (m == "Played test.wav"sv) {
        r_.testPlayed = true;
        Note("fmod", "the start-up chime test.wav was played");
        return;
    }
    if (StartsWith(m, "LoadFMODLogo: "sv)) {
        std::string_view rest = m.substr(14);
        // The phrases are matched as the log words them, partly in Portuguese. Only "missing"
        // leads to a note in Finish.
        r_.logo = StartsWith(rest, "loaded"sv)          ? "loaded"
                  : StartsWith(rest, "logo.txd nao"sv)  ? "missing"
                  : StartsWith(rest, "txd carregado"sv) ? "no texture"
                                                        : "failed";
        return;
    }
    if (StartsWith(m, "LoadWav: loaded "sv)) {
        std::string_view rest = m.substr("LoadWav: loaded "sv.size());
        // Cutting at the last " loop=" leaves a path with spaces whole; if it is absent, the rest
        // of the line is the path.
        std::size_t at = rest.rfind(" loop=");
        SoundOutcome& s = BankSound(at == std::string_view::npos ? rest : rest.substr(0, at));
        // loaded2d is left alone on purpose: if a createSound failure for this file came before,
        // the pair loaded and loaded2d means that only the plain 2D attempt worked.
        s.loaded = true;
        return;
    }
    if (StartsWith(m, "LoadWav: createSound failed "sv)) {
        std::string_view rest = m.substr("LoadWav: createSound failed "sv.size());
        std::size_t at = rest.rfind(" r=");
        SoundOutcome& s = BankSound(at == std::string_view::npos ? rest : rest.substr(0, at));
        // Outcomes follow the next line for the file. "createSound failed" and then "loaded" gives
        // a 2D warning with the first code; followed by "fallback failed", both flags end false
        // and the newer code is kept; with nothing after it, the sound counts as refused.
        s.loaded2d = true;  // until the fallback says otherwise
        s.code = IntAfterLast(m, " r="sv).value_or(-1);
        return;
    }
    if (StartsWith(m, "LoadWav fallback failed "sv)) {
        std::string_view rest = m.substr("LoadWav fallback failed "sv.size());
        std::size_t at = rest.rfind(" r=");
        SoundOutcome& s = BankSound(at == std::string_view::npos ? rest : rest.substr(0, at));
        s.loaded = false;
        s.loaded2d = false;
        s.code = IntAfterLast(m, " r="sv).value_or(-1);
        return;
    }
    if (StartsWith(m, "Created audio instance for player vehicle modelId="sv)) {
        inInit_ = false;
        auto model = IntAfterLast(m, "modelId="sv);
        if (!model) return;
        ++Model(*model).entered;
        Note("vehicle", "the player got into a vehicle of model " + std::to_string(*model));
        return;
    }
    if (StartsWith(m, "LoadBankForModel: modelId="sv)) {
        auto model = IntAfterLast(m, "modelId="sv);
        if (!model) return;
        ModelReport& md = Model(*model);
        // The earlier lookup of this model ended with neither "finished" nor "folder not found",
        // so this is a repeat. The && chain raises folderRetries only in that case, and only the
        // first repeat is put in the timeline.
        if (md.bankLookedUp && !md.soundsLoaded && !md.folderNotFound && md.folderRetries++ == 0)
            Note("problem", "model " + std::to_string(*model) + ": its sound folder could not be read");
        // From here until the "finished" or "folder not found" line, LoadWav lines belong to this
        // model.
        bankModel_ = *model;
        md.bankLookedUp = true;
        std::size_t at = m.find(" folder=");
        // 8 is the length of " folder=". The folder runs to the end of the line, so spaces in it
        // survive.
        if (at != std::string_view::npos) md.folder = Cp1252ToUtf8(m.substr(at + 8));
        return;
    }
    if (StartsWith(m, "LoadBankForModel: folder not found "sv)) {
        // This message is read without a model id of its own; the model is the one the lookup line
        // before it announced.
        if (bankModel_ >= 0) {
            ModelReport& md = Model(bankModel_);
            md.folderNotFound = true;
            Note("bank", "model " + std::to_string(bankModel_) + ": no sound folder (" +
                             Cp1252ToUtf8(m.substr("LoadBankForModel: folder not found "sv.size())) +
                             "); the game's own sound stays");
        }
        bankModel_ = -1;
        return;
    }
    if (StartsWith(m, "LoadBankForModel: finished modelId="sv)) {
        auto model = IntAfterLast(m, "modelId="sv);
        auto sounds = IntAfterLast(m, "sounds="sv);
        if (model) {
            ModelReport& md = Model(*model);
            // Being set at all, even to 0, marks the folder as read. The retry test above and
            // several checks in Finish depend on that difference between 0 and unset.
            md.soundsLoaded = sounds.value_or(0);
            Note("bank", "model " + std::to_string(*model) + ": sound folder read, " +
                             Plural(static_cast<uint64_t>(md.soundsLoaded.value()), "sound", "sounds") + " loaded");
        }
        bankModel_ = -1;
        return;
    }
    if (StartsWith(m, "MuteGameVehicleAudio: done model="sv)) {
        if (auto model = IntAfterLast(m, "model="sv)) {
            ModelReport& md = Model(*model);
            // Only the first silencing of a model is put in the timeline, although the line may
            // come again for another vehicle of the same model.
            if (!md.muted) Note("bank", "model " + std::to_string(*model) + ": the game's own engine sound is silenced");
            md.muted = true;
        }
        return;
    }
    if (StartsWith(m, "MuteGameVehicleAudio: model="sv)) {
        if (auto model = NumberAt(m.substr("MuteGameVehicleAudio: model="sv.size())))
            Model(static_cast<int>(*model)).muteStarted = true;
        return;
    }
    if (StartsWith(m, "OnProcess: vehicle pointer invalid, stopping channels for model="sv)) {
        if (auto model = IntAfterLast(m, "model="sv)) {
            ++Model(*model).removed;
            Note("vehicle", "the game removed a vehicle of model " + std::to_string(*model) + "; its sounds stopped");
        }
        return;
    }
    // Recognised only so that it is not counted as an unknown message; it changes nothing in the
    // report.
    if (StartsWith(m, "OnProcess: removed audio instance"sv)) return;
    if (m == "Game paused by user - muting volumes"sv) {
        ++r_.pauses;
        Note("pause", "the player paused the game");
        return;
    }
    if (m == "Game resumed - restoring volumes"sv) {
        ++r_.resumes;
        Note("pause", "the game runs again");
        return;
    }
    if (m == "Events::onPauseAllSounds -> muting volumes"sv) {
        ++r_.gameSilenced;
        Note("pause", "the game silenced all its sounds (menu, lost focus or a cut-scene)");
        return;
    }
    if (m == "ShutdownAudio: process exiting, FMOD left to the system"sv) {
        r_.processExit = true;
        Note("end", "the game is exiting");
        return;
    }
    if (m == "RuskeltPlugin destructed"sv) {
        r_.destructed = true;
        Note("end", "the plugin shut down");
        return;
    }
    ++r_.unknownMessages;
    if (r_.samples.size() < kSampleCap) r_.samples.emplace_back(lineNo_, Cp1252ToUtf8(m.substr(0, 200)));
}

// Works in three steps: close the input, turn the collected facts into fixes, and sort these by
// rank. A lower rank comes earlier in the list, so faults that stop the whole plugin precede those
// of one model or one sound.
Report LogDoctor::Finish() {
    if (!pending_.empty()) {
        // The text is moved to a local first, and pending_ is then cleared because a moved-from
        // string has no defined content.
        std::string last = std::move(pending_);
        pending_.clear();
        Line(last, true);
    }
    // Driving at the very end of the log has no later event to push it out, so it is written here.
    FlushDriving();
    Report& r = r_;
    std::vector<Fix>& fixes = r.fixes;
    auto add = [&](int rank, const char* severity, std::string text) {
        fixes.push_back(Fix{rank, severity, std::move(text)});
    };

    // The empty log is tested first because its zero foreign lines equal its zero lines, which
    // would bring it close to matching the next test as well.
    if (r.lines == 0) {
        add(0, "problem",
            "The log is empty. If the game ran, the plugin was not loaded: check the ASI loader, and that "
            "Ruskelt.asi lies where the loader looks (the game folder).");
    } else if (r.logStarts == 0 && !r.constructed && r.foreignLines == r.lines) {
        add(0, "problem", "This does not look like a Ruskelt log: no line has the log's form.");
    }
    if (r.executable == "unsupported" || r.executable == "unreadable") {
        const std::string word = Word(r.executableWord);
        add(1, "problem",
            std::string("The plugin refused this game executable") +
                (r.executable == "unsupported" ? std::string(" (version word ") + word + ")" : std::string()) +
                " and hooked nothing, so it stays silent. Ruskelt works only with the GTA San Andreas 1.0 US "
                "executable (gta_sa.exe); use that one.");
    }
    if (r.logStarts > 0 && !r.constructed && r.executable.empty()) {
        add(2, "problem", "The plugin was loaded but did not start (no \"RuskeltPlugin constructed\" line).");
    }
    if (!r.hookProblems.empty()) {
        add(3, "problem",
            "Part of the game could not be hooked (" + r.hookProblems.front() +
                "). Either the executable is not the 1.0 US version, or another mod patched the same place: try "
                "without other mods.");
    }
    // Left out when the executable was refused: nothing is hooked then, and the fix of rank 1
    // already explains the silence.
    if (r.constructed && !r.initStarted && r.executable != "unsupported" && r.executable != "unreadable") {
        add(4, "problem",
            r.destructed ? "The game never told the plugin it had finished starting (no \"InitFMOD: starting...\"): "
                           "the game quit before that, or its version is not the supported one."
                         : "The game never told the plugin it had finished starting (no \"InitFMOD: starting...\").");
    }
    // Set only by a "create failed" line. The two codes that point to the fmod.dll itself get
    // instructions of their own; the rest, -1 included, get the general text.
    if (r.createResult) {
        int c = *r.createResult;
        if (c == 1001)
            add(5, "problem",
                "FMOD did not start: fmod.dll is missing or could not be loaded. Put fmod.dll from the FMOD Engine "
                "2.03 download for Windows (the 32-bit x86 core library, api\\core\\lib\\x86\\fmod.dll, not fmodL.dll) "
                "into the game folder beside gta_sa.exe.");
        else if (c == 20)
            add(5, "problem",
                "FMOD did not start: the fmod.dll found is not from the FMOD Core 2.03 series. Replace it with "
                "fmod.dll from the FMOD Engine 2.03 download for Windows (32-bit x86 core library).");
        else
            add(5, "problem", "FMOD did not start: " + CodeText(c) + ", " + FmodResultPlain(c) + ".");
    }
    if (r.initResult && *r.initResult != 0) {
        add(6, "problem",
            "FMOD could not start the sound output (" + CodeText(*r.initResult) + ", " +
                FmodResultPlain(*r.initResult) + "): check that Windows has a working sound device.");
    }
    if (r.testSound && !r.testSound->loaded) {
        add(20, "warning",
            "The start-up chime rskt\\test.wav did not load (" + CodeText(r.testSound->code) + ", " +
                FmodResultPlain(r.testSound->code) + ").");
    }
    for (const auto& [id, m] : r.models) {
        // The checks further down are about a folder that was read, so a model without one is
        // finished here.
        if (m.folderNotFound) {
            add(10, "warning",
                "Model " + std::to_string(id) + " has no sound folder, so it kept the game's own sound. If it should "
                "have one, make the folder " + m.folder + " (named by the model id, inside rskt beside Ruskelt.asi).");
            continue;
        }
        // folderRetries counts repeats, not tries: three lookups without an outcome leave it at 2,
        // and the text says 3.
        if (m.folderRetries > 0 && !m.soundsLoaded) {
            add(10, "problem",
                "The sound folder of model " + std::to_string(id) + " (" + m.folder + ") could not be read (tried " +
                    std::to_string(m.folderRetries + 1) +
                    " times): the system refused it (no permission, or a link that points back at itself). The "
                    "model keeps the game's own sound. Check the folder's permissions.");
            continue;
        }
        // An empty sounds list means that not one file was even attempted, which points to the
        // file names. If files were tried and refused, the loop below reports each with its code
        // instead.
        if (m.soundsLoaded && *m.soundsLoaded == 0 && m.sounds.empty()) {
            add(11, "problem",
                "The sound folder of model " + std::to_string(id) +
                    " was found but no sound loaded: the file names must be exactly idle.wav, engine.wav, wind.wav, "
                    "shiftup.wav, shiftdn.wav, backfire.wav, in lower case. The model is silent.");
        }
        for (const SoundOutcome& s : m.sounds) {
            if (!s.loaded)
                add(12, "problem",
                    "The sound " + s.file + " of model " + std::to_string(id) + " was refused: " + CodeText(s.code) +
                        ", " + FmodResultPlain(s.code) + ". Save it again as a PCM WAV.");
            else if (s.loaded2d)
                add(21, "warning",
                    "The sound " + s.file + " of model " + std::to_string(id) + " loaded only as a plain (2D) sound (" +
                        CodeText(s.code) + "): it plays, but not placed at the vehicle.");
        }
        for (const auto& [loop, n] : m.loopMissing) {
            // Loop names carry no extension, so "idle" is compared as "idle.wav", the form in
            // which BankSound stores the file.
            if (Refused(m, loop + ".wav")) continue;  // said above
            add(13, "problem",
                "Model " + std::to_string(id) + " has no " + loop + ".wav, so it was silent whenever the " + loop +
                    " loop was wanted. Add " + loop + ".wav to its folder.");
        }
        if (m.soundsLoaded && !m.muted) {
            add(14, "warning",
                "The game's own engine sound of model " + std::to_string(id) +
                    " was not seen being silenced (no \"MuteGameVehicleAudio: done\" line): both sounds may play.");
        }
        if (m.backfireMissing > 0 && !Refused(m, "backfire.wav")) {
            add(30, "note",
                "Model " + std::to_string(id) + " has no backfire.wav: the exhaust pops it would have played were "
                "left out (optional).");
        }
    }
    for (const auto& [code, n] : r.playLoopFailed)
        add(15, "problem", "Loops could not be started " + Plural(n, "time", "times") + ": " + CodeText(code) + ", " +
                               FmodResultPlain(code) + ".");
    for (const auto& [code, n] : r.oneShotFailed)
        add(16, "warning", "One-shots could not be started " + Plural(n, "time", "times") + ": " + CodeText(code) +
                               ", " + FmodResultPlain(code) + ".");
    // A plugin that started should also log its end. The other branch covers a cut line when the
    // end was logged or the start never was.
    if (r.lines > 0 && r.constructed && !r.destructed) {
        add(22, "warning",
            r.endsMidLine ? "The log ends in the middle of a line and without \"RuskeltPlugin destructed\": the game "
                            "crashed or was killed (or the file was copied while the game ran)."
                          : "The log ends without \"RuskeltPlugin destructed\": the game crashed, was killed, or is "
                            "still running.");
    } else if (r.endsMidLine) {
        add(22, "warning", "The log ends in the middle of a line.");
    }
    // Mentioned only when FMOD did start; otherwise the missing logo would distract from the real
    // trouble.
    if (r.initResult && *r.initResult == 0 && r.logo == "missing")
        add(31, "note", "No fmod.txd beside Ruskelt.asi: no FMOD logo in the menu (sound is not affected).");
    if (r.foreignLines > 0 || r.unknownMessages > 0) {
        add(32, "note",
            "Some lines were not understood (" + Plural(r.foreignLines, "foreign line", "foreign lines") + ", " +
                Plural(r.unknownMessages, "unknown message", "unknown messages") +
                "): the log may have been edited, or written by another version of Ruskelt.");
    }
    if (r.logStarts > 1) {
        add(33, "note", "The file holds " + std::to_string(r.logStarts) + " sessions; all of them are read together.");
    }
    // Stable, so fixes of equal rank stay in the order they were added, for example the sounds of
    // one model in the order the log named them.
    std::stable_sort(fixes.begin(), fixes.end(), [](const Fix& a, const Fix& b) { return a.rank < b.rank; });
    // r_ is a member, so without the move the whole report would be copied. `r` and `fixes` refer
    // into it and must not be used after this.
    return std::move(r_);
}

Report ReadLogFile(const std::filesystem::path& file) {
    // Binary mode keeps the byte count equal to the file's and leaves the '\r' characters for Line
    // to strip.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    LogDoctor doctor(file.string());
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read is usually short and sets the fail state, yet its bytes are valid; gcount
        // tells how many, and they are fed before the loop tests the stream again.
        std::streamsize got = in.gcount();
        if (got <= 0) break;
        doctor.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    // Reaching the end sets only the eof and fail bits, so bad() singles out a real read error. It
    // is checked before Finish so that half a log is not reported as if it were whole.
    if (in.bad()) throw std::runtime_error("cannot read " + file.string());
    return doctor.Finish();
}

}  // namespace logdoc
