/*
 * Checks a sound pack on disk and turns what it sees into findings, each with a severity, a code,
 * a path within the pack and a message for the pack's author. Control runs from CheckPackReport
 * through Checker::Run to the logo and the sound root, then to the wanted model folders, and for a
 * sound that loads on to the signal tests. Facts about loaded sounds come back by role, so that a
 * folder's levels are compared once its sounds are measured. The steps append to one shared
 * report, which Run sorts last and moves out.
 */
#include "check/pack_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "audio/sound_loader.h"
#include "audio/wav_decoder.h"
#include "check/sound_analysis.h"
#include "check/sound_file.h"
#include "check/wav_sniff.h"
#include "host/txd_file.h"

namespace fs = std::filesystem;

namespace simcheck {
namespace {

// The six sounds of a model folder, in the order the plugin loads them.
struct Role {
    // Must stay lower case: CheckModel compares Lower(name) with it to recognise a file whose name
    // differs from the wanted one in case alone.
    const char* fileName;
    // Used as the key of a folder's loaded sounds, as the tail of the "missing-..." codes and as
    // the selector in MissingConsequence, so a changed key must change in those places too.
    const char* key;
    // Chooses the tests in CheckSignal: seam, gap and level range for a loop, lateness and clicks
    // at both ends for a one-shot.
    bool loop;
    // A 3D sound is tested for what the fold to mono does to it. The wind, the one false entry,
    // gets a 2D loudness for CheckBalance instead.
    bool in3d;
};
// The order of this table is the order in which a folder's sounds are checked and so listed in the
// report.
constexpr Role kRoles[] = {
    {"idle.wav", "idle", true, true},        {"engine.wav", "engine", true, true},
    {"wind.wav", "wind", true, false},       {"shiftup.wav", "shiftup", false, true},
    {"shiftdn.wav", "shiftdn", false, true}, {"backfire.wav", "backfire", false, true},
};
// Kept out of kRoles because test.wav lies in the sound root; in the table, CheckModel would ask
// every model folder for it.
constexpr Role kTestRole = {"test.wav", "test", false, true};

// The largest unsigned 16-bit value: a folder named 65535 is still checked, one named 65536 is
// reported as never loaded.
constexpr int kMaxModelId = 65535;
constexpr int kFirstVehicle = 400;  // the game's own vehicles are models 400 to 611
constexpr int kLastVehicle = 611;
constexpr double kShortestLoop = 0.05;  // one firing period of an engine at 20 Hz
constexpr double kLongSound = 30.0;     // seconds decoded on the main thread at first sight
constexpr double kLoopGap = 0.02;       // silence at a loop's ends heard as a gap
constexpr double kLateStart = 0.015;    // silence before a one-shot heard as late
constexpr double kClickFloor = 0.02;    // -34 dBFS: a smaller jump is not heard as a click
constexpr double kClickRatio = 2.0;     // a jump this many times the typical step clicks
constexpr double kSeamResidual =
    0.05;                             // of a period's energy: a seam this far from the wave a period earlier breaks it
constexpr double kSeamRatio = 4.0;    // ... when that is this many times what the loop itself strays
constexpr double kPeriodSlack = 0.1;  // of a period: a loop this close to a whole number of them holds one
// Linear, with 1.0 as full scale, so the limit is about -34 dBFS; CheckSignal compares the
// offset's size without its sign.
constexpr double kDcLimit = 0.02;
constexpr double kQuiet = -40.0;              // LUFS
constexpr double kLoopRange = 6.0;            // LU
constexpr double kBalance = 6.0;              // LU between idle and engine
constexpr double kOneShotOver = 10.0;         // LU a one-shot may stand above the loops
constexpr double kWindGain = 0.75;            // the wind's volume at full speed
constexpr double kMinDistance = 1.0;          // a 3D sound is full within 1 m and falls as 1 / distance beyond
constexpr double kCameraDistance = 5.220153;  // the drive's default camera: sqrt(5^2 + 1.5^2) m from the vehicle
// At 0 the warning starts as soon as the wind is louder than the engine. A value of 3 would ask
// for 3 LU of distance, and the advice in the message would move along, since it is computed from
// this constant.
constexpr double kWindUnder = 0.0;            // LU the wind at full speed stays under the engine at the listener
// What that asks of the files for a mono wind: 2D on both sides (+3 dB) at
// 0.75 (-2.5 dB) against the engine 14.4 dB down at the camera.
constexpr double kWindFileUnder = kWindUnder + 3.0103 - 2.4988 + 14.3534;
// A fold that loses more than this is warned about as cancelling; at or below it a stereo 3D sound
// gets just a note.
constexpr double kFoldLoss = 6.0;  // dB

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 0x7F have where char is signed.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// snprintf cuts the text to the buffer, so a huge value comes out truncated rather than
// overrunning it. Fixed(2.26, 1) gives "2.3".
std::string Fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// A linear level as dB text: 0.5 gives "-6.0". The negated test also sends NaN to "-inf", which a
// plain `linear <= 0.0` would let through to log10.
std::string Db(double linear) {
    if (!(linear > 0.0)) return "-inf";
    return Fixed(20.0 * std::log10(linear), 1);
}

// Rounded to whole milliseconds, so 0.015 s reads "15 ms".
std::string Ms(double seconds) { return Fixed(seconds * 1000.0, 0) + " ms"; }

// The game's log writes paths as the plugin builds them.
std::string LogPath(const std::string& packPath) {
    // Takes a path within the pack with forward slashes: "rskt/411/idle.wav" becomes
    // "<game>\rskt\411\idle.wav".
    std::string p = "<game>\\" + packPath;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// A folder name the plugin builds for a model: decimal, no leading zeros.
std::optional<long> PlainModelId(const std::string& name) {
    // Nine digits at most, so that stol below cannot overflow even a 32-bit long (999999999 is
    // under 2147483647). Longer digit names fall through to MeantModelId.
    if (name.empty() || name.size() > 9) return std::nullopt;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // A lone "0" passes as a plain id; "0411" does not.
    if (name.size() > 1 && name[0] == '0') return std::nullopt;
    return std::stol(name);
}

// A name that reads as a number once spaces, a sign and leading zeros are
// taken away ("0411", "411 ", "+411"): the author meant that model.
std::optional<long> MeantModelId(const std::string& name) {
    // The range [b, e) shrinks from both ends. For " +0411 " the spaces go first, then the sign,
    // which leaves "0411", and stol reads that as 411.
    std::size_t b = 0, e = name.size();
    while (b < e && std::isspace(static_cast<unsigned char>(name[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(name[e - 1]))) --e;
    // One sign is dropped, and only after the leading spaces; in "+ 411" the space behind the sign
    // stays and fails the digit test.
    if (b < e && name[b] == '+') ++b;
    std::string digits = name.substr(b, e - b);
    // A name made of spaces or a lone "+" has nothing left at this point and is no model id.
    if (digits.empty() || digits.size() > 12) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return std::stol(digits);
}

// Gives a clause without a capital or full stop, because the callers set it in the middle of their
// sentences.
const char* MissingConsequence(std::string_view key) {
    if (key == "idle") return "a standing vehicle with the throttle released is silent";
    if (key == "engine") return "a moving vehicle, or one under throttle, is silent";
    if (key == "wind") return "there is no wind layer at speed";
    if (key == "shiftup") return "up-shifts make no sound (the pitch still dips)";
    if (key == "shiftdn") return "down-shifts make no sound (the pitch still dips)";
    // Reached for "backfire", but also for any key not listed above. CheckSound therefore words
    // the test sound's case itself instead of asking here.
    return "there are no exhaust pops";
}

// Gives the rest of a sentence, starting with "; ", or nothing. The caller adds the closing full
// stop, so a new case must not end with one.
std::string MissingLogLines(std::string_view key, int model, const std::string& folder) {
    const std::string m = std::to_string(model);
    if (key == "idle" || key == "engine") {
        return "; every frame that wants the loop logs \"EnsureLoopPlaying: missing '" + std::string(key) +
               "' for model=" + m + "\", and while no loop runs the wind does not run either";
    }
    if (key == "backfire") {
        return "; every frame on which a pop could happen logs \"Backfire missing for model=" + m +
               " (folder=" + LogPath(folder) + ")\"";
    }
    // No log line is promised for the wind and the two shift sounds.
    return "";
}

// Holds the state of one check: the pack's path, the caller's options and the report that the
// methods fill. The methods go down from root to folder to file and share report_, so the order of
// calls decides the order of findings until Run sorts them.
class Checker {
public:
    Checker(fs::path pack, const CheckOptions& options) : pack_(std::move(pack)), options_(options) {}

    PackReport Run() {
        std::error_code ec;
        // The error_code overload does not throw; a path that cannot be examined counts as no
        // folder. The run ends there, because later findings would merely list everything the
        // absent folder does not hold.
        if (!fs::is_directory(pack_, ec)) {
            Add("error", "pack-not-found", ".",
                "The pack folder " + pack_.string() +
                    " does not exist or is not a folder. Give the folder that holds rskt/.");
            // report_ is a member, so a plain return would copy it. The move leaves the Checker's
            // own report emptied, which is why Run is meant for one call.
            return std::move(report_);
        }
        CheckRoot();
        // What matters first: errors, then warnings, then notes, each by file
        // (a folder before what it holds), in pack order within a file.
        const auto rank = [](const Finding& f) { return f.severity == "error" ? 0 : f.severity == "warning" ? 1 : 2; };
        // The stable sort keeps findings of equal severity and file in the order they were added.
        // A warning on rskt/411/idle.wav thus comes before a note on rskt/411, while two warnings
        // on idle.wav stay as CheckSignal raised them.
        std::stable_sort(report_.findings.begin(), report_.findings.end(), [&](const Finding& a, const Finding& b) {
            return rank(a) != rank(b) ? rank(a) < rank(b) : a.file < b.file;
        });
        return std::move(report_);
    }

private:
    // The severity must be "error", "warning" or "info" to the letter: Run ranks any other text
    // with the notes, and CountSeverity compares whole strings.
    void Add(const char* severity, const char* code, std::string file, std::string message) {
        report_.findings.push_back({severity, code, std::move(file), std::move(message)});
    }

    // Entries of a folder by name (sorted), without throwing; `error` tells
    // why the folder could not be listed (all of it).
    static std::vector<fs::directory_entry> Entries(const fs::path& dir, std::error_code& error) {
        std::vector<fs::directory_entry> out;
        error.clear();
        // If the folder cannot be opened, the iterator equals `end` and the result is empty with
        // `error` set.
        fs::directory_iterator it(dir, error), end;
        while (!error && it != end) {
            out.push_back(*it);
            // Used instead of ++, which reports a failure by throwing. A failure partway ends the
            // loop and keeps the entries read so far, so a caller that needs the whole list must
            // look at `error`.
            it.increment(error);
        }
        // Directory order differs between file systems; sorting by name makes the findings come
        // out the same for the same pack.
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        return out;
    }
    // For a caller to whom an unlistable folder may look empty. CheckRoot uses it because it tests
    // rskt and fmod.txd by path anyway and needs the list just for near misses.
    static std::vector<fs::directory_entry> Entries(const fs::path& dir) {
        std::error_code ignored;
        return Entries(dir, ignored);
    }

    // Comparing with std::errc matches the platform's own code for a denied access, so this common
    // case reads the same on each system; other errors use the system's wording.
    static std::string ListingError(const std::error_code& error) {
        if (error == std::errc::permission_denied) return "permission denied";
        return error.message();
    }

    // Follows links, so a link to a folder counts as a folder. An error, such as a link to
    // nothing, gives false and the entry is then treated as a file.
    static bool IsDir(const fs::directory_entry& e) {
        std::error_code ec;
        return e.is_directory(ec);
    }

    // An empty list means no selection, so every id is wanted.
    bool Wanted(long id) const {
        return options_.models.empty() ||
               std::find(options_.models.begin(), options_.models.end(), id) != options_.models.end();
    }

    void CheckRoot() {
        const auto top = Entries(pack_);
        // Comes before the search for the sound root, so that the logo is judged even in a pack
        // without rskt.
        CheckLogo(top);
        const fs::path root = pack_ / "rskt";
        std::error_code ec;
        bool rootIsDir = fs::is_directory(root, ec);
        if (!rootIsDir) {
            std::string other;
            for (const auto& e : top) {
                // If several names differ only in case, the last in sorted order is taken.
                if (IsDir(e) && Lower(e.path().filename().string()) == "rskt") other = e.path().filename().string();
            }
            if (!other.empty()) {
                Add("warning", "file-name-case", other,
                    "The sound root is named \"" + other +
                        "\"; the plugin looks for \"rskt\". Windows usually matches "
                        "names without regard to case, but a case-sensitive folder (and the simulator) does not, and then "
                        "no vehicle gets its sounds. Rename it to rskt.");
                // The check goes on under the wrong name, so the author sees the problems inside
                // the folder in the same run; the paths in those findings show the name as it is
                // on disk.
                CheckSoundRoot(pack_ / other, other);
            } else {
                // Changes only the advice, not the code or severity: a pack that holds a folder
                // such as 411 at its top suggests that the sound root itself was given.
                bool looksLikeRoot = false;
                for (const auto& e : top) {
                    if (IsDir(e) && PlainModelId(e.path().filename().string())) looksLikeRoot = true;
                }
                Add("error", "no-sound-root", "rskt",
                    std::string("There is no rskt folder in the pack: the plugin finds no sounds, every vehicle keeps "
                                "the game's own engine sound and no test sound plays at start. ") +
                        (looksLikeRoot ? "This folder holds model folders itself: give check the folder that holds "
                                         "rskt/, or put them in a folder named rskt beside the plugin."
                                       : "Put the model folders in a folder named rskt beside the plugin."));
            }
        } else {
            CheckSoundRoot(root, "rskt");
        }
    }

    // Ends in one of three ways: the file by its exact name is examined, a name in the wrong case
    // is warned about, or its absence is noted.
    void CheckLogo(const std::vector<fs::directory_entry>& top) {
        std::error_code ec;
        const fs::path txd = pack_ / "fmod.txd";
        // Anything there by that name is what the game tries to read: a folder
        // or a FIFO is an unreadable logo, not a missing one.
        if (fs::exists(txd, ec)) {
            CheckLogoFile(txd);
            return;
        }
        for (const auto& e : top) {
            const std::string name = e.path().filename().string();
            // Folders are passed over, so a folder named FMOD.TXD still ends in the note on a
            // missing logo.
            if (name != "fmod.txd" && Lower(name) == "fmod.txd" && !IsDir(e)) {
                Add("warning", "file-name-case", name,
                    "The logo file is named \"" + name +
                        "\"; the plugin opens \"fmod.txd\". Windows usually matches it "
                        "anyway, a case-sensitive folder does not, and then menu page 3 shows no FMOD logo. Rename it to fmod.txd.");
                // Without this return the misnamed file would also be reported as missing.
                return;
            }
        }
        Add("info", "missing-fmod-txd", "fmod.txd",
            "No fmod.txd beside the plugin: menu page 3 shows no FMOD logo, and the log says so at start "
            "(\"LoadFMODLogo: txd carregado mas texture n\xC3\xA3o encontrada\": the game's loader hands back an "
            "empty dictionary for a missing file). Sound is not affected. To show it, make fmod.txd from the FMOD logo's "
            "PNG (FMOD's attribution artwork) with ruskelt-sim make-txd LOGO.png --out fmod.txd and put it beside the plugin.");
    }

    // fmod.txd read as the game reads it: the texture it finds, or why none.
    void CheckLogoFile(const fs::path& txd) {
        // The escapes are the UTF-8 bytes of an a with tilde, written out so that the text does
        // not depend on the encoding the compiler assumes for the source.
        static const std::string kNoTextureLine =
            "the log says \"LoadFMODLogo: txd carregado mas texture n\xC3\xA3o encontrada\"";
        static const std::string kRemake =
            "Make it again from the logo's PNG: ruskelt-sim make-txd LOGO.png --out fmod.txd.";
        const simhost::TxdReading reading = simhost::ReadTxdFile(txd);
        // Tested before Usable(), so that this form gets its own explanation rather than the
        // general one for an unreadable file.
        if (reading.form == simhost::TxdForm::Text) {
            Add("warning", "fmod-txd-text-form", "fmod.txd",
                "fmod.txd is the simulator's text form (\"RSKT-TXD 1\"), which only the simulator reads: the game "
                "finds no texture in it, menu page 3 shows no FMOD logo and " +
                    kNoTextureLine +
                    ". Sound is not "
                    "affected. " +
                    kRemake);
            return;
        }
        if (!reading.Usable()) {
            Add("warning", "fmod-txd-unreadable", "fmod.txd",
                "The game cannot read fmod.txd (" + reading.reason +
                    "): it finds no texture, menu page 3 shows no "
                    "FMOD logo and " +
                    kNoTextureLine + ". Sound is not affected. " + kRemake);
            return;
        }
        // A readable dictionary can still be empty; leaving here also guarantees that front()
        // below has an element.
        if (reading.textures.empty()) {
            Add("warning", "fmod-txd-no-texture", "fmod.txd",
                "fmod.txd is a texture dictionary holding no texture: menu page 3 shows no FMOD logo and " +
                    kNoTextureLine + ". Sound is not affected. " + kRemake);
            return;
        }
        // No return after this finding: the texture was read, so it is still recorded as the logo.
        if (!reading.notes.empty()) {
            std::string notes;
            for (const std::string& n : reading.notes) notes += (notes.empty() ? "" : "; ") + n;
            Add("info", "fmod-txd-unusual", "fmod.txd",
                "fmod.txd reads, but not as make-txd writes it: " + notes +
                    ". If the logo does not show in the game, " + kRemake);
        }
        // The first texture stands for the file, while the count tells how many there are.
        // report_.logo is filled on this path alone.
        const simhost::TxdTextureInfo& first = reading.textures.front();
        report_.logo = LogoFacts{first.name, first.width, first.height, static_cast<int>(reading.textures.size())};
    }

    // Works in two passes. The first sorts the entries into model folders, misnamed folders,
    // test.wav and stray files; the second acts on the result, because the choice of test sound
    // and the finding on absent model folders depend on the whole listing.
    void CheckSoundRoot(const fs::path& root, const std::string& rel) {
        std::map<long, std::pair<fs::path, std::string>> models;  // id -> folder, rel path
        std::map<long, std::string> meant;                        // id -> a misnamed folder meant for it
        bool sawTest = false;
        bool misnamedFolder = false;  // a folder with a finding of its own that says it is never looked in
        std::string testVariant;
        std::error_code listing;
        const auto entries = Entries(root, listing);
        // A partial list is given up too: going on with it would report models as missing that
        // were merely not seen.
        if (listing) {
            Add("error", "folder-unreadable", rel,
                rel + "/ cannot be listed (" + ListingError(listing) +
                    "): the check cannot tell which model folders "
                    "it holds, so nothing in it was checked, and if the game cannot open it either, no vehicle gets its "
                    "sounds and no test sound plays at start. Make the folder readable.");
            return;
        }
        for (const auto& e : entries) {
            const std::string name = e.path().filename().string();
            const std::string path = rel + "/" + name;
            if (IsDir(e)) {
                // Must be tried before MeantModelId, which accepts "411" as well and would have a
                // correct folder reported as misnamed.
                if (auto id = PlainModelId(name)) {
                    if (*id > kMaxModelId) {
                        // Set even if the id was not asked for, since the flag describes the
                        // folder and not the selection.
                        misnamedFolder = true;
                        if (Wanted(*id) || options_.models.empty())
                            Add("error", "folder-id-out-of-range", path,
                                "Model ids are 16-bit: no vehicle has model " + name +
                                    " (the largest is 65535), so "
                                    "this folder is never loaded. Name the folder after the vehicle's model id.");
                        continue;
                    }
                    // Nothing is overwritten here: without leading zeros each id has exactly one
                    // plain name. The folders are checked after the loop, in the map's ascending
                    // order of ids.
                    models[*id] = {e.path(), path};
                    continue;
                }
                if (auto id = MeantModelId(name)) {
                    // Recorded before the filters below, for the hint given when a requested model
                    // has no folder. With both "0411" and "411 " present, the later in sorted
                    // order is named.
                    meant[*id] = name;
                    misnamedFolder = true;
                    if (!Wanted(*id)) continue;
                    if (*id > kMaxModelId) {
                        Add("error", "folder-id-out-of-range", path,
                            "Model ids are 16-bit: no vehicle has model " + std::to_string(*id) +
                                ", so this folder is never loaded.");
                        continue;
                    }
                    Add("error", "folder-id-padded", path,
                        "The plugin looks for model " + std::to_string(*id) + " in a folder named exactly \"" +
                            std::to_string(*id) + "\" (decimal, no leading zeros, no spaces, no sign); \"" + name +
                            "\" is never found, and the vehicle keeps the game's own engine sound. Rename it to " +
                            std::to_string(*id) + ".");
                    continue;
                }
                // Comes before the general finding on folders, which would advise renaming it to a
                // model id.
                if (Lower(name) == "test.wav") {
                    Add("error", "sound-is-folder", path,
                        "test.wav is a folder: the start-up sound fails to load (the log shows \"LoadWav: createSound "
                        "failed " +
                            LogPath(path) + " r=18 -> fallback\"). Put a WAV file there instead.");
                    // Keeps the note on a missing test.wav away, as the folder already has its own
                    // error.
                    sawTest = true;
                    continue;
                }
                // Noted even when a selection of models suppresses the warning below.
                misnamedFolder = true;
                if (options_.models.empty())
                    Add("warning", "folder-not-model-id", path,
                        "The plugin never looks in a folder named \"" + name +
                            "\": a model's sounds go in a folder "
                            "named by its model id in decimal, such as rskt/411. Rename it, or remove it.");
                continue;
            }
            // Only remembered, not checked yet; the exact name must win over a variant such as
            // TEST.WAV wherever the two stand in the listing.
            if (name == "test.wav") {
                sawTest = true;
                continue;
            }
            if (IsNote(name)) continue;
            if (Lower(name) == "test.wav") {
                testVariant = name;
                continue;
            }
            // A file whose name is a model id, such as rskt/411 without a folder behind it. With a
            // selection, a file for another model falls through to the tests below.
            if (auto id = PlainModelId(name); id && Wanted(*id)) {
                Add("error", "model-folder-is-file", path,
                    "The plugin wants a folder named " + name + ", but this is a file: model " + name +
                        " is treated as having no sounds and keeps the game's own engine sound. Make it a folder "
                        "holding the six sounds.");
                continue;
            }
            if (Lower(name) == "fmod.txd") {
                Add("warning", "misplaced-file", path,
                    "fmod.txd belongs beside the plugin (next to rskt/), not inside rskt/: here it is never read and "
                    "menu page 3 shows no FMOD logo. Move it up one folder.");
                continue;
            }
            // Stray files are left out when models were selected, since they concern none of them.
            if (options_.models.empty())
                Add("info", "unused-file", path,
                    "The plugin never reads this file: the only file it looks for in rskt/ is test.wav; a model's "
                    "sounds go in rskt/<model id>/.");
        }

        if (sawTest) {
            std::error_code ec;
            // The regular-file test keeps a folder of this name, already reported above, from
            // being opened as a sound.
            if (fs::is_regular_file(root / "test.wav", ec)) CheckSound(root / "test.wav", rel + "/test.wav", kTestRole);
        } else if (!testVariant.empty()) {
            Add("warning", "file-name-case", rel + "/" + testVariant,
                "The start-up sound is named \"" + testVariant +
                    "\"; the plugin opens \"test.wav\". Windows usually "
                    "matches it anyway, a case-sensitive folder (and the simulator) does not. Rename it to test.wav.");
            // The content is checked in spite of the name, so that renaming the file does not
            // bring up new findings later.
            CheckSound(root / testVariant, rel + "/" + testVariant, kTestRole);
        } else {
            Add("info", "missing-test-wav", rel + "/test.wav",
                "No test.wav: no sound plays when audio starts, and the log shows \"LoadWav: createSound failed " +
                    LogPath(rel + "/test.wav") + " r=18 -> fallback\" and \"LoadWav fallback failed " +
                    LogPath(rel + "/test.wav") +
                    " r=18\". Vehicles are not affected. Add a short sound as test.wav to "
                    "hear that the plugin's audio works.");
        }

        if (!options_.models.empty()) {
            for (int id : options_.models) {
                // A misnamed folder does not count: "0411" leaves model 411 missing, and the hint
                // then points at it.
                if (models.count(id) == 0) {
                    std::string hint;
                    if (auto m = meant.find(id); m != meant.end())
                        hint = " (the folder \"" + m->second + "\" is not it)";
                    Add("error", "model-folder-missing", rel + "/" + std::to_string(id),
                        "There is no folder rskt/" + std::to_string(id) + hint + ": model " + std::to_string(id) +
                            " keeps the game's own engine sound, and a render of a drive with this model is silent. "
                            "Make the folder and put its sounds in it.");
                }
            }
        } else if (models.empty() && !misnamedFolder) {
            // A misnamed folder's own finding already says it is never found.
            Add("warning", "no-model-folders", rel,
                "rskt/ holds no model folder: no vehicle gets a sound of its own. Put each model's sounds in "
                "rskt/<model id>/, e.g. rskt/411/ for model 411.");
        }
        // The map also holds models that were not asked for, because the first pass collects every
        // valid folder; they are dropped at this point.
        for (const auto& [id, where] : models) {
            if (!Wanted(id)) continue;
            // Added before the folder is opened, so the report lists a model even if its folder
            // turns out to be unreadable or empty.
            report_.models.push_back(static_cast<int>(id));
            // Only a note, because other mods add vehicles under other ids; the folder is checked
            // like any other.
            if (id < kFirstVehicle || id > kLastVehicle) {
                Add("info", "not-a-game-vehicle", where.second,
                    "Model " + std::to_string(id) +
                        " is none of the game's own vehicles (models 400 to 611): only a "
                        "vehicle that another mod adds under this id will use this folder. Check the id if you meant a "
                        "game vehicle.");
            }
            CheckModel(where.first, where.second, static_cast<int>(id));
        }
    }

    // Looks for each role's file first, then for leftovers, and last draws the conclusions that
    // need the whole folder: empty, without loops, or badly balanced. Missing sounds are held back
    // until then, as one of those conclusions may replace them.
    void CheckModel(const fs::path& dir, const std::string& rel, int model) {
        std::error_code listing;
        const auto entries = Entries(dir, listing);
        if (listing) {
            Add("error", "folder-unreadable", rel,
                "The folder cannot be listed (" + ListingError(listing) +
                    "): the check cannot see its sounds, so "
                    "none was checked. Because the folder exists, the game's own engine sound of model " +
                    std::to_string(model) +
                    " is silenced, and if the game cannot open the sounds either, the vehicle "
                    "is silent. Make the folder readable.");
            return;
        }
        // Names the role loop has dealt with; the leftover loop skips them, or a miscased
        // Engine.wav would get a second finding as unused.
        std::set<std::string> used;
        std::map<std::string, SoundFacts> loaded;  // key -> facts
        std::vector<Finding> missing;              // added once it is known what explains them
        // Counts roles that have something under their name, even a folder or a file that does not
        // load. Links to nothing are not counted.
        int present = 0;
        for (const Role& role : kRoles) {
            const fs::path exact = dir / role.fileName;
            const std::string path = rel + "/" + role.fileName;
            std::error_code ec;
            const bool exists = fs::exists(exact, ec) && !ec;  // a link is followed, as the plugin's test does
            // On a case-insensitive disk the exact name finds the variant too:
            // list the folder to tell them apart.
            const fs::directory_entry* exactEntry = nullptr;
            const fs::directory_entry* variant = nullptr;
            for (const auto& e : entries) {
                const std::string name = e.path().filename().string();
                if (name == role.fileName) exactEntry = &e;
                else if (Lower(name) == role.fileName && variant == nullptr) variant = &e;
            }
            // Both conditions are needed. On a disk that ignores case, looking up idle.wav
            // succeeds for a file listed as Idle.wav, but exactEntry stays null, so the file goes
            // on to the variant branch.
            if (exists && exactEntry != nullptr) {
                used.insert(role.fileName);
                ++present;
                // A folder in a sound's place gets its finding here and never reaches
                // ReadSoundFile.
                if (IsDir(*exactEntry)) {
                    Add("error", "sound-is-folder", path,
                        std::string(role.fileName) +
                            " is a folder: the plugin tries to load it and fails, the log shows "
                            "\"LoadWav: createSound failed " +
                            LogPath(path) +
                            " r=18 -> fallback\" and \"LoadWav fallback "
                            "failed " +
                            LogPath(path) + " r=18\", and " + MissingConsequence(role.key) +
                            ". Replace the folder with the WAV file.");
                    continue;
                }
                // A file that is refused or holds no samples gives no facts and stays out of
                // `loaded`; the test for loops below relies on that.
                if (auto facts = CheckSound(exact, path, role)) loaded[role.key] = *facts;
                continue;
            }
            // The folder lists the exact name, yet following it finds nothing.
            if (exactEntry != nullptr) {
                used.insert(role.fileName);
                Add("warning", "broken-link", path,
                    std::string(role.fileName) +
                        " is a link to nothing: the plugin finds no file there and skips it, so " +
                        MissingConsequence(role.key) + ". Point the link at the sound, or copy the file in.");
                continue;
            }
            if (variant != nullptr) {
                const std::string name = variant->path().filename().string();
                used.insert(name);
                // Counts as present, so a folder whose files are all miscased is not called empty.
                ++present;
                const std::string vpath = rel + "/" + name;
                Add("warning", "file-name-case", vpath,
                    "The plugin opens \"" + std::string(role.fileName) + "\", this file is \"" + name +
                        "\". Windows "
                        "usually matches names without regard to case, so the game may find it; a case-sensitive folder "
                        "(and the simulator) does not, and then " +
                        MissingConsequence(role.key) + ". Rename it to " + role.fileName + ".");
                if (!IsDir(*variant)) {
                    // Measured like a correctly named file and stored under the role's key, so it
                    // takes part in the balance check too.
                    if (auto facts = CheckSound(variant->path(), vpath, role)) loaded[role.key] = *facts;
                }
                continue;
            }
            // Without idle or engine the vehicle lacks a basic sound, hence a warning; the other
            // sounds are extras and get a note.
            const bool loop = role.key == std::string_view("idle") || role.key == std::string_view("engine");
            missing.push_back({loop ? "warning" : "info", std::string("missing-") + role.key, path,
                               "No " + std::string(role.fileName) + ": " + MissingConsequence(role.key) +
                                   MissingLogLines(role.key, model, rel) + "."});
        }
        for (const auto& e : entries) {
            const std::string name = e.path().filename().string();
            // An entry passes this test if no role claimed it, including a second variant of a
            // name, as only the first one is used.
            if (used.count(name) != 0) continue;
            const std::string path = rel + "/" + name;
            if (IsDir(e)) {
                Add("info", "unused-folder", path,
                    "Sub-folders of a model folder are not searched: nothing in " + path + " is ever played.");
                continue;
            }
            UnusedFile(name, path);
        }
        // One cause, one finding: an empty folder is not also six missing
        // sounds, nor a folder without loops also two missing loops.
        const auto isMissing = [&](const char* key) {
            return std::any_of(missing.begin(), missing.end(),
                               [&](const Finding& f) { return f.code == std::string("missing-") + key; });
        };
        // For example a folder that holds just readme.txt: six missing sounds become one error.
        if (present == 0) {
            Add("error", "empty-model-folder", rel,
                "The folder holds none of the six sounds (idle.wav, engine.wav, wind.wav, shiftup.wav, shiftdn.wav, "
                "backfire.wav), yet because it exists the game's own engine sound of model " +
                    std::to_string(model) +
                    " is silenced: the vehicle is silent. Add the sounds, or remove the folder to keep the game's "
                    "sound.");
            // The error above names all six files, so the single findings would repeat it.
            missing.clear();
        } else if (loaded.count("idle") == 0 && loaded.count("engine") == 0) {
            // Tells absent loops from loops that are there and fail. If idle.wav is absent and
            // engine.wav is refused, the message says that neither loads, and the finding on the
            // missing idle.wav stays.
            const bool neitherThere = isMissing("idle") && isMissing("engine");
            Add("error", "no-loops", rel,
                std::string(neitherThere ? "There is neither idle.wav nor engine.wav"
                                         : "Neither idle.wav nor engine.wav loads") +
                    ", but the folder exists, so the game's own engine sound of model " + std::to_string(model) +
                    " is silenced and no loop replaces it: the vehicle has no engine sound (and no wind, which runs "
                    "only beside a loop).");
            if (neitherThere) {
                // Only the two loop findings are covered by the error; a missing wind or shift
                // sound is still reported.
                std::erase_if(missing,
                              [](const Finding& f) { return f.code == "missing-idle" || f.code == "missing-engine"; });
            }
        }
        // Added directly, since they are complete findings already; Run's sort puts them in their
        // place.
        for (Finding& f : missing) report_.findings.push_back(std::move(f));
        // Called for an empty folder as well, where no level is known and nothing is compared.
        CheckBalance(rel, loaded);
    }

    // A read-me is for people: not worth a finding.
    static bool IsNote(const std::string& name) { return Lower(name).rfind("readme", 0) == 0; }

    // Picks the most helpful advice for a leftover: rename or convert it if its name matches a
    // role, warn if it is some other audio file, and otherwise just note it.
    void UnusedFile(const std::string& name, const std::string& path) {
        if (IsNote(name)) return;
        const std::string lower = Lower(name);
        // The stem ends at the first dot and the extension starts at the last. So "engine.wav.wav"
        // has the stem "engine" and the extension ".wav" and is recognised as a misnamed
        // engine.wav.
        const std::string stem = lower.substr(0, lower.find('.'));
        const std::string ext = lower.find('.') == std::string::npos ? "" : lower.substr(lower.rfind('.'));
        static const std::set<std::string> audioExt = {".wav", ".wave", ".mp3",  ".ogg", ".flac",
                                                       ".aif", ".aiff", ".opus", ".m4a", ".wma"};
        const Role* near = nullptr;
        for (const Role& r : kRoles) {
            if (stem == r.key) near = &r;
        }
        if (near != nullptr) {
            // A file with a WAV extension needs a new name only, while engine.mp3 needs
            // converting; a bare "engine" has no extension and gets the advice to convert as well.
            const std::string hint = ext == ".wav" || ext == ".wave"
                                         ? "Rename it to " + std::string(near->fileName) + "."
                                         : "Convert it to a PCM WAV file named " + std::string(near->fileName) + ".";
            Add("warning", "unused-file", path,
                "The plugin looks only for " + std::string(near->fileName) + " (and five other exact names); \"" +
                    name + "\" is never loaded. " + hint);
        } else if (audioExt.count(ext) != 0) {
            Add("warning", "unused-file", path,
                "\"" + name +
                    "\" is not one of the six names the plugin loads (idle.wav, engine.wav, wind.wav, "
                    "shiftup.wav, shiftdn.wav, backfire.wav): it is never played.");
        } else {
            Add("info", "unused-file", path, "The plugin never reads this file (it loads only the six sounds).");
        }
    }

    // Loads one file as the audio library's loader does and measures it.
    std::optional<SoundFacts> CheckSound(const fs::path& disk, const std::string& path, const Role& role) {
        // The test sound needs wording of its own, because MissingConsequence would answer its key
        // with the text for backfire.
        const std::string whatIfMissing =
            role.key == std::string_view("test") ? "no sound plays when audio starts" : MissingConsequence(role.key);
        // The statuses handled below each end in one error and no facts. What remains after them
        // has decoded audio in read.audio.
        const SoundFile read = ReadSoundFile(disk);
        if (read.status == SoundFile::Status::NotRegular) {
            Add("error", "not-a-regular-file", path,
                "The file " + read.reason +
                    ", so the check does not read it (a FIFO can keep a reader waiting for "
                    "ever, and a device such as /dev/zero never ends). The game's loader would hang on it or fail, and "
                    "then " +
                    whatIfMissing + ". Put the WAV file itself there.");
            return std::nullopt;
        }
        if (read.status == SoundFile::Status::Unreadable) {
            // The result code quoted in the message must be the one the log shows: 13 for a file
            // that was read in part, 18 for one that could not be read at all.
            const int code = read.partial ? 13 : 18;
            Add("error", "unreadable-file", path,
                "The file " + read.reason + ": the log shows \"LoadWav: createSound failed " + LogPath(path) +
                    " r=" + std::to_string(code) + " -> fallback\" and \"LoadWav fallback failed " + LogPath(path) +
                    " r=" + std::to_string(code) + "\", and " + whatIfMissing + "." +
                    (read.partial ? " Copy the file again." : " Check its permissions."));
            return std::nullopt;
        }
        if (read.status == SoundFile::Status::TooBig) {
            Add("error", "wav-refused", path,
                "The loader refuses this file: it " + read.reason + ". The log shows \"LoadWav: createSound failed " +
                    LogPath(path) + " r=38 -> fallback\" and \"LoadWav fallback failed " + LogPath(path) +
                    " r=38\", and " + whatIfMissing + ". A loop of a few seconds is enough.");
            return std::nullopt;
        }
        if (read.status == SoundFile::Status::Refused) {
            // The code comes from the same audio module as the decoder, so the log line quoted
            // here follows its mapping rather than a second table.
            const int code = simaudio::ResultForWavError(read.error);
            // The head of the file decides the wording and the finding's code: foreign content is
            // "not-a-wav", a WAV file the loader will not take is "wav-refused".
            const Sniffed sniff = SniffContent(read.head);
            const bool foreign = sniff.foreign;
            std::string message = (foreign ? "This is not a WAV file: " : "The loader refuses this file: ") +
                                  RefusalReason(read.error, sniff, read.declaredSamples) +
                                  ". The log shows \"LoadWav: createSound failed " + LogPath(path) +
                                  " r=" + std::to_string(code) + " -> fallback\" and \"LoadWav fallback failed " +
                                  LogPath(path) + " r=" + std::to_string(code) + "\", and " + whatIfMissing + ".";
            if (sniff.fmodMayOpen) {
                message +=
                    " FMOD in the game may still open it by its content, but then it plays unlike anything the "
                    "simulator can render or check.";
            }
            message += " Export it as a 16-bit PCM WAV file.";
            Add("error", foreign ? "not-a-wav" : "wav-refused", path, std::move(message));
            return std::nullopt;
        }
        const simaudio::DecodedAudio& a = read.audio;
        // Must come before the measurements: with no frames the length would be 0, and 1.0 /
        // seconds in CheckSignal would divide by zero.
        if (a.frames == 0) {
            Add("error", "no-samples", path,
                "The WAV file holds no samples: it loads but plays nothing, so " + whatIfMissing +
                    ". Export the sound again.");
            return std::nullopt;
        }
        const double seconds = static_cast<double>(a.frames) / a.sampleRate;
        // The reason depends on the role: a 3D sound is folded to mono, whereas the wind plays two
        // channels.
        if (a.channels > 2) {
            Add("warning", "many-channels", path,
                std::to_string(a.channels) + " channels: all are decoded into memory when the model is first seen, " +
                    (role.in3d ? std::string("and a 3D sound is folded to mono, so they only cost. Save it as mono.")
                               : std::string("and the wind plays only the front pair. Save it as stereo or mono.")));
        }
        // 96000 Hz gives "2.0 times"; exactly 48000 Hz passes without a finding.
        if (a.sampleRate > 48000) {
            Add("warning", "high-sample-rate", path,
                std::to_string(a.sampleRate) + " Hz: " + Fixed(a.sampleRate / 48000.0, 1) +
                    " times the memory and decoding time of 48 kHz, and nothing audible is gained once the game mixes "
                    "at 48 kHz. Resample it to 48000 or 44100 Hz.");
        }
        if (a.sourceFloat) {
            Add("info", "float-samples", path,
                std::to_string(a.sourceBits) + "-bit float samples: " + (a.sourceBits == 64 ? "four" : "twice") +
                    " the file size of 16-bit PCM and nothing gained in the game; 16 or 24-bit PCM is enough.");
        }
        // The sourceFloat test confines this to integer samples, so a file gets this note or the
        // one on floats, never both.
        if (!a.sourceFloat && a.sourceBits == 8) {
            Add("info", "8-bit-samples", path,
                "8-bit samples: a hiss about 48 dB under full scale, heard in every quiet stretch and under the "
                "engine's low notes, and nothing saved in the game, which decodes every sound to floats; 16-bit PCM "
                "is the format to use.");
        }
        // A remark on cost only; the sound is still measured and tested.
        if (seconds > kLongSound) {
            Add("warning", "long-sound", path,
                Fixed(seconds, 1) +
                    " s long: every sound is decoded whole into memory on the game's thread in the "
                    "frame the vehicle is first seen, so this stalls the game then. A loop of a few seconds is enough.");
        }

        const SoundMeasure m = MeasureSound(a, role.loop);
        // Copies the measurements into the form that the report and CheckBalance use; levels
        // become dB, where silence is minus infinity.
        SoundFacts facts;
        facts.file = path;
        facts.role = role.key;
        facts.loop = role.loop;
        facts.channels = a.channels;
        facts.sampleRate = a.sampleRate;
        facts.bits = a.validBits;
        facts.floatSamples = a.sourceFloat;
        facts.seconds = seconds;
        facts.peakDbfs = m.peak > 0.0 ? 20.0 * std::log10(m.peak) : -INFINITY;
        facts.truePeakDbtp = m.truePeak > 0.0 ? 20.0 * std::log10(m.truePeak) : -INFINITY;
        facts.loudnessLufs = m.loudness;
        // True for the wind alone, the one loop played in 2D; CheckBalance compares this figure
        // with the engine.
        if (role.loop && !role.in3d) facts.loudness2dLufs = Loop2DLoudness(a, m.loudness);
        facts.loudnessRangeLu = m.loudnessRange;
        facts.fundamentalHz = m.fundamentalHz;
        // Stored before the signal tests, so the report lists a silent or damaged sound too.
        report_.sounds.push_back(facts);
        // Adds findings but cannot reject the sound: the facts are returned whatever it reports,
        // and a silent loop still counts as loaded.
        CheckSignal(path, role, a, m, seconds);
        return facts;
    }

    // Judges the measured sound in a fixed order: damage, silence, level, then the tests for a
    // loop or a one-shot, and last the fold to mono. Silence ends it early, since nothing further
    // can be said of a silent sound.
    void CheckSignal(const std::string& path, const Role& role, const simaudio::DecodedAudio& a, const SoundMeasure& m,
                     double seconds) {
        const bool isTest = role.key == std::string_view("test");
        // No return here: the tests below still run on the measurements.
        if (m.nonFinite > 0) {
            Add("error", "non-finite-samples", path,
                std::to_string(m.nonFinite) +
                    " samples are NaN or infinite: mixed into the game's output they can "
                    "silence or wreck every sound that plays with them (the simulator drops them to 0). Re-export the sound "
                    "as PCM, or fix the effect that produced them.");
        }
        if (m.peak <= kSilenceLevel) {
            Add("error", "silent-sound", path,
                "The sound is silent (peak " + Db(m.peak) +
                    " dBFS): it plays, but nothing is heard. Export it again "
                    "from the right track.");
            // Without this return a silent sound would also be called a gap, a late start or a
            // cancelled fold.
            return;
        }
        // One cause gives one finding: flat tops come first, then samples over full scale, then
        // peaks between samples. A clipped file usually has high peaks too and would otherwise be
        // reported twice.
        if (m.clippedRuns > 0) {
            Add("warning", "clipped", path,
                std::to_string(m.clippedRuns) +
                    " places where the waveform sits flat at full scale: the source was "
                    "clipped, which sounds harsh and grows harsher as the plugin raises the pitch. Export it again from the "
                    "unclipped source at a lower level, peaks near -1 dBFS.");
        } else if (m.overFullScale > 0) {
            Add("warning", "over-full-scale", path,
                std::to_string(m.overFullScale) + " samples lie above full scale (peak +" + Db(m.peak) +
                    " dBFS): the game's output clips them. Lower the level until the peak is below -1 dBFS.");
        } else if (m.truePeak > 1.0) {
            Add("info", "true-peak-over", path,
                "Between the samples the waveform reaches " + Db(m.truePeak) +
                    " dBTP: once resampled and pitched it "
                    "clips slightly. Leave 1 dB of headroom (peaks at -1 dBFS).");
        }
        // fabs, because an offset below zero is as bad as one above; the message prints the signed
        // value next to its level.
        if (std::fabs(m.dcOffset) > kDcLimit) {
            Add("warning", "dc-offset", path,
                "The waveform is offset from zero by " + Fixed(m.dcOffset, 3) + " (" + Db(std::fabs(m.dcOffset)) +
                    " dBFS): it thumps when it starts and stops and wastes headroom. Remove the DC offset (a high-pass "
                    "filter at 20 Hz).");
        }
        // The finite test leaves out sounds too short to measure, whose loudness is minus infinity
        // and says nothing about their level.
        if (std::isfinite(m.loudness) && m.loudness < kQuiet) {
            Add("warning", "too-quiet", path,
                "Loudness " + Fixed(m.loudness, 1) +
                    " LUFS: barely audible in the game. Raise it (loops near -20 LUFS, "
                    "peaks below -1 dBFS).");
        }
        const double typical = m.typicalStep;
        // A jump must pass both limits. With a typical step of 0.005, a jump of 0.03 clicks (over
        // 0.02 and over 0.01) and one of 0.015 does not; with a typical step of 0.02, 0.03 is
        // within the wave's own movement (limit 0.04).
        const auto clicks = [&](double jump) { return jump > kClickFloor && jump > kClickRatio * typical; };
        // For a one-shot this describes the start step, so the end-click message leaves it out.
        // The text is empty when the typical step is 0, which avoids a division by zero, and the
        // ratio is capped at 999 to stay readable.
        const std::string times =
            typical > 0.0 ? " (" + Fixed(std::min(999.0, (role.loop ? m.seamStep : m.startStep) / typical), 1) +
                                " times the largest ordinary step)"
                          : "";
        if (role.loop) {
            // The two ends are added because they meet at the seam: 12 ms at the end and 9 ms at
            // the start make one gap of 21 ms.
            if (m.leadingSilence + m.trailingSilence >= kLoopGap) {
                Add("warning", "loop-gap", path,
                    "The loop holds " + Ms(m.leadingSilence) + " of silence at its start and " + Ms(m.trailingSilence) +
                        " at its end: a gap every lap. Trim the loop to the sound.");
            }
            // A loop that short is either a few whole periods of a high tone
            // (it then holds two periods of a pitch we find, or at least joins
            // smoothly) or a piece of a longer period, which repeats as a buzz.
            const bool joinsSmoothly = !clicks(m.seamStep) && m.seamBend <= kClickRatio * m.typicalBend + 1e-6;
            // All three must hold. A 30 ms loop without a found pitch and with a rough seam is
            // heard as a 33 Hz buzz. The 1e-6 in the bend test lets a nearly straight wave, whose
            // typical bend is about 0, still count as smooth.
            if (seconds < kShortestLoop && m.fundamentalHz <= 0.0 && !joinsSmoothly) {
                Add("warning", "loop-too-short", path,
                    "The loop lasts " + Ms(seconds) +
                        ", less than one firing period of an engine at idle (50 ms at "
                        "20 Hz): it repeats every " +
                        Ms(seconds) + " and is heard as a " + Fixed(1.0 / seconds, 0) +
                        " Hz buzz rather than its own sound. Cut a loop of several whole periods "
                        "(half a second or more).");
            }
            // A loop that repeats at its pitch is judged by what the seam does
            // to its waveform; noise (the wind) by the size of the jump.
            // Broken: the wave across the seam is not the one a period earlier
            // (a cut mid-period), or the seam jumps far more than the wave
            // does a period before it (a glitch).
            const bool seamBreaks =
                m.periodic ? m.seamDeviation > kClickFloor &&
                                 ((m.seamResidual > kSeamResidual && m.seamResidual > kSeamRatio * m.typicalResidual) ||
                                  (clicks(m.seamStep) && m.seamStep > kClickRatio * m.stepAPeriodBefore))
                           : clicks(m.seamStep);
            // With a pitch, a seam residual of 0.08 against 0.01 inside the loop breaks it (over
            // 0.05 and over 4 x 0.01), but against 0.03 it does not, as the limit is then 0.12. A
            // step of 0.1 with a typical 0.02 counts if the wave stepped 0.03 a period earlier,
            // not if it stepped 0.08, because then the steep edge belongs to the wave.
            if (seamBreaks) {
                std::string what;
                if (m.periodic) {
                    what =
                        "The loop's seam breaks its waveform: across it the wave strays from the one a period "
                        "earlier by up to " +
                        Fixed(m.seamDeviation, 3) + " (" + Fixed(100.0 * m.seamResidual, 0) +
                        "% of its energy off, against " + Fixed(100.0 * m.typicalResidual, 1) + "% inside the loop)" +
                        ": it clicks every lap, every " + Fixed(seconds, 2) + " s.";
                    // 10.4 periods are 0.4 away from 10, over the slack of 0.1, so a length is
                    // suggested; 10.05 periods count as whole, and the break has some other cause.
                    const double whole = std::round(m.periods);
                    if (std::fabs(m.periods - whole) > kPeriodSlack) {
                        // The two nearest whole counts, also as samples: for 10.4 periods of 100
                        // Hz at 44100 Hz, 10 periods are 4410 samples and 11 are 4851.
                        const double below = std::floor(m.periods), above = std::ceil(m.periods);
                        what += " It holds " + Fixed(m.periods, 1) + " periods of its " + Fixed(m.fundamentalHz, 1) +
                                " Hz pitch, not a whole number: cut it to " + Fixed(below, 0) + " or " +
                                Fixed(above, 0) + " periods (" + Fixed(below * a.sampleRate / m.fundamentalHz, 0) +
                                " or " + Fixed(above * a.sampleRate / m.fundamentalHz, 0) + " samples).";
                    }
                } else {
                    what = "The loop jumps by " + Fixed(m.seamStep, 3) + " from its last sample to its first" + times +
                           ": it clicks every lap, every " + Fixed(seconds, 2) + " s.";
                }
                Add("warning", "loop-seam-click", path,
                    what +
                        " Cut it to whole periods, start and end at a zero crossing going the same way, or "
                        "crossfade the seam.");
            }
            // Separate from the seam test: a loop can join itself perfectly and still begin far
            // from zero, which is heard at each start. The wind, not being 3D, is left out.
            if (role.in3d && clicks(m.startStep)) {
                Add("warning", "loop-start-click", path,
                    "The loop starts at " + Fixed(m.startStep, 3) +
                        ", not near zero: it clicks each time it starts, "
                        "which is at every switch between idle and engine (the plugin does not crossfade them). Rotate the "
                        "loop so that it begins at a zero crossing.");
            }
            if (m.loudnessRange > kLoopRange) {
                Add("warning", "loop-level-varies", path,
                    "The level swings by " + Fixed(m.loudnessRange, 1) +
                        " LU within the loop (loudness range): it "
                        "pumps every lap. Use a steadier stretch of the recording.");
            }
        } else {
            // Only the leading silence matters for a one-shot; silence after it delays nothing.
            if (m.leadingSilence >= kLateStart) {
                Add("warning", "late-start", path,
                    Ms(m.leadingSilence) + " of silence before the sound: it is heard that late after " +
                        (isTest ? std::string("audio starts") : std::string("what triggers it")) + ". Trim the start.");
            }
            if (clicks(m.startStep)) {
                Add("warning", "start-click", path,
                    "The sound starts at " + Fixed(m.startStep, 3) + times +
                        ", not near zero: it clicks as it starts. "
                        "Add a fade-in of a millisecond or two.");
            }
            if (clicks(m.endStep)) {
                Add("warning", "end-click", path,
                    "The sound ends at " + Fixed(m.endStep, 3) +
                        ", not near zero: it clicks as it stops. Add a short "
                        "fade-out.");
            }
        }
        // The test sound is excluded, which also keeps its key away from MissingConsequence below.
        if (role.in3d && a.channels >= 2 && !isTest) {
            // The three cases go from worst to mildest: a silent fold is an error, a loss over 6
            // dB a warning, and any other multichannel file a note that its stereo image is lost.
            if (m.foldPeak <= kSilenceLevel) {
                Add("error", "stereo-cancels", path,
                    "Played in 3D, the sound is folded to mono, and its channels cancel to silence (the fold peaks at " +
                        Db(m.foldPeak) + " dBFS), so in the game " + MissingConsequence(role.key) +
                        ". One channel is inverted; save a mono mix that sounds right.");
            } else if (m.foldLossDb > kFoldLoss) {
                Add("warning", "stereo-cancels", path,
                    "Played in 3D, the sound is folded to mono, and its channels cancel: the fold is " +
                        (std::isfinite(m.foldLossDb) ? Fixed(m.foldLossDb, 1) + " dB" : std::string("entirely")) +
                        " quieter than the channels. One channel is probably inverted; save a mono mix that sounds right.");
            } else {
                Add("info", "stereo-in-3d", path,
                    std::to_string(a.channels) +
                        " channels, but the sound plays in 3D, where the engine folds it to "
                        "mono: the stereo image is lost. Save it as mono.");
            }
        }
    }

    // Compares the sounds of one folder with each other. Each comparison needs both its levels, so
    // a folder with few sounds passes through with fewer tests or none.
    void CheckBalance(const std::string& rel, const std::map<std::string, SoundFacts>& loaded) {
        const auto level = [&](const char* key) -> std::optional<double> {
            auto it = loaded.find(key);
            // Drops sounds that did not load and those with a loudness of minus infinity, which
            // would make every difference below infinite.
            if (it == loaded.end() || !std::isfinite(it->second.loudnessLufs)) return std::nullopt;
            return it->second.loudnessLufs;
        };
        const auto idle = level("idle"), engine = level("engine"), wind = level("wind");
        // fabs makes it work both ways: idle at -18 and engine at -26 LUFS differ by 8 LU and are
        // reported, just like the reverse.
        if (idle && engine && std::fabs(*idle - *engine) > kBalance) {
            Add("warning", "idle-engine-balance", rel,
                "idle.wav is " + Fixed(*idle, 1) + " LUFS and engine.wav " + Fixed(*engine, 1) +
                    " LUFS: the level jumps "
                    "by " +
                    Fixed(std::fabs(*idle - *engine), 1) +
                    " LU at every switch between them (there is no crossfade). "
                    "Bring them within a few LU of each other.");
        }
        std::optional<double> loudestLoop;
        // The wind is left out on purpose of this maximum: the one-shots are measured against the
        // engine loops. An optional without a value is skipped.
        for (auto v : {idle, engine}) {
            if (v && (!loudestLoop || *v > *loudestLoop)) loudestLoop = v;
        }
        // The balance as the listener hears it at full speed: the wind in 2D
        // at 0.75, both sides; the engine loop at full volume in 3D, from the
        // drive's default camera (5 m behind, 1.5 m up).
        const auto windSide = loaded.find("wind");
        // The order of the conditions matters: `wind` has a value only if the entry was found, so
        // windSide is not the end iterator when it is dereferenced.
        if (wind && engine && std::isfinite(windSide->second.loudness2dLufs)) {
            // The volume 0.75 as a level: 20 * log10(0.75) is about -2.5 dB.
            const double windHeard = windSide->second.loudness2dLufs + 20.0 * std::log10(kWindGain);
            // The 1 / distance law as a level: 1 m against about 5.22 m is roughly -14.35 dB, so
            // an engine at -20 LUFS arrives at -34.35.
            const double engineHeard = *engine + 20.0 * std::log10(kMinDistance / kCameraDistance);
            // With the engine at -20 LUFS and a wind at -30 in 2D, the wind is heard at -32.5
            // against -34.35, about 1.85 LU louder. The advice adds 1 dB so that the corrected
            // file ends clearly below the limit, and rounds 2.85 to 3 dB.
            if (windHeard > engineHeard - kWindUnder) {
                Add("warning", "wind-too-loud", rel,
                    "At full speed the wind plays in 2D at 0.75 of its level, " + Fixed(windHeard, 1) +
                        " LUFS at the "
                        "listener, while the engine loop, placed in 3D at the vehicle, reaches the default camera (" +
                        Fixed(kCameraDistance, 1) + " m away) " +
                        Fixed(-20.0 * std::log10(kMinDistance / kCameraDistance), 1) + " dB down, at " +
                        Fixed(engineHeard, 1) + " LUFS: the wind is " + Fixed(windHeard - engineHeard, 1) +
                        " LU louder and drowns the engine. Make wind.wav " +
                        Fixed(windHeard - engineHeard + kWindUnder + 1.0, 0) + " dB quieter (a mono wind about " +
                        Fixed(kWindFileUnder, 0) + " LU under engine.wav).");
            }
        }
        // Without a measurable idle or engine loop there is nothing to hold the one-shots against.
        if (!loudestLoop) return;
        for (const char* key : {"shiftup", "shiftdn", "backfire"}) {
            // Only too loud is reported, never too quiet: with the loudest loop at -20 LUFS, a
            // backfire at -8 stands 12 LU above it and is named, one at -11 is not.
            if (auto v = level(key); v && *v - *loudestLoop > kOneShotOver) {
                Add("warning", "one-shot-too-loud", loaded.at(key).file,
                    "At its loudest this one-shot is " + Fixed(*v, 1) + " LUFS, " + Fixed(*v - *loudestLoop, 1) +
                        " LU above the loudest loop, and one-shots play at full volume: it jumps out of the mix. "
                        "Lower it to within 10 LU of the loops.");
            }
        }
    }

    fs::path pack_;
    // A reference, not a copy: the caller's options must outlive the Checker. CheckPackReport
    // meets this by building and running it within one expression.
    const CheckOptions& options_;
    // Filled by the methods above and moved out by Run.
    PackReport report_;
};

}  // namespace

// Builds a fresh Checker for each call, so no state carries over from one pack to the next.
PackReport CheckPackReport(const std::filesystem::path& pack, const CheckOptions& options) {
    return Checker(pack, options).Run();
}

// Does the full check, with all its measuring, and keeps the sorted findings alone; a caller that
// also needs the models, sounds or logo should use CheckPackReport rather than call both.
std::vector<Finding> CheckPack(const std::filesystem::path& pack, const CheckOptions& options) {
    return CheckPackReport(pack, options).findings;
}

// Matches the severity exactly, so a misspelt one gives 0 rather than an error. The cast narrows
// count_if's signed difference type to int.
int CountSeverity(const std::vector<Finding>& findings, const std::string& severity) {
    return static_cast<int>(
        std::count_if(findings.begin(), findings.end(), [&](const Finding& f) { return f.severity == severity; }));
}

}  // namespace simcheck
