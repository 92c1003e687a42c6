// The log doctor: reads a Ruskelt_log.txt from a game session and says, in a
// player's words, whether the plugin started, whether FMOD started, what each
// model's sound folder gave, what happened over time and what to fix.
//
// The log is read line by line as it streams in; what is kept grows with the
// number of models and of notable moments (both capped), never with the
// number of lines, so a log of hours of driving reads in flat memory, and a
// hostile one (a million model ids, a bank of 100,000 names) in bounded memory
// and linear time.
//
// The game writes Windows-1252. A log that an editor saved again as UTF-8
// (with or without a byte order mark) or UTF-16 (with its mark) reads the
// same: every line becomes UTF-8 as it comes in, control characters shown
// escaped ("\x1B"), so every text the doctor keeps is valid UTF-8 that cannot
// upset a terminal, a page or a JSON writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logdoc {

// FMOD's name for a result code ("FMOD_ERR_FILE_NOTFOUND"), or "" when unknown.
std::string_view FmodResultName(int code);
// What a code means for the player, in plain words.
std::string FmodResultPlain(int code);
// A result code as the report writes it: "FMOD_ERR_FORMAT (19)", or "code N"
// for one without a name.
std::string CodeText(int code);
// A 32-bit word as 0x%08X.
std::string Word(uint32_t word);

// Windows-1252 text (what the plugin writes) as UTF-8.
// Control characters other than tab are shown escaped ("\x1B": they would
// upset a terminal or a page), unless keepControls: then they pass as they are.
std::string Cp1252ToUtf8(std::string_view text, bool keepControls = false);
// A line of a log as UTF-8, controls escaped: taken as UTF-8 when it is valid
// UTF-8 holding a character beyond ASCII (an editor saved the log again),
// otherwise as Windows-1252 (as the game writes it). C1 code points, which
// only the five unassigned Windows-1252 bytes become in an editor, read as
// those bytes do: U+FFFD.
std::string LogTextToUtf8(std::string_view text);
// The longest prefix of UTF-8 `text` of at most `bytes` bytes that does not
// split a character.
std::string_view Utf8Prefix(std::string_view text, std::size_t bytes);

struct SoundOutcome {
    std::string file;  // "engine.wav"
    bool loaded = false;
    bool loaded2d = false;  // loaded on the second (2D) attempt
    int code = 0;           // FMOD's answer when it was refused (or the 3D attempt's when loaded2d)
};

struct ModelReport;
// Whether the folder held `file` and FMOD refused it.
bool Refused(const ModelReport& m, std::string_view file);

struct ModelReport {
    int model = 0;
    int entered = 0;  // "Created audio instance" lines
    bool bankLookedUp = false;
    bool folderNotFound = false;
    std::string folder;                // as logged, UTF-8
    std::optional<int> soundsLoaded;   // from "finished ... sounds=N"
    uint64_t folderRetries = 0;        // looked up again with no outcome: the system refused to read it
    std::vector<SoundOutcome> sounds;  // at most kSoundCap names
    bool muteStarted = false;
    bool muted = false;  // "MuteGameVehicleAudio: done"
    uint64_t loopStarts = 0;
    uint64_t loopRestarts = 0;
    uint64_t shiftsUp = 0;
    uint64_t shiftsDown = 0;
    uint64_t gearChanges = 0;
    uint64_t backfires = 0;
    uint64_t backfireMissing = 0;                 // lines: a pop was due but there is no backfire.wav
    std::map<std::string, uint64_t> loopMissing;  // "idle" -> lines; at most kSoundCap names
    uint64_t loopNotStarted = 0;
    uint64_t removed = 0;  // the game removed a followed vehicle of this model
};

struct TimelineEntry {
    uint64_t line = 0;     // 1-based line number
    int64_t seconds = -1;  // since the first time stamp, -1 when unknown
    std::string kind;      // "start", "fmod", "vehicle", "bank", "drive", "pause", "problem", "end"
    std::string text;      // UTF-8
};

struct Fix {
    int rank = 0;          // lower comes first
    std::string severity;  // "problem", "warning", "note"
    std::string text;      // UTF-8
};

struct Report {
    std::string source;  // UTF-8, as shown
    // How the file's text was stored: "Windows-1252" (as the game writes it),
    // "UTF-8", "UTF-8 with BOM", "UTF-16 LE", "UTF-16 BE" (saved again by an
    // editor).
    std::string encoding = "Windows-1252";
    uint64_t lines = 0;
    uint64_t bytes = 0;
    uint64_t foreignLines = 0;                              // not in the log's "time stamp : message" form
    uint64_t unknownMessages = 0;                           // in form, but not a message this version knows
    std::vector<std::pair<uint64_t, std::string>> samples;  // a few of both, UTF-8
    bool endsMidLine = false;
    int logStarts = 0;
    bool constructed = false;
    std::string executable;  // "", "supported", "unsupported", "unreadable"
    uint32_t executableWord = 0;
    std::vector<std::string> hookProblems;
    bool initStarted = false;
    std::optional<int> createResult;  // "FMOD create failed r=N"
    std::optional<int> initResult;    // "FMOD init result r=N"
    bool testPlayed = false;
    std::optional<int> testPlayResult;  // "InitFMOD: test.wav playSound failed r=N"
    std::optional<SoundOutcome> testSound;
    std::string logo;                   // "", "loaded", "missing", "no texture", "failed"
    std::map<int, ModelReport> models;  // the first kModelCap model ids seen
    uint64_t otherModelLines = 0;       // lines about model ids past those, counted only
    uint64_t pauses = 0;
    uint64_t resumes = 0;
    uint64_t gameSilenced = 0;  // Events::onPauseAllSounds
    std::map<int, uint64_t> playLoopFailed;
    std::map<int, uint64_t> oneShotFailed;
    bool destructed = false;
    bool processExit = false;  // ShutdownAudio: process exiting
    std::vector<TimelineEntry> timeline;
    uint64_t timelineDropped = 0;
    int64_t lastSeconds = -1;
    std::vector<Fix> fixes;  // sorted, first things first
};

class LogDoctor {
public:
    explicit LogDoctor(std::string source = {});
    // One line without its line end (a trailing CR is dropped here). `cut`:
    // the file ended inside this line.
    void Line(std::string_view line, bool cut = false);
    // Reads a whole stream of bytes in chunks (calls Line for each).
    void Feed(std::string_view bytes);
    Report Finish();

    static constexpr std::size_t kTimelineCap = 2000;
    // The game has 212 vehicle models (400 to 611); a modded game has more,
    // never thousands.
    static constexpr std::size_t kModelCap = 1000;
    // Six file names per bank; a few more from another version.
    static constexpr std::size_t kSoundCap = 8;
    // Result codes kept per kind of failure.
    static constexpr std::size_t kCodeCap = 16;
    // A line is kept up to this many bytes (a message is at most 1023).
    static constexpr std::size_t kLineCap = 8192;

private:
    void Message(std::string_view m);
    void Note(std::string kind, std::string text);
    void FlushDriving();
    void Keep(std::string_view part);
    void Split(std::string_view bytes);
    void DecodeUtf16(std::string_view bytes);
    // Null (and the line counted) for a model id past the cap.
    ModelReport* Model(int id);
    SoundOutcome* BankSound(std::string_view path);

    Report r_;
    enum class Encoding { Unknown, Bytes, Utf16Le, Utf16Be };
    Encoding encoding_ = Encoding::Unknown;
    bool bom8_ = false;
    std::string head_;     // the first bytes, until the encoding is known
    std::string decoded_;  // scratch: a UTF-16 chunk as UTF-8
    int oddByte_ = -1;     // a UTF-16 unit split across chunks
    char32_t highSurrogate_ = 0;
    uint64_t utf8Lines_ = 0;
    std::string line_;     // scratch: a line as UTF-8
    std::string pending_;  // a line split across Feed chunks
    uint64_t lineNo_ = 0;
    std::string lastStamp_;
    int64_t lastStampSeconds_ = -1;
    int64_t firstSeconds_ = -1;
    int64_t nowSeconds_ = -1;
    int bankModel_ = -1;   // between "LoadBankForModel: modelId=" and "finished"
    bool inInit_ = false;  // between "InitFMOD: starting..." and the first vehicle
    // Driving since the last notable moment, per model: shifts, pops, loop starts, restarts.
    struct Activity {
        uint64_t shifts = 0, backfires = 0, loopStarts = 0, restarts = 0;
    };
    std::map<int, Activity> activity_;
    int64_t activitySince_ = -1;
    uint64_t activityLine_ = 0;
};

// The largest log read: about 80 hours of driving (a log grows about 25 MB
// an hour), read in well under a minute.
inline constexpr uint64_t kLogFileLimit = 2ull << 30;

// Streams the file through a LogDoctor. Throws std::runtime_error, its
// message "PATH: reason", when it is no regular file ("is a FIFO, not a
// regular file"), is larger than kLogFileLimit or cannot be read.
Report ReadLogFile(const std::filesystem::path& file);

std::string FormatText(const Report& report);
std::string FormatJson(const Report& report);
std::string FormatHtml(const Report& report);

}  // namespace logdoc
