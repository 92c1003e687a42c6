/*
 * Turns the bytes of a plugin log into a Report: a timeline, per-model findings and advice sorted
 * by urgency. ReadLogFile pushes chunks into LogDoctor::Feed, which settles the encoding from the
 * first three bytes and passes UTF-8 or raw bytes to Split. Split hands whole lines to Line, which
 * checks the time stamp, and Message matches the text against known prefixes and updates r_, the
 * report under construction. State carries over between lines: the bank being loaded, driving
 * counts not yet on the timeline, and the first and current times. Finish must come once, after
 * the last Feed, since it flushes what is held back, derives the fixes and moves the report out.
 */
#include "logdoc/log_doctor.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "host/input_file.h"

namespace logdoc {
namespace {

using namespace std::string_view_literals;

// Shared by the two kinds of sample in r_.samples: lines without the log's form and messages with
// the form but no known prefix. Whichever come first fill it; the counters go on past it.
constexpr std::size_t kSampleCap = 8;
// Limits only the stored hook texts. A hook line past the cap still goes to the timeline through
// Note.
constexpr std::size_t kHookProblemCap = 16;

// substr clamps to the length of `s`, so an `s` shorter than `p` compares unequal instead of
// reading past its end.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The whole number that starts at `s` (an optional minus, digits).
std::optional<long long> NumberAt(std::string_view s) {
    // from_chars takes no leading space or plus sign and stops at the first character that is not
    // a digit, so "19) x" gives 19. No digits, or a value too large for long long, gives nullopt
    // rather than zero.
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end == s.data()) return std::nullopt;
    return v;
}

// The number after the last `key` in `s`.
std::optional<long long> NumberAfterLast(std::string_view s, std::string_view key) {
    // The last match counts because file paths come before the numbers in several messages, and a
    // path may itself contain the key's letters.
    std::size_t at = s.rfind(key);
    if (at == std::string_view::npos) return std::nullopt;
    return NumberAt(s.substr(at + key.size()));
}

// Narrows to int, and an out-of-range value counts as no number, so a damaged log cannot wrap
// round to some other model or code. The lower bound is -2147483647, which leaves out the smallest
// int.
std::optional<int> IntAfterLast(std::string_view s, std::string_view key) {
    auto v = NumberAfterLast(s, key);
    if (!v || *v < -2147483647LL || *v > 2147483647LL) return std::nullopt;
    return static_cast<int>(*v);
}

// "C:\Games\rskt\411\engine.wav" -> "engine.wav" (either separator).
std::string_view BaseName(std::string_view path) {
    std::size_t at = path.find_last_of("\\/");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the year before, so the year starts in March and the
    // leap day falls at its end. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is first moved down by 399 to make the
    // era round down. That keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // For months after February the -3 is converted to unsigned and the sum wraps back to m - 3.
    // March thus becomes 0 and February 11.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// "Wed Jun  7 09:05:03 2023" -> seconds (local time taken as it stands), or -1.
int64_t StampSeconds(std::string_view s) {
    static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The stamp is read by fixed positions, so the length and the separators are checked before
    // any field is touched. The weekday is not looked at.
    if (s.size() < 24 || s[3] != ' ' || s[7] != ' ' || s[10] != ' ' || s[13] != ':' || s[16] != ':' || s[19] != ' ')
        return -1;
    // A match counts only at a multiple of three, where a month name starts; "anF" is found at 1
    // and refused. "Jun" is found at 15, which makes month 15 / 3 + 1 = 6.
    std::size_t mon = kMonths.find(s.substr(4, 3));
    if (mon == std::string_view::npos || mon % 3 != 0) return -1;
    // A space in the first place counts as zero, because days below ten are padded with a space: "
    // 7" gives 7. Anything else that is not a digit gives -1.
    auto two = [&](std::size_t at) -> int {
        char a = s[at] == ' ' ? '0' : s[at], b = s[at + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
        return (a - '0') * 10 + (b - '0');
    };
    int day = two(8), h = two(11), mi = two(14), se = two(17);
    auto year = NumberAt(s.substr(20));
    if (day < 1 || h < 0 || mi < 0 || se < 0 || !year) return -1;
    // For the stamp in the comment above this is 19515 days * 86400 + 32703 = 1686128703. Only
    // differences between stamps are used later, so the unknown time zone does not matter as long
    // as it stays the same.
    return DaysFromCivil(*year, static_cast<unsigned>(mon / 3 + 1), static_cast<unsigned>(day)) * 86400 + h * 3600 +
           mi * 60 + se;
}

std::string Plural(uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

// An empty result means the code is unknown here, and CodeText relies on that to choose its form.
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

// The texts are clauses without a capital or a full stop, because callers paste them after a comma
// or inside parentheses. Unlike FmodResultName it has a text for an unknown code too, so the
// sentences built from it stay whole.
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
        case 1001:
            return "fmod.dll is missing or could not be loaded (not found beside Ruskelt.asi or gta_sa.exe, "
                   "not a 32-bit DLL, or a function Ruskelt needs is not in it)";
        default: return "an FMOD error this tool does not know";
    }
}

// 19 gives "FMOD_ERR_FORMAT (19)"; 5, which has no name in the table, gives "code 5".
std::string CodeText(int code) {
    std::string_view name = FmodResultName(code);
    return name.empty() ? "code " + std::to_string(code) : std::string(name) + " (" + std::to_string(code) + ")";
}

std::string Word(uint32_t word) {
    // "0x", eight digits and the end mark take 11 bytes, so a 32-bit word fits.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

namespace {

// Does no checking of its own: callers must pass a code point up to 0x10FFFF that is not a
// surrogate. U+20AC takes the three-byte branch and becomes E2 82 AC.
void PutUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// Tab is let through because it is harmless in text. The controls 0x80 to 0x9F are not covered
// here; the two converters turn those that have no character into U+FFFD.
bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Always two digits, so 0x1B becomes the four visible characters \x1B and cannot act on a terminal
// that shows the report.
void PutEscaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// The length (2 to 4) of the well-formed UTF-8 character at text[at], with
// its code point; 0 when the bytes there are not one (overlong forms and
// surrogates included).
std::size_t Utf8At(std::string_view text, std::size_t at, char32_t& u) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char c = b(0);
    // The lead byte alone gives the length. C0, C1 and F5 upward are left out, since they could
    // only begin an overlong form or a value past 0x10FFFF.
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Checked before the loop reads the continuation bytes, so a character cut off by the end of
    // the text gives 0. The caller must make sure that `at` itself is inside the text.
    if (n == 0 || at + n > text.size()) return 0;
    // `u` is written before the character is known to be good, so it means something only when the
    // result is not 0.
    u = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        u = (u << 6) | (b(i) & 0x3F);
    }
    // Catches what the lead byte cannot show. E0 80 AF has the right shape but decodes to 0x2F,
    // which is below 0x800 and so overlong.
    if ((n == 3 && u < 0x800) || (n == 4 && (u < 0x10000 || u > 0x10FFFF)) || (u >= 0xD800 && u <= 0xDFFF)) return 0;
    return n;
}

// Whether `text` is well-formed UTF-8 with at least one character beyond ASCII.
bool Utf8BeyondAscii(std::string_view text) {
    // Plain ASCII gives false just as malformed text does. For the caller that is no loss, because
    // the Windows-1252 path leaves printable ASCII as it is.
    bool beyond = false;
    char32_t u = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t n = Utf8At(text, at, u);
        if (n == 0) return false;
        beyond = true;
        at += n;
    }
    return beyond;
}

}  // namespace

// Takes any byte sequence and cannot fail, which makes it the fallback for text that is not UTF-8.
// With keepControls the ASCII controls pass through unchanged; otherwise they are escaped.
std::string Cp1252ToUtf8(std::string_view text, bool keepControls) {
    // 0x80..0x9F as Windows-1252 maps them; the five holes become U+FFFD.
    static constexpr char16_t kHigh[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                           0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            if (IsControl(c) && !keepControls) PutEscaped(out, c);
            else out += ch;
            continue;
        }
        // From 0xA0 up, Windows-1252 and Unicode agree, so the byte is the code point. Below that
        // the table decides: 0x93 is entry 19, U+201C.
        PutUtf8(out, c < 0xA0 ? kHigh[c - 0x80] : c);
    }
    return out;
}

// Decides for the whole text at once: a single malformed byte makes all of it read as
// Windows-1252. Mixing the two readings within one line would leave it unclear which characters
// are real.
std::string LogTextToUtf8(std::string_view text) {
    if (!Utf8BeyondAscii(text)) return Cp1252ToUtf8(text);
    char32_t u = 0;
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            if (IsControl(c)) PutEscaped(out, c);
            else out += static_cast<char>(c);
            ++at;
            continue;
        }
        // Never 0 here, as Utf8BeyondAscii has already walked the same text and accepted it. The
        // loop depends on this, since a length of 0 would keep it in place forever.
        const std::size_t n = Utf8At(text, at, u);
        // U+0080 to U+009F are control characters although they are well-formed UTF-8, so they are
        // replaced rather than copied into the report.
        if (u >= 0x80 && u < 0xA0) PutUtf8(out, 0xFFFD);
        else out.append(text.substr(at, n));
        at += n;
    }
    return out;
}

// The result is a view into `text` and lives no longer than it does. With "a" followed by the
// bytes C3 A9 and a limit of 2, the byte at 2 is a continuation, so the cut moves back to 1 and
// leaves "a".
std::string_view Utf8Prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    // Back over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// A file the log never mentioned gives false. That lets callers tell a file that is there but was
// refused from one that does not exist.
bool Refused(const ModelReport& m, std::string_view file) {
    for (const SoundOutcome& s : m.sounds)
        if (s.file == file && !s.loaded) return true;
    return false;
}

// The file name goes through the same conversion as the log text, so control characters in it are
// escaped in the report too.
LogDoctor::LogDoctor(std::string source) { r_.source = LogTextToUtf8(source); }

// Chunks may end anywhere, even inside a character or a line, and may be empty. Until three bytes
// have come they wait in head_; Finish pushes them through if the log is shorter than that.
void LogDoctor::Feed(std::string_view bytes) {
    r_.bytes += bytes.size();
    if (encoding_ == Encoding::Unknown) {
        // The encoding is told by the first bytes: a byte order mark, or a
        // NUL beside the time stamp's first letter (UTF-16 saved without one).
        head_.append(bytes);
        if (head_.size() < 3) return;
        // Moved to a local because `rest` is a view into it and must stay valid through the nested
        // Feed call.
        std::string head = std::move(head_);
        head_.clear();
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
        std::string_view rest(head);
        if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
            encoding_ = Encoding::Bytes;
            bom8_ = true;
            rest.remove_prefix(3);
        } else if ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) != 0 && b(1) == 0)) {
            encoding_ = Encoding::Utf16Le;
            r_.encoding = "UTF-16 LE";
            if (b(0) == 0xFF) rest.remove_prefix(2);
        } else if ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0 && b(1) != 0)) {
            encoding_ = Encoding::Utf16Be;
            r_.encoding = "UTF-16 BE";
            if (b(0) == 0xFE) rest.remove_prefix(2);
        } else {
            encoding_ = Encoding::Bytes;
        }
        // The nested call counts `rest` again, so the held bytes are taken off first and the byte
        // order mark is added back after. A first chunk of 10 bytes with a three-byte mark goes
        // 10, 0, 7, 10.
        r_.bytes -= head.size();
        Feed(rest);
        r_.bytes += head.size() - rest.size();
        return;
    }
    if (encoding_ == Encoding::Bytes) {
        Split(bytes);
    } else {
        DecodeUtf16(bytes);
        // decoded_ is reused for the next chunk. That works because Split handles the complete
        // lines at once and copies the unfinished tail into pending_.
        Split(decoded_);
    }
}

// UTF-16 to UTF-8, a unit or a surrogate pair split across chunks kept for
// the next; a lone surrogate becomes U+FFFD.
void LogDoctor::DecodeUtf16(std::string_view bytes) {
    decoded_.clear();
    const bool le = encoding_ == Encoding::Utf16Le;
    std::size_t at = 0;
    auto unit = [&](unsigned char first, unsigned char second) -> char32_t {
        return le ? static_cast<char32_t>(first | (second << 8)) : static_cast<char32_t>((first << 8) | second);
    };
    while (at < bytes.size()) {
        char32_t u = 0;
        // A byte left over from the last chunk is the first half of this unit. With little-endian
        // chunks "41" and "00 42 00", the 41 waits in oddByte_, pairs with 00 to give "A", and
        // reading goes on at 42. A value of -1 means no byte is waiting.
        if (oddByte_ >= 0) {
            u = unit(static_cast<unsigned char>(oddByte_), static_cast<unsigned char>(bytes[at]));
            oddByte_ = -1;
            at += 1;
        } else if (at + 1 < bytes.size()) {
            u = unit(static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1]));
            at += 2;
        } else {
            oddByte_ = static_cast<unsigned char>(bytes[at]);
            break;
        }
        // The unit before was a high surrogate and is settled now. D83D followed by DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (highSurrogate_ != 0) {
            const char32_t high = highSurrogate_;
            highSurrogate_ = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                PutUtf8(decoded_, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
                continue;
            }
            // Only the lone high surrogate is replaced. The unit just read falls through to the
            // tests below, as it may be an ordinary character or the start of another pair.
            PutUtf8(decoded_, 0xFFFD);
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            highSurrogate_ = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            PutUtf8(decoded_, 0xFFFD);
        } else {
            PutUtf8(decoded_, u);
        }
    }
}

// Cuts at '\n' and leaves a '\r' before it to Line. A line that lies wholly inside one chunk is
// passed as a view without copying, and only pieces of split lines go through pending_.
void LogDoctor::Split(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t nl = bytes.find('\n');
        if (nl == std::string_view::npos) {
            Keep(bytes);
            return;
        }
        if (pending_.empty()) {
            Line(bytes.substr(0, nl));
        } else {
            Keep(bytes.substr(0, nl));
            Line(pending_);
            // Cleared only after Line returns, because Line works on a view into pending_.
            pending_.clear();
        }
        bytes.remove_prefix(nl + 1);
    }
}

// A line split across chunks. Lines of the log are short (a message is cut at
// 1023 bytes); a file with no line ends at all must not grow this without end.
void LogDoctor::Keep(std::string_view part) {
    // One byte past the cap: Line() then cuts it as it cuts a line that came whole.
    if (pending_.size() <= kLineCap) pending_.append(part.substr(0, kLineCap + 1 - pending_.size()));
}

// Finds or creates the entry for a model. Past kModelCap a new id gives null and the line is
// counted in otherModelLines, while ids already known are still found. Every caller must therefore
// expect null.
ModelReport* LogDoctor::Model(int id) {
    auto it = r_.models.find(id);
    if (it == r_.models.end()) {
        if (r_.models.size() >= kModelCap) {
            ++r_.otherModelLines;
            return nullptr;
        }
        it = r_.models.emplace(id, ModelReport{}).first;
        it->second.model = id;
    }
    return &it->second;
}

// The LoadWav messages carry a path but no model number, so the sound is assigned through
// bankModel_, which the LoadBankForModel lines set. While no bank is open the sound is taken for
// the start-up test sound. Null comes back when the model or sound cap is reached.
SoundOutcome* LogDoctor::BankSound(std::string_view path) {
    std::string file(Utf8Prefix(BaseName(path), 260));
    if (bankModel_ < 0) {
        if (!r_.testSound) r_.testSound = SoundOutcome{};
        r_.testSound->file = file;
        return &*r_.testSound;
    }
    ModelReport* m = Model(bankModel_);
    if (m == nullptr) return nullptr;
    // One file can have several lines, such as a failure and then the result of the fallback, and
    // they must all update the same entry.
    for (SoundOutcome& s : m->sounds)
        if (s.file == file) return &s;
    if (m->sounds.size() >= kSoundCap) return nullptr;
    m->sounds.push_back(SoundOutcome{file});
    return &m->sounds.back();
}

void LogDoctor::Note(std::string kind, std::string text) {
    // Driving events so far happened before this moment, so their summary has to go on the
    // timeline first to keep the entries in order.
    FlushDriving();
    if (r_.timeline.size() >= kTimelineCap) {
        ++r_.timelineDropped;
        return;
    }
    r_.timeline.push_back(TimelineEntry{lineNo_, nowSeconds_, std::move(kind), std::move(text)});
}

// Loop starts, restarts, shifts and backfires are too frequent for an entry each, so they gather
// in activity_ until Note or Finish calls this. It adds to the timeline directly, since Note would
// call back here.
void LogDoctor::FlushDriving() {
    if (activity_.empty()) return;
    // One moment sums up the driving since the last: a few models by name.
    constexpr std::size_t kNamed = 8;
    std::string text;
    std::size_t named = 0;
    for (const auto& [model, a] : activity_) {
        // With 11 models, eight are written out and the ninth pass adds "; and 3 other models" and
        // stops.
        if (named++ == kNamed) {
            text += "; and " + Plural(activity_.size() - kNamed, "other model", "other models");
            break;
        }
        std::vector<std::string> pieces;
        if (a.loopStarts) pieces.push_back(Plural(a.loopStarts, "loop start", "loop starts"));
        if (a.restarts) pieces.push_back(Plural(a.restarts, "loop restart", "loop restarts"));
        if (a.shifts) pieces.push_back(Plural(a.shifts, "shift", "shifts"));
        if (a.backfires) pieces.push_back(Plural(a.backfires, "backfire", "backfires"));
        if (!text.empty()) text += "; ";
        text += "model " + std::to_string(model) + " driving:";
        for (std::size_t i = 0; i < pieces.size(); ++i) text += (i ? ", " : " ") + pieces[i];
    }
    // Emptied before the cap is tested, so a dropped summary is counted once and does not come
    // back with the next one.
    activity_.clear();
    if (r_.timeline.size() >= kTimelineCap) {
        ++r_.timelineDropped;
        return;
    }
    // Carries the line and time of the first event in the group, not of the moment that caused the
    // flush.
    r_.timeline.push_back(TimelineEntry{activityLine_, activitySince_, "drive", std::move(text)});
}

// `cut` is set only by Finish, for a last line without a line end. Empty lines still advance
// lineNo_, so the numbers in the report match those in the file.
void LogDoctor::Line(std::string_view raw, bool cut) {
    ++lineNo_;
    ++r_.lines;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (cut) r_.endsMidLine = true;
    // Only a lone '\r' was left at the end of the input; that is no line, so its count is taken
    // back.
    if (raw.empty() && cut) {
        --r_.lines;
        return;
    }
    if (raw.size() > kLineCap) {
        // Cut where no UTF-8 character is split (at most three bytes back).
        std::size_t end = kLineCap;
        // raw[end] exists because the line is longer than the cap. Three steps are enough, as a
        // UTF-8 character has at most three continuation bytes.
        for (int i = 0; i < 3 && (static_cast<unsigned char>(raw[end]) & 0xC0) == 0x80; ++i) --end;
        raw = raw.substr(0, end);
    }
    // Most lines are plain ASCII and used as they are; any other becomes
    // UTF-8 with its controls escaped.
    std::string_view line = raw;
    if (std::any_of(raw.begin(), raw.end(), [](char c) {
            const unsigned char u = static_cast<unsigned char>(c);
            return u >= 0x80 || IsControl(u);
        })) {
        // Kept in a member because `line`, and the message text taken from it, are views that must
        // last until Message returns.
        line_ = LogTextToUtf8(raw);
        // Text decoded from UTF-16 is always UTF-8 by now and says nothing about the file, so only
        // raw byte input counts. Finish uses the count to name the encoding.
        if (encoding_ == Encoding::Bytes && Utf8BeyondAscii(raw)) ++utf8Lines_;
        line = line_;
    }
    // A log line is a 24-byte stamp, " : " and the message, so the message starts at 27 and may be
    // empty. The length test must come first, because substr throws when its start lies past the
    // end.
    if (line.size() < 27 || line.substr(24, 3) != " : ") {
        ++r_.foreignLines;
        if (r_.samples.size() < kSampleCap) r_.samples.emplace_back(lineNo_, std::string(Utf8Prefix(line, 200)));
        return;
    }
    std::string_view stamp = line.substr(0, 24);
    // Many lines in a row carry the same second, so a stamp is parsed only when its text changes.
    if (stamp != lastStamp_) {
        lastStamp_.assign(stamp);
        lastStampSeconds_ = StampSeconds(stamp);
    }
    // Times run from the first readable stamp. A line whose stamp cannot be parsed keeps the time
    // of the line before it, and its message is still read.
    if (lastStampSeconds_ >= 0) {
        if (firstSeconds_ < 0) firstSeconds_ = lastStampSeconds_;
        nowSeconds_ = lastStampSeconds_ - firstSeconds_;
        r_.lastSeconds = nowSeconds_;
    }
    std::string_view m = line.substr(27);
    // A cut line is noted but not interpreted: "model=41" could be the start of "model=411" and
    // would be charged to the wrong model.
    if (cut) {
        Note("problem", "the log ends inside this line: \"" + std::string(Utf8Prefix(m, 120)) + "\"");
        return;
    }
    Message(m);
}

// Each branch matches a fixed prefix, or for a few messages the whole text, and returns. Only a
// message that matches none reaches the end and is counted as unknown, so a known message that
// needs no action must still have a branch.
void LogDoctor::Message(std::string_view m) {
    // The per-frame lines first: they are most of a long log.
    if (StartsWith(m, "WIND: "sv) || StartsWith(m, "Backfire check "sv) || StartsWith(m, "UpdateInstance: accel "sv)) {
        return;
    }
    if (StartsWith(m, "PlayOverlayOnceIfReady: played '"sv)) {
        auto model = IntAfterLast(m, "model="sv);
        ModelReport* md = model ? Model(*model) : nullptr;
        if (md == nullptr) return;
        // The first event since the last flush fixes the line and time that the driving summary
        // will carry. This has to be tested before activity_[*model] adds an entry.
        if (activity_.empty()) {
            activitySince_ = nowSeconds_;
            activityLine_ = lineNo_;
        }
        Activity& a = activity_[*model];
        std::string_view what = m.substr("PlayOverlayOnceIfReady: played '"sv.size());
        if (StartsWith(what, "backfire'"sv)) {
            ++md->backfires;
            ++a.backfires;
        } else if (StartsWith(what, "shiftup'"sv)) {
            ++md->shiftsUp;
            ++a.shifts;
        } else if (StartsWith(what, "shiftdn'"sv)) {
            ++md->shiftsDown;
            ++a.shifts;
        }
        return;
    }
    if (StartsWith(m, "Gear change: model="sv)) {
        if (auto model = IntAfterLast(m, "model="sv))
            if (ModelReport* md = Model(*model)) ++md->gearChanges;
        return;
    }
    if (StartsWith(m, "EnsureLoopPlaying: started '"sv) || StartsWith(m, "Loop died; restarting loop for model="sv)) {
        auto model = IntAfterLast(m, "model="sv);
        ModelReport* md = model ? Model(*model) : nullptr;
        if (md == nullptr) return;
        if (activity_.empty()) {
            activitySince_ = nowSeconds_;
            activityLine_ = lineNo_;
        }
        // The two prefixes share this branch, and the first letter tells them apart: 'E' for a
        // start, otherwise the "Loop died" message.
        if (m[0] == 'E') {
            ++md->loopStarts;
            ++activity_[*model].loopStarts;
        } else {
            ++md->loopRestarts;
            ++activity_[*model].restarts;
        }
        return;
    }
    if (StartsWith(m, "EnsureLoopPlaying: missing '"sv)) {
        auto model = IntAfterLast(m, "model="sv);
        std::string_view rest = m.substr("EnsureLoopPlaying: missing '"sv.size());
        // The name ends at the closing quote. If the quote is lacking, find gives npos and the
        // rest of the message is taken, up to 64 bytes.
        std::string name(Utf8Prefix(rest.substr(0, rest.find('\'')), 64));
        ModelReport* md = model ? Model(*model) : nullptr;
        if (md == nullptr) return;
        auto it = md->loopMissing.find(name);
        // Only the first line for each loop name makes a timeline entry; repeats just raise the
        // count. Names past kSoundCap are dropped without a count.
        if (it == md->loopMissing.end()) {
            if (md->loopMissing.size() >= kSoundCap) return;
            it = md->loopMissing.emplace(name, 0).first;
            // A file that is there but was refused is not "missing".
            Note("problem",
                 "model " + std::to_string(*model) + " wants its " + name + " loop, but " +
                     (Refused(*md, name + ".wav") ? "its " + name + ".wav was refused" : "it has no " + name + ".wav"));
        }
        ++it->second;
        return;
    }
    if (StartsWith(m, "EnsureLoopPlaying: not started (possibly paused) '"sv)) {
        if (auto model = IntAfterLast(m, "model="sv))
            if (ModelReport* md = Model(*model)) ++md->loopNotStarted;
        return;
    }
    if (StartsWith(m, "Backfire missing for model="sv)) {
        if (auto model = IntAfterLast(m, "model="sv))
            if (ModelReport* md = Model(*model)) ++md->backfireMissing;
        return;
    }
    if (StartsWith(m, "PlayLoop failed r="sv) || StartsWith(m, "PlayOneShot playSound failed r="sv)) {
        auto code = IntAfterLast(m, "r="sv);
        if (!code) return;
        // The fifth letter separates the prefixes: "PlayLoop" has 'L' there and "PlayOneShot" has
        // 'O'.
        auto& table = m[4] == 'L' ? r_.playLoopFailed : r_.oneShotFailed;
        // The cap stops new codes only; a code already in the table goes on being counted.
        if (table.size() >= kCodeCap && table.count(*code) == 0) return;
        if (table[*code]++ == 0)
            Note("problem", std::string(m[4] == 'L' ? "a loop" : "a one-shot") +
                                " could not be started: " + CodeText(*code) + ", " + FmodResultPlain(*code));
        return;
    }

    // Start-up and shut-down.
    if (m == "Log started"sv) {
        // A new session does not reset anything gathered so far. Later findings add to or
        // overwrite the earlier ones, and Finish says so when there is more than one.
        ++r_.logStarts;
        Note("start", r_.logStarts == 1 ? "the game loaded the plugin (Log started)"
                                        : "the plugin was loaded again (a second session in the same file)");
        return;
    }
    if (StartsWith(m, "Ruskelt: supported game executable (0x"sv)) {
        r_.executable = "supported";
        unsigned word = 0;
        std::string_view hex = m.substr("Ruskelt: supported game executable (0x"sv.size());
        // Parsing stops at the closing parenthesis. If there are no hex digits, `word` stays 0.
        std::from_chars(hex.data(), hex.data() + hex.size(), word, 16);
        r_.executableWord = word;
        char text[64];
        // The text takes 58 characters with its eight digits, which fits the buffer.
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
        std::string text(Utf8Prefix(m.substr("InstallEventHook: "sv.size()), 300));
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
        // A code that cannot be read becomes -1, so the failure is still recorded and reported as
        // "code -1". The init result below works the same way, where -1 differs from 0 and so
        // counts as a failure.
        r_.createResult = IntAfterLast(m, "r="sv).value_or(-1);
        Note("problem", "FMOD did not start: " + CodeText(*r_.createResult) + ", " + FmodResultPlain(*r_.createResult));
        return;
    }
    if (StartsWith(m, "FMOD init result r="sv)) {
        r_.initResult = IntAfterLast(m, "r="sv).value_or(-1);
        if (*r_.initResult == 0) Note("fmod", "FMOD started");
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
    if (StartsWith(m, "InitFMOD: test.wav playSound failed r="sv)) {
        r_.testPlayResult = IntAfterLast(m, "r="sv).value_or(-1);
        Note("problem", "the start-up chime test.wav loaded but could not be started: " + CodeText(*r_.testPlayResult) +
                            ", " + FmodResultPlain(*r_.testPlayResult));
        return;
    }
    if (StartsWith(m, "LoadFMODLogo: "sv)) {
        std::string_view rest = m.substr(14);
        // Reduces the message to the words Finish compares against; any wording not listed here
        // counts as "failed". If no such line appears the field keeps its initial value.
        r_.logo = StartsWith(rest, "loaded"sv)          ? "loaded"
                  : StartsWith(rest, "logo.txd nao"sv)  ? "missing"
                  : StartsWith(rest, "txd carregado"sv) ? "no texture"
                                                        : "failed";
        return;
    }
    if (StartsWith(m, "LoadWav: loaded "sv)) {
        std::string_view rest = m.substr("LoadWav: loaded "sv.size());
        // Searched from the end, so a path that contains " loop=" itself is not cut short. Without
        // the marker the whole rest is taken as the path.
        std::size_t at = rest.rfind(" loop=");
        if (SoundOutcome* s = BankSound(at == std::string_view::npos ? rest : rest.substr(0, at))) s->loaded = true;
        return;
    }
    if (StartsWith(m, "LoadWav: createSound failed "sv)) {
        std::string_view rest = m.substr("LoadWav: createSound failed "sv.size());
        std::size_t at = rest.rfind(" r=");
        if (SoundOutcome* s = BankSound(at == std::string_view::npos ? rest : rest.substr(0, at))) {
            // A failed createSound is followed by a second try without 3D. If a "loaded" line
            // comes next, the entry ends as loaded with loaded2d still set, and Finish warns about
            // the placement. If "fallback failed" comes next, both flags are cleared and its code
            // replaces this one.
            s->loaded2d = true;  // until the fallback says otherwise
            s->code = IntAfterLast(m, " r="sv).value_or(-1);
        }
        return;
    }
    if (StartsWith(m, "LoadWav fallback failed "sv)) {
        std::string_view rest = m.substr("LoadWav fallback failed "sv.size());
        std::size_t at = rest.rfind(" r=");
        if (SoundOutcome* s = BankSound(at == std::string_view::npos ? rest : rest.substr(0, at))) {
            s->loaded = false;
            s->loaded2d = false;
            s->code = IntAfterLast(m, " r="sv).value_or(-1);
        }
        return;
    }
    if (StartsWith(m, "Created audio instance for player vehicle modelId="sv)) {
        inInit_ = false;
        auto model = IntAfterLast(m, "modelId="sv);
        ModelReport* md = model ? Model(*model) : nullptr;
        if (md == nullptr) return;
        ++md->entered;
        Note("vehicle", "the player got into a vehicle of model " + std::to_string(*model));
        return;
    }
    if (StartsWith(m, "LoadBankForModel: modelId="sv)) {
        auto model = IntAfterLast(m, "modelId="sv);
        ModelReport* md = model ? Model(*model) : nullptr;
        // Opens the bank: the LoadWav lines that follow belong to this model until a "folder not
        // found" or "finished" line sets it back to -1.
        bankModel_ = md ? *model : -1;
        if (md == nullptr) return;
        // A second lookup with neither a "finished" nor a "not found" line since the first means
        // that the folder could not be read. The counter rises on each such lookup, but only the
        // first is noted: three lookups leave it at 2, and Finish reports "tried 3 times".
        if (md->bankLookedUp && !md->soundsLoaded && !md->folderNotFound && md->folderRetries++ == 0)
            Note("problem", "model " + std::to_string(*model) + ": its sound folder could not be read");
        md->bankLookedUp = true;
        // The folder is taken from the first marker to the end of the message, because a path may
        // contain spaces. The 8 is the length of " folder=".
        std::size_t at = m.find(" folder=");
        if (at != std::string_view::npos) md->folder = std::string(Utf8Prefix(m.substr(at + 8), 1100));
        return;
    }
    if (StartsWith(m, "LoadBankForModel: folder not found "sv)) {
        if (ModelReport* md = bankModel_ >= 0 ? Model(bankModel_) : nullptr) {
            md->folderNotFound = true;
            Note("bank", "model " + std::to_string(bankModel_) + ": no sound folder (" +
                             std::string(Utf8Prefix(m.substr("LoadBankForModel: folder not found "sv.size()), 1100)) +
                             "); the game's own sound stays");
        }
        // Closed even when no model was open, so that later sounds are not added to a bank that
        // has ended.
        bankModel_ = -1;
        return;
    }
    if (StartsWith(m, "LoadBankForModel: finished modelId="sv)) {
        auto model = IntAfterLast(m, "modelId="sv);
        auto sounds = IntAfterLast(m, "sounds="sv);
        if (ModelReport* md = model ? Model(*model) : nullptr) {
            // Having a value, even 0, is what marks the bank as finished; Finish tests that
            // separately from the number.
            md->soundsLoaded = sounds.value_or(0);
            Note("bank", "model " + std::to_string(*model) + ": sound folder read, " +
                             std::to_string(*md->soundsLoaded) + (*md->soundsLoaded == 1 ? " sound" : " sounds") +
                             " loaded");
        }
        bankModel_ = -1;
        return;
    }
    if (StartsWith(m, "MuteGameVehicleAudio: done model="sv)) {
        auto model = IntAfterLast(m, "model="sv);
        if (ModelReport* md = model ? Model(*model) : nullptr) {
            // The silencing can be logged again for each vehicle of the model, so only the first
            // makes an entry.
            if (!md->muted)
                Note("bank", "model " + std::to_string(*model) + ": the game's own engine sound is silenced");
            md->muted = true;
        }
        return;
    }
    if (StartsWith(m, "MuteGameVehicleAudio: model="sv)) {
        auto model = IntAfterLast(m, "MuteGameVehicleAudio: model="sv);
        if (ModelReport* md = model ? Model(*model) : nullptr) md->muteStarted = true;
        return;
    }
    if (StartsWith(m, "OnProcess: vehicle pointer invalid, stopping channels for model="sv)) {
        auto model = IntAfterLast(m, "model="sv);
        if (ModelReport* md = model ? Model(*model) : nullptr) {
            ++md->removed;
            Note("vehicle", "the game removed a vehicle of model " + std::to_string(*model) + "; its sounds stopped");
        }
        return;
    }
    if (StartsWith(m, "OnProcess: vehicle ptr="sv) && m.find(" now holds model="sv) != std::string_view::npos) {
        // The message names two models, so the longer keys are needed: "not model=" for the
        // vehicle that is gone and "now holds model=" for the one in its place. The removal is
        // charged to the old one.
        auto model = IntAfterLast(m, "not model="sv);
        auto now = IntAfterLast(m, "now holds model="sv);
        if (ModelReport* md = model ? Model(*model) : nullptr) {
            ++md->removed;
            Note("vehicle", "the game removed a vehicle of model " + std::to_string(*model) +
                                " and built one of model " + (now ? std::to_string(*now) : std::string("?")) +
                                " in its place; the old one's sounds stopped");
        }
        return;
    }
    // Known and of no use to the report. The branch keeps it from being counted as an unknown
    // message.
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
    if (r_.samples.size() < kSampleCap) r_.samples.emplace_back(lineNo_, std::string(Utf8Prefix(m, 200)));
}

namespace {

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

// Any word other than "problem" and "warning" sorts with the notes.
int SeverityOrder(std::string_view severity) { return severity == "problem" ? 0 : severity == "warning" ? 1 : 2; }

}  // namespace

// Works in two stages: first it pushes through what was held back while waiting for more input,
// then it turns the gathered facts into fixes. The flush must come first, because the last line
// can still change those facts.
Report LogDoctor::Finish() {
    if (encoding_ == Encoding::Unknown) {
        // Fewer than three bytes in all.
        encoding_ = Encoding::Bytes;
        std::string head = std::move(head_);
        head_.clear();
        r_.bytes -= head.size();
        Feed(head);
    }
    if (!pending_.empty()) {
        // Whatever is still pending had no line end, so it goes in marked as cut.
        std::string last = std::move(pending_);
        pending_.clear();
        Line(last, true);
    }
    if (bom8_) r_.encoding = "UTF-8 with BOM";
    else if (encoding_ == Encoding::Bytes && utf8Lines_ > 0) r_.encoding = "UTF-8";
    FlushDriving();
    Report& r = r_;
    std::vector<Fix>& fixes = r.fixes;
    // `rank` orders the fixes within one severity and is not shown as a severity itself. Fixes
    // with the same rank keep the order in which they are added here.
    auto add = [&](int rank, const char* severity, std::string text) {
        fixes.push_back(Fix{rank, severity, std::move(text)});
    };
    const bool refusedExe = r.executable == "unsupported" || r.executable == "unreadable";

    if (r.lines == 0) {
        add(0, "problem",
            "The log is empty. If the game ran, the plugin was not loaded: check the ASI loader, and that "
            "Ruskelt.asi lies where the loader looks (the game folder).");
    } else if (r.logStarts == 0 && !r.constructed && r.foreignLines == r.lines) {
        add(0, "problem", "This does not look like a Ruskelt log: no line has the log's form.");
    }
    if (refusedExe) {
        const std::string word = Word(r.executableWord);
        add(1, "problem",
            std::string("The plugin refused this game executable") +
                (r.executable == "unsupported" ? std::string(" (version word ") + word + ")" : std::string()) +
                " and hooked nothing, so it stays silent. Ruskelt works only with the GTA San Andreas 1.0 US "
                "executable (gta_sa.exe); use that one.");
    }
    // A line about the executable, whichever way it turned out, shows that the plugin got further
    // than loading, so this advice is left out then.
    if (r.logStarts > 0 && !r.constructed && r.executable.empty()) {
        add(2, "problem",
            "The plugin was loaded but did not start (no \"RuskeltPlugin constructed\" line after \"Log started\"): "
            "copy Ruskelt.asi again from its download; if it stays so, try without other mods.");
    }
    if (!r.hookProblems.empty()) {
        add(3, "problem",
            "Part of the game could not be hooked (" + r.hookProblems.front() +
                "). Either the executable is not the 1.0 US version, or another mod patched the same place: try "
                "without other mods.");
    }
    // A refused executable already explains why start-up never came, so the player is not given a
    // second cause.
    if (r.constructed && !r.initStarted && !refusedExe) {
        add(4, "problem",
            r.destructed ? "The game never told the plugin it had finished starting (no \"InitFMOD: starting...\"): "
                           "the game quit before that, or its version is not the supported one."
                         : "The game never told the plugin it had finished starting (no \"InitFMOD: starting...\").");
    }
    // Filled only by the "create failed" message, so having a value means failure. The two codes
    // with a definite cure get their own text and the rest share one.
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
            add(5, "problem",
                "FMOD did not start (" + CodeText(c) +
                    "): restart the game; if it stays so, put fmod.dll from the "
                    "FMOD Engine 2.03 download for Windows (32-bit x86 core library) beside gta_sa.exe again.");
    }
    if (r.initResult && *r.initResult != 0) {
        add(6, "problem",
            "FMOD could not start the sound output (" + CodeText(*r.initResult) + ", " +
                FmodResultPlain(*r.initResult) + "): check that Windows has a working sound device.");
    }
    if (r.testSound && !r.testSound->loaded) {
        add(20, "warning",
            "The start-up chime rskt\\test.wav was refused (" + CodeText(r.testSound->code) + ", " +
                FmodResultPlain(r.testSound->code) + "): save it again as a PCM WAV, or remove it (it is optional).");
    }
    std::vector<const ModelReport*> noFolder;
    for (const auto& [id, m] : r.models) {
        if (m.folderNotFound) {
            noFolder.push_back(&m);
            // No bank was read for this model, so the checks below on its sounds and silencing
            // would only repeat the missing folder.
            continue;
        }
        // Retries count only when no lookup ever finished; a folder that was read in the end is
        // judged by its sounds below.
        if (m.folderRetries > 0 && !m.soundsLoaded) {
            add(10, "problem",
                "The sound folder of model " + std::to_string(id) + " (" + m.folder + ") could not be read (tried " +
                    std::to_string(m.folderRetries + 1) +
                    " times): the system refused it (no permission, or a link that points back at itself). The "
                    "model keeps the game's own sound. Check the folder's permissions.");
            continue;
        }
        // Needs the sound list to be empty as well: with refused files in it, the files were found
        // under the right names and the refusals below are the real cause.
        if (m.soundsLoaded && *m.soundsLoaded == 0 && m.sounds.empty()) {
            add(11, "problem",
                "The sound folder of model " + std::to_string(id) +
                    " was found but no sound loaded: the file names must be exactly idle.wav, engine.wav, wind.wav, "
                    "shiftup.wav, shiftdn.wav, backfire.wav, in lower case. The model is silent.");
        }
        // Refused files of one model with one code: one sentence.
        std::map<int, std::vector<std::string>> refused;
        std::vector<std::string> only2d;
        int code2d = 0;
        for (const SoundOutcome& s : m.sounds) {
            // For example, idle.wav and engine.wav both refused with 19 give one sentence, "The
            // sounds idle.wav and engine.wav of model 411 were refused", while a third file with
            // code 13 gets its own.
            if (!s.loaded) refused[s.code].push_back(s.file);
            else if (s.loaded2d) only2d.push_back(s.file), code2d = s.code;
        }
        for (const auto& [code, files] : refused) {
            const bool one = files.size() == 1;
            add(12, "problem",
                std::string(one ? "The sound " : "The sounds ") + Listed(files) + " of model " + std::to_string(id) +
                    (one ? " was" : " were") + " refused: " + CodeText(code) + ", " + FmodResultPlain(code) +
                    (one ? ". Save it again as a PCM WAV." : ". Save them again as PCM WAV files."));
        }
        if (!only2d.empty()) {
            const bool one = only2d.size() == 1;
            add(21, "warning",
                std::string(one ? "The sound " : "The sounds ") + Listed(only2d) + " of model " + std::to_string(id) +
                    " loaded only as plain (2D) " + (one ? "sound" : "sounds") + " (" + CodeText(code2d) +
                    "): " + (one ? "it plays" : "they play") + ", but not placed at the vehicle.");
        }
        for (const auto& [loop, n] : m.loopMissing) {
            if (Refused(m, loop + ".wav")) continue;  // said above
            add(13, "problem",
                "Model " + std::to_string(id) + " has no " + loop + ".wav, so it was silent whenever the " + loop +
                    " loop was wanted. Add " + loop + ".wav to its folder.");
        }
        // Asked only for models whose bank finished, since without own sounds the game's sound is
        // meant to stay.
        if (m.soundsLoaded && !m.muted) {
            add(14, "warning",
                "The game's own engine sound of model " + std::to_string(id) +
                    " was not seen being silenced (no \"MuteGameVehicleAudio: done\" line): both sounds may play.");
        }
        // The backfire sound is optional, so a missing one is only a note. A refused one has been
        // reported above with its code.
        if (m.backfireMissing > 0 && !Refused(m, "backfire.wav")) {
            add(30, "note",
                "Model " + std::to_string(id) +
                    " has no backfire.wav: the exhaust pops it would have played were "
                    "left out (optional).");
        }
    }
    if (noFolder.size() == 1) {
        const ModelReport& m = *noFolder.front();
        add(10, "warning",
            "Model " + std::to_string(m.model) +
                " has no sound folder, so it kept the game's own sound. If it should "
                "have one, make the folder " +
                m.folder + " (named by the model id, inside rskt beside Ruskelt.asi).");
    } else if (noFolder.size() > 1) {
        std::vector<std::string> ids, folders;
        for (const ModelReport* m : noFolder) {
            ids.push_back(std::to_string(m->model));
            if (folders.size() < 8) folders.push_back(m->folder);
        }
        // With 15 models the list keeps 12 numbers and ends in "and 3 more"; with 12 or fewer all
        // are named. The folders have their own limit of 8 and end in "..." when it is passed.
        if (ids.size() > 12) ids.resize(12), ids.push_back(std::to_string(noFolder.size() - 12) + " more");
        add(10, "warning",
            "Models " + Listed(ids) +
                " have no sound folder, so they kept the game's own sound. For each that should "
                "have one, make its folder, named by the model id, inside rskt beside Ruskelt.asi (" +
                Listed(folders) + (noFolder.size() > folders.size() ? ", ..." : "") + ").");
    }
    for (const auto& [code, n] : r.playLoopFailed)
        add(15, "problem",
            "Loops could not be started " + Plural(n, "time", "times") + ": " + CodeText(code) + ", " +
                FmodResultPlain(code) + ".");
    for (const auto& [code, n] : r.oneShotFailed)
        add(16, "warning",
            "One-shots could not be started " + Plural(n, "time", "times") + ": " + CodeText(code) + ", " +
                FmodResultPlain(code) + ".");
    // The closing message is expected only from a plugin that was constructed; without that, a cut
    // last line is the only thing to report.
    if (r.lines > 0 && r.constructed && !r.destructed) {
        add(22, "warning",
            r.endsMidLine ? "The log ends in the middle of a line and without \"RuskeltPlugin destructed\": the game "
                            "crashed or was killed (or the file was copied while the game ran)."
                          : "The log ends without \"RuskeltPlugin destructed\": the game crashed, was killed, or is "
                            "still running.");
    } else if (r.endsMidLine) {
        add(22, "warning", "The log ends in the middle of a line.");
    }
    // The game's loader hands back an empty dictionary for a file that is not
    // there, so "no texture" is what every game without fmod.txd logs.
    static const std::string kMakeLogo =
        " The logo is FMOD's attribution artwork, which FMOD's licence asks for and which Ruskelt does not ship: "
        "save it from FMOD's website as a PNG, open Ruskelt-Studio.html (beside Ruskelt.asi), make the file in its "
        "FMOD logo tab (or, on Linux, with `ruskelt-sim make-txd LOGO.png --out fmod.txd`) and put fmod.txd beside "
        "Ruskelt.asi. Sound is not affected.";
    if (r.logo == "no texture")
        add(31, "note",
            "No FMOD logo in the menu: there is no fmod.txd beside Ruskelt.asi, or it holds no texture." + kMakeLogo);
    else if (r.logo == "missing")
        add(31, "note", "No FMOD logo in the menu: no fmod.txd beside Ruskelt.asi." + kMakeLogo);
    else if (r.logo == "failed")
        add(23, "warning",
            "The fmod.txd beside Ruskelt.asi could not be loaded (the game failed while reading it), so there is no "
            "FMOD logo in the menu: make it again in Ruskelt-Studio.html's FMOD logo tab (or, on Linux, with "
            "`ruskelt-sim make-txd LOGO.png --out fmod.txd`), or remove it. "
            "Sound is not affected.");
    if (r.foreignLines > 0 || r.unknownMessages > 0) {
        add(32, "note",
            "Some lines were not understood (" + Plural(r.foreignLines, "foreign line", "foreign lines") + ", " +
                Plural(r.unknownMessages, "unknown message", "unknown messages") +
                "): the log may have been edited, or written by another version of Ruskelt.");
    }
    if (r.otherModelLines > 0) {
        add(34, "note",
            "The log names more than " + std::to_string(kModelCap) + " vehicle models; the first " +
                std::to_string(kModelCap) + " are listed, " + Plural(r.otherModelLines, "line", "lines") +
                " about further ones were not read. The game has 212 vehicle models: such a log was not written by "
                "one game session alone.");
    }
    if (r.logStarts > 1) {
        add(33, "note", "The file holds " + std::to_string(r.logStarts) + " sessions; all of them are read together.");
    }
    // First things first: problems, then warnings, then notes; within each,
    // in the order a player would work through them.
    std::stable_sort(fixes.begin(), fixes.end(), [](const Fix& a, const Fix& b) {
        // The sort is stable, so fixes of equal severity and rank, such as those for several
        // models, stay in the order they were added.
        const int sa = SeverityOrder(a.severity), sb = SeverityOrder(b.severity);
        return sa != sb ? sa < sb : a.rank < b.rank;
    });
    // Leaves r_ moved from, so the object cannot be fed or finished again; each log needs its own
    // LogDoctor.
    return std::move(r_);
}

Report ReadLogFile(const std::filesystem::path& file) {
    // Only a regular file (a FIFO would block, /dev/zero never end), and at
    // most kLogFileLimit bytes.
    simhost::InputFile in(file);
    if (!in.ok()) throw simhost::InputFileError(file, in.reason());
    // Refused before any reading. The size is tested again in the loop, because a game still
    // running may be adding to the file.
    if (in.size() > kLogFileLimit)
        throw simhost::InputFileError(file, "is larger than " + simhost::FormatBytes(kLogFileLimit) + " (it holds " +
                                                std::to_string(in.size()) +
                                                " bytes), more than a Ruskelt log of days of play: not read");
    LogDoctor doctor(file.string());
    // One MiB at a time, so memory does not grow with the log's size. Where a chunk ends is of no
    // concern, as Feed carries split lines and characters over.
    std::vector<char> buffer(1 << 20);
    uint64_t total = 0;
    for (;;) {
        const long long got = in.Read(buffer.data(), buffer.size());
        // A negative count is a read error and zero is the end. An error throws instead of
        // finishing, so a partly read log is never reported as a whole one.
        if (got < 0) throw simhost::InputFileError(file, in.reason());
        if (got == 0) break;
        // Added up before the chunk is fed, so nothing past the limit is parsed.
        total += static_cast<uint64_t>(got);
        if (total > kLogFileLimit)  // it grew while being read
            throw simhost::InputFileError(file, "grew past " + simhost::FormatBytes(kLogFileLimit) +
                                                    " while being read: not read");
        doctor.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    return doctor.Finish();
}

}  // namespace logdoc
