// The log doctor against a table of logs: made by our own scenarios through
// ruskelt-sim, and cut by hand as real sessions leave them (refused
// executables, FMOD failures, a log cut short, a foreign line, a
// Windows-1252 letter, an older version's log). For each: what it must say,
// and what it must not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logdoc/log_doctor.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

using rtest::ReadFile;
using rtest::Shell;
using rtest::ShellQuote;

// Gives a test an empty folder. The process id keeps test programs that run at once apart, and the
// name keeps folders within one program apart; asking for the same name again wipes what the
// earlier call left.
fs::path TestDir(const std::string& name) {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruskelt_logdoc_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The log of one of our example scenarios, run through ruskelt-sim.
std::string ScenarioLog(const std::string& example) {
    const fs::path dir = TestDir("scenario_" + example);
    // Both output streams are dropped, since the log is read from the game folder and not from
    // what the simulator prints.
    const std::string command = ShellQuote(RUSKELT_SIM_EXE) + " run " +
                                ShellQuote(std::string(RUSKELT_SOURCE_DIR) + "/examples/" + example + ".toml") +
                                " --game-dir " + ShellQuote((dir / "game").string()) + " >/dev/null 2>&1";
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a string. After a failed run the caller still gets whatever ReadFile
    // returns.
    EXPECT_EQ(Shell(command), 0) << command;
    return ReadFile(dir / "game" / "Ruskelt_log.txt");
}

// Messages as the plugin writes them: a time stamp a second apart, CR LF.
std::string Stamped(const std::vector<std::string>& messages) {
    std::string out;
    // Each call starts again at 21:00:00, so joining the results of two calls makes the stamps
    // step back in the middle of the log.
    int second = 0;
    for (const std::string& m : messages) {
        char stamp[32];
        // The minutes wrap after an hour while the hour stays 21. A stamp is 24 characters and a
        // terminator, which fits the 32 bytes.
        std::snprintf(stamp, sizeof stamp, "Sun Dec 20 21:%02d:%02d 2026", second / 60 % 60, second % 60);
        out += std::string(stamp) + " : " + m + "\r\n";
        // The step is 7 seconds: the ninth message, the first one after the eight of kGoodStart,
        // is stamped 8 * 7 = 56 seconds in, which is why a row expects the vehicle at +0:00:56.
        second += 7;
    }
    return out;
}

// A start with nothing wrong in it: hooks, FMOD, logo and chime. It has eight messages, and adding
// or removing one moves the time of what rows put after it.
const std::vector<std::string> kGoodStart = {
    "Log started",
    "Ruskelt: supported game executable (0x53EC8B55)",
    "RuskeltPlugin constructed (menu/pause handlers attached)",
    "InitFMOD: starting...",
    "FMOD init result r=0",
    "LoadFMODLogo: loaded logo.txd",
    "LoadWav: loaded C:\\Games\\GTA San Andreas\\rskt\\test.wav loop=0",
    "Played test.wav",
};

// The first list is taken by value, so the shared constants stay as they are and calls can be
// nested to join more than two lists.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One drive in model 411 with two sounds loaded, idle and engine. The good session row expects 2
// loop starts and 1 shift from these lines, so a further start or gear change here needs that row
// changed too.
const std::vector<std::string> kBank411 = {
    "Created audio instance for player vehicle modelId=411",
    "LoadBankForModel: modelId=411 folder=C:\\Games\\GTA San Andreas\\rskt\\411",
    "LoadWav: loaded C:\\Games\\GTA San Andreas\\rskt\\411\\idle.wav loop=1",
    "LoadWav: loaded C:\\Games\\GTA San Andreas\\rskt\\411\\engine.wav loop=1",
    "LoadBankForModel: finished modelId=411 sounds=2",
    "MuteGameVehicleAudio: model=411 engineState=0 accelBank=12 decelBank=3",
    "MuteGameVehicleAudio: done model=411",
    "EnsureLoopPlaying: started 'idle' model=411 gear=1 pitch=0.60",
    "UpdateInstance: accel started model=411",
    "EnsureLoopPlaying: started 'engine' model=411 gear=1 pitch=0.60",
    "PlayOverlayOnceIfReady: played 'shiftup' for model=411",
    "Gear change: model=411 old=1 new=2 drop=-0.207 startPitch=0.72",
};

// With both lines a row expects a shut-down that is clean at process exit; with just the second,
// as in the older version's log, it expects plain clean.
const std::vector<std::string> kCleanEnd = {
    "ShutdownAudio: process exiting, FMOD left to the system",
    "RuskeltPlugin destructed",
};

// One log and what its text report is held to. The order of `says` counts, so a phrase must be
// listed where the report prints it, after the ones before it.
struct Row {
    const char* name;
    std::string log;                 // the file's bytes
    std::vector<std::string> says;   // in the text report, in this order
    std::vector<std::string> never;  // nowhere in the text report
};

// Builds the whole table anew at each call, which runs the simulator for the full, bank and enter
// scenarios; two tests call it, so each of them pays for three runs.
std::vector<Row> Rows() {
    std::string truncated = Stamped(With(kGoodStart, kBank411));
    // No CR LF follows, so the file ends inside a message. The stamp lies after the last of the 20
    // messages before it, which is at 19 * 7 = 133 seconds, 21:02:13.
    truncated += "Sun Dec 20 21:09:00 2026 : Gear change: model=411 ol";  // the game died mid-write
    std::string foreign = Stamped(With(With(kGoodStart, kBank411), kCleanEnd));
    foreign.insert(foreign.rfind("\r\n", foreign.find("InitFMOD")) + 2, "[trainer] speed hack on\r\n");

    // Raw bytes such as \xE3 in a log are Windows-1252, while the wanted text has the same letter
    // in UTF-8, \xC3\xA3. A wanted "1. [problem]" with "2. [" forbidden limits the report to one
    // numbered finding, and wanted numbers in sequence pin the ranking.
    return {
        {"full scenario",
         ScenarioLog("full"),
         {"[ok] The plugin started.", "[ok] FMOD started (FMOD init result r=0).", "[ok] The start-up chime test.wav",
          "411: sound folder loaded, 6 of 6 sounds", "game's own sound silenced",
          "shifts 3 (2 up, 1 down), backfires 2, removed by the game once",
          "412: sound folder loaded, 1 of 6 sounds (engine.wav)", "refused: backfire.wav FMOD_ERR_FORMAT (19)",
          "missing: idle.wav", "the player paused the game", "the plugin shut down", "paused twice",
          "1. [problem] The sound backfire.wav of model 412 was refused", "2. [problem] Model 412 has no idle.wav"},
         {"[!!]", "Lines not understood", "missing: backfire.wav", "not silenced", "1x", "restarted 0"}},
        {"bank scenario",
         ScenarioLog("bank"),
         {"411: sound folder loaded, 6 of 6", "462: no sound folder; game's own sound kept",
          "Model 462 has no sound folder", "rskt\\462"},
         {"[!!]", "Lines not understood"}},
        {"enter scenario",
         ScenarioLog("enter"),
         {"[ok] The plugin started.", "What to fix\n  Nothing: the plugin, FMOD and every sound folder worked."},
         {"[!!]", "[problem]", "[warning]"}},
        {"a good session of the game",
         Stamped(With(With(kGoodStart, kBank411), kCleanEnd)),
         {"[ok] Supported game executable (0x53EC8B55): the game is hooked.", "+0:00:00  the game loaded the plugin",
          "+0:00:56  the player got into a vehicle of model 411", "model 411 driving: 2 loop starts, 1 shift",
          "pauses are not in the log (a pause in the game leaves no line)", "shut-down: clean (at process exit)",
          "Nothing: "},
         {"[!!]", "[problem]", "[warning]", "pauses 0", "0x,", "1x", "0 times"}},
        {"an unsupported executable",
         Stamped({"Log started", "Ruskelt: unsupported game executable (0x12345678), nothing hooked",
                  "RuskeltPlugin constructed (menu/pause handlers attached)", "RuskeltPlugin destructed"}),
         {"[!!] Unsupported game executable (0x12345678)", "No audio: the plugin hooked nothing",
          "1. [problem] The plugin refused this game executable (version word 0x12345678)", "1.0 US"},
         {"InitFMOD: starting", "2. "}},
        {"an unreadable executable",
         Stamped({"Log started", "Ruskelt: unsupported game executable (unreadable), nothing hooked",
                  "RuskeltPlugin constructed (menu/pause handlers attached)", "RuskeltPlugin destructed"}),
         {"[!!] The game executable could not be read", "1. [problem] The plugin refused this game executable and"},
         {"version word"}},
        {"no fmod.dll (r=1001)",
         Stamped(With({"Log started", "Ruskelt: supported game executable (0x16197BE9)",
                       "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...",
                       "FMOD create failed r=1001", "Created audio instance for player vehicle modelId=411"},
                      kCleanEnd)),
         {"[!!] FMOD did not start: FMOD_ERR_DLL_MISSING (1001), fmod.dll is missing or could not be loaded",
          "411: no sound folder read: FMOD did not start", "1. [problem] FMOD did not start: fmod.dll is missing",
          "api\\core\\lib\\x86\\fmod.dll"},
         {"FMOD started", "2. ["}},
        {"an fmod.dll of another version (r=20)",
         Stamped({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...",
                  "FMOD create failed r=20", "RuskeltPlugin destructed"}),
         {"FMOD_ERR_HEADER_MISMATCH (20), the fmod.dll is not from the FMOD Core 2.03 series",
          "1. [problem] FMOD did not start: the fmod.dll found is not from the FMOD Core 2.03 series"},
         {"fmod.dll is missing"}},
        {"another create failure by its FMOD name",
         Stamped({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...",
                  "FMOD create failed r=38", "RuskeltPlugin destructed"}),
         {"FMOD did not start: FMOD_ERR_MEMORY (38), FMOD ran out of memory"},
         {}},
        {"no sound device (init r=28)",
         Stamped({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...",
                  "FMOD init result r=28", "RuskeltPlugin destructed"}),
         {"[!!] FMOD could not start the sound output: FMOD_ERR_INTERNAL (28)", "working sound device"},
         {"[ok] FMOD started"}},
        {"a test sound the library would not start",
         Stamped({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...",
                  "FMOD init result r=0", "LoadFMODLogo: loaded logo.txd",
                  "LoadWav: loaded C:\\Games\\GTA San Andreas\\rskt\\test.wav loop=0",
                  "InitFMOD: test.wav playSound failed r=2", "RuskeltPlugin destructed"}),
         {"[!!] test.wav loaded but could not be started: FMOD_ERR_CHANNEL_ALLOC (2)."},
         {"Lines not understood", "was played", "No test.wav"}},
        {"a log cut short mid-line",
         truncated,
         {"the log ends inside this line: \"Gear change: model=411 ol\"",
          "[warning] The log ends in the middle of a line and without \"RuskeltPlugin destructed\""},
         {"shut-down: clean", "Lines not understood"}},
        {"a foreign line",
         foreign,
         {"Lines not understood\n  line 4: [trainer] speed hack on", "1 foreign line, 0 unknown messages"},
         {"[problem]"}},
        {"the Windows-1252 letter and folder",
         Stamped({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...",
                  "FMOD init result r=0", "LoadFMODLogo: txd carregado mas texture n\xE3o encontrada",
                  "Created audio instance for player vehicle modelId=411",
                  "LoadBankForModel: modelId=411 folder=C:\\Jogos\\S\xE3o Paulo\\rskt\\411",
                  "LoadBankForModel: folder not found C:\\Jogos\\S\xE3o Paulo\\rskt\\411", "RuskeltPlugin destructed"}),
         {"[ok] No FMOD logo: no fmod.txd beside Ruskelt.asi, or one without a texture (optional).",
          "1. [warning] Model 411 has no sound folder", "make the folder C:\\Jogos\\S\xC3\xA3o Paulo\\rskt\\411",
          "2. [note] No FMOD logo in the menu", "FMOD's attribution artwork",
          "open Ruskelt-Studio.html (beside Ruskelt.asi), make the file in its FMOD logo tab",
          "make-txd LOGO.png --out fmod.txd"},
         {"Lines not understood", "\xE3o", "[!!]", "[problem]"}},
        {"an older version's log (no executable check, no process-exit line)",
         Stamped(With(With({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)",
                            "InitFMOD: starting...", "FMOD init result r=0"},
                           kBank411),
                      {"RuskeltPlugin destructed"})),
         {"[ok] No executable check in this log", "shut-down: clean\n", "Nothing: "},
         {"[!!]", "Lines not understood"}},
        {"sounds=0 and the game's sound not silenced",
         Stamped(With(kGoodStart, {"Created audio instance for player vehicle modelId=522",
                                   "LoadBankForModel: modelId=522 folder=C:\\G\\rskt\\522",
                                   "LoadBankForModel: finished modelId=522 sounds=0", "RuskeltPlugin destructed"})),
         {"522: sound folder loaded, 0 of 6 sounds; game's own sound NOT seen silenced",
          "1. [problem] The sound folder of model 522 was found but no sound loaded",
          "2. [warning] The game's own engine sound of model 522 was not seen being silenced"},
         {}},
        {"a hook refused, then a model without a folder: first things first",
         Stamped(
             {"Log started", "Ruskelt: supported game executable (0x53EC8B55)",
              "InstallEventHook: drawMenuBackground not hooked: site 0x0057C324 holds 0x90, not a call or jmp rel32",
              "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...",
              "FMOD init result r=0", "Created audio instance for player vehicle modelId=400",
              "LoadBankForModel: modelId=400 folder=C:\\G\\rskt\\400",
              "LoadBankForModel: folder not found C:\\G\\rskt\\400", "RuskeltPlugin destructed"}),
         {"[!!] Not hooked: drawMenuBackground not hooked", "1. [problem] Part of the game could not be hooked",
          "2. [warning] Model 400 has no sound folder"},
         {}},
        {"loops and one-shots refused while driving",
         Stamped(With(With(kGoodStart, kBank411),
                      {"EnsureLoopPlaying: missing 'idle' for model=411", "PlayLoop failed r=2", "PlayLoop failed r=2",
                       "PlayOneShot playSound failed r=2", "Loop died; restarting loop for model=411 mode=2",
                       "Backfire missing for model=411 (folder=C:\\G\\rskt\\411)", "RuskeltPlugin destructed"})),
         {"missing: idle.wav", "missing: backfire.wav (optional", "restarted 1",
          "[problem] Loops could not be started 2 times: FMOD_ERR_CHANNEL_ALLOC (2), all of FMOD's channels are in use",
          "[warning] One-shots could not be started 1 time"},
         {}},
        {"a vehicle built in the place of a removed one",
         Stamped(With(With(kGoodStart, kBank411),
                      {"OnProcess: vehicle ptr=0a3f1c20 now holds model=412, not model=411: stopping channels",
                       "OnProcess: removed audio instance for vehicle ptr=0a3f1c20",
                       "Created audio instance for player vehicle modelId=412", "RuskeltPlugin destructed"})),
         {"removed by the game once",
          "the game removed a vehicle of model 411 and built one of model 412 in its place; the old one's sounds "
          "stopped",
          "the player got into a vehicle of model 412"},
         {"Lines not understood", "[!!]"}},
        {"a folder the system refuses to read",
         Stamped(
             With(kGoodStart, {"Created audio instance for player vehicle modelId=411",
                               "LoadBankForModel: modelId=411 folder=C:\\G\\rskt\\411",
                               "LoadBankForModel: modelId=411 folder=C:\\G\\rskt\\411",
                               "LoadBankForModel: modelId=411 folder=C:\\G\\rskt\\411", "RuskeltPlugin destructed"})),
         {"411: sound folder could not be read",
          "1. [problem] The sound folder of model 411 (C:\\G\\rskt\\411) could "
          "not be read (tried 3 times)"},
         {"NOT seen silenced", "2. ["}},
        {"a folder refused on exactly two lookups",
         Stamped(
             With(kGoodStart, {"Created audio instance for player vehicle modelId=411",
                               "LoadBankForModel: modelId=411 folder=C:\\G\\rskt\\411",
                               "LoadBankForModel: modelId=411 folder=C:\\G\\rskt\\411", "RuskeltPlugin destructed"})),
         {"411: sound folder could not be read",
          "1. [problem] The sound folder of model 411 (C:\\G\\rskt\\411) could "
          "not be read (tried 2 times)"},
         {"tried 1 time", "tried 3 times", "2. ["}},
        {"a game without fmod.txd: a note with the fix, nothing to fix",
         Stamped(With(With(With({"Log started", "Ruskelt: supported game executable (0x53EC8B55)",
                                 "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...",
                                 "FMOD init result r=0", "LoadFMODLogo: txd carregado mas texture n\xE3o encontrada"},
                                kBank411),
                           {"Events::onPauseAllSounds -> muting volumes"}),
                      kCleanEnd)),
         {"[ok] No FMOD logo: no fmod.txd beside Ruskelt.asi, or one without a texture (optional).",
          "the game silenced its sounds once", "Nothing: the plugin, FMOD and every sound folder worked.",
          "1. [note] No FMOD logo in the menu: there is no fmod.txd beside Ruskelt.asi, or it holds no texture.",
          "which Ruskelt does not ship", "open Ruskelt-Studio.html",
          "(or, on Linux, with `ruskelt-sim make-txd LOGO.png --out fmod.txd`)"},
         {"[!!]", "[problem]", "[warning]", "fmod.txd could not be used"}},
        {"the simulator's line for a missing fmod.txd",
         Stamped(With(
             With({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...",
                   "FMOD init result r=0", "LoadFMODLogo: logo.txd nao encontrado em /g/fmod.txd"},
                  kBank411),
             kCleanEnd)),
         {"[ok] No FMOD logo: no fmod.txd beside Ruskelt.asi (optional).",
          "Nothing: ", "1. [note] No FMOD logo in the menu: no fmod.txd beside Ruskelt.asi.", "make-txd"},
         {"[!!]", "[problem]", "[warning]"}},
        {"a logo that failed to load",
         Stamped(
             With(With({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)",
                        "InitFMOD: starting...", "FMOD init result r=0", "LoadFMODLogo: excecao ao carregar logo.txd"},
                       kBank411),
                  kCleanEnd)),
         {"[!!] The fmod.txd beside Ruskelt.asi could not be loaded: no logo.",
          "1. [warning] The fmod.txd beside Ruskelt.asi could not be loaded",
          "make it again in Ruskelt-Studio.html's FMOD logo tab"},
         {"[problem]", "Nothing: "}},
        {"a warning ranked before a problem: problems first",
         Stamped(With(kGoodStart,
                      {"Created audio instance for player vehicle modelId=400",
                       "LoadBankForModel: modelId=400 folder=C:\\G\\rskt\\400",
                       "LoadBankForModel: folder not found C:\\G\\rskt\\400",
                       "Created audio instance for player vehicle modelId=411",
                       "LoadBankForModel: modelId=411 folder=C:\\G\\rskt\\411",
                       "LoadWav: createSound failed C:\\G\\rskt\\411\\idle.wav r=19 -> fallback",
                       "LoadWav fallback failed C:\\G\\rskt\\411\\idle.wav r=19",
                       "LoadWav: createSound failed C:\\G\\rskt\\411\\wind.wav r=19 -> fallback",
                       "LoadWav fallback failed C:\\G\\rskt\\411\\wind.wav r=19",
                       "LoadWav: loaded C:\\G\\rskt\\411\\engine.wav loop=1",
                       "LoadBankForModel: finished modelId=411 sounds=1", "MuteGameVehicleAudio: done model=411",
                       "EnsureLoopPlaying: missing 'idle' for model=411",
                       "Backfire missing for model=411 (folder=C:\\G\\rskt\\411)", "RuskeltPlugin destructed"})),
         {"refused: idle.wav, wind.wav FMOD_ERR_FORMAT (19)",
          "model 411 wants its idle loop, but its idle.wav was refused",
          "1. [problem] The sounds idle.wav and wind.wav of model 411 were refused: FMOD_ERR_FORMAT (19)",
          "Save them again as PCM WAV files.", "2. [warning] Model 400 has no sound folder",
          "3. [note] Model 411 has no backfire.wav"},
         {"has no idle.wav", "4. ["}},
        {"models without a folder: one warning for them all",
         Stamped(With(kGoodStart, {"Created audio instance for player vehicle modelId=400",
                                   "LoadBankForModel: modelId=400 folder=C:\\G\\rskt\\400",
                                   "LoadBankForModel: folder not found C:\\G\\rskt\\400",
                                   "Created audio instance for player vehicle modelId=401",
                                   "LoadBankForModel: modelId=401 folder=C:\\G\\rskt\\401",
                                   "LoadBankForModel: folder not found C:\\G\\rskt\\401", "RuskeltPlugin destructed"})),
         {"400: no sound folder; game's own sound kept", "entered once, no sound played",
          "1. [warning] Models 400 and 401 have no sound folder, so they kept the game's own sound.",
          "(C:\\G\\rskt\\400 and C:\\G\\rskt\\401)"},
         {"2. ["}},
        {"a sound name above 0x7F and control bytes in a folder name",
         Stamped(With(kGoodStart, {"Created audio instance for player vehicle modelId=411",
                                   "LoadBankForModel: modelId=411 folder=C:\\G\\\x1B]0;owned\x07\\rskt\\411",
                                   "LoadBankForModel: folder not found C:\\G\\\x1B]0;owned\x07\\rskt\\411",
                                   "Created audio instance for player vehicle modelId=412",
                                   "LoadBankForModel: modelId=412 folder=C:\\G\\rskt\\412",
                                   "LoadWav: loaded C:\\G\\rskt\\412\\engine.wav loop=1",
                                   "LoadBankForModel: finished modelId=412 sounds=1",
                                   "EnsureLoopPlaying: missing '\xE3' for model=412", "RuskeltPlugin destructed"})),
         {"missing: \xC3\xA3.wav", "make the folder C:\\G\\\\x1B]0;owned\\x07\\rskt\\411"},
         {"\x1B", "\x07", "\xE3'"}},
        {"an empty file", "", {"The log is empty", "nothing notable"}, {"[ok]"}},
    };
}

// Feeds each log whole, formats the report as text and looks for the wanted phrases from top to
// bottom. The checks are EXPECTs, so one bad row does not hide those after it.
TEST(LogDoctorTest, SaysWhatEachLogNeedsToSay) {
    for (const Row& row : Rows()) {
        logdoc::LogDoctor doctor("Ruskelt_log.txt");
        doctor.Feed(row.log);
        const std::string text = logdoc::FormatText(doctor.Finish());
        std::size_t from = 0;
        for (const std::string& want : row.says) {
            // Searching starts where the last match ended, so a phrase that is present but too
            // early counts as missing.
            const std::size_t at = text.find(want, from);
            EXPECT_NE(at, std::string::npos)
                << "row '" << row.name << "': missing (or out of order) \"" << want << "\" in:\n"
                << text;
            // After a miss the position stays, so the phrases that follow are still checked from
            // the last good match instead of all failing with it.
            if (at != std::string::npos) from = at + want.size();
        }
        for (const std::string& unwanted : row.never)
            EXPECT_EQ(text.find(unwanted), std::string::npos)
                << "row '" << row.name << "': must not say \"" << unwanted << "\" in:\n"
                << text;
    }
}

// The sentences of a report outside its "Over time" (whose lines are events,
// each its own): split at line ends and at ". ". A model's lines carry its
// id (two models may well fare alike).
std::vector<std::string> Sentences(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    bool overTime = false;
    // The id prefix of the last model line seen, such as "  411". It is kept until another model
    // line replaces it.
    std::string model;
    for (std::string line; std::getline(in, line);) {
        // The heading turns skipping on and the next line that starts without a space turns it
        // off; an empty line changes nothing, so a gap inside the section does not end it.
        if (line == "Over time") overTime = true;
        else if (!line.empty() && line[0] != ' ') overTime = false;
        if (overTime) continue;
        // A model line looks like "  411: sound folder loaded": two spaces, a digit and a colon. A
        // finding such as "  1. [problem] ..." also starts with two spaces and a digit, and the ".
        // [" test keeps it out. The length test comes first so that line[2] exists.
        if (line.size() > 6 && line.compare(0, 2, "  ") == 0 && std::isdigit(static_cast<unsigned char>(line[2])) &&
            line.find(": ") != std::string::npos && line.find(". [") == std::string::npos)
            model = line.substr(0, line.find(": "));
        // A detail line, indented by seven spaces, gets the id put in front, so the same words
        // under 411 and under 412 become two different sentences and are not taken for a repeat.
        if (line.compare(0, 7, "       ") == 0) line = model + line;
        // A blank line gives npos here, and the loop below then adds nothing.
        std::size_t from = line.find_first_not_of(' ');
        // "  3. [note] " and "[ok] " are no part of the sentence.
        const std::size_t mark = line.find("] ");
        // The limit of 16 takes in the marks at the line's head, since "  1. [problem] " has its
        // closing bracket at index 13, and leaves a bracket further on as part of the sentence.
        if (mark != std::string::npos && mark < 16) from = mark + 2;
        while (from != std::string::npos && from < line.size()) {
            // The full stop stays with its sentence and the space after it is skipped: "One. Two."
            // gives "One." and "Two.". The last piece runs to the end of the line.
            const std::size_t end = line.find(". ", from);
            out.push_back(line.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from));
            from = end == std::string::npos ? end : end + 2;
        }
    }
    return out;
}

// Every row's findings in the three forms: problems, then warnings, then
// notes, in the same order in text, JSON and HTML; no sentence said twice; no
// control byte; no table without a row.
TEST(LogDoctorTest, TheThreeFormsAgreeAndReadWell) {
    for (const Row& row : Rows()) {
        logdoc::LogDoctor doctor("Ruskelt_log.txt");
        doctor.Feed(row.log);
        // Finish gives one report that is passed to the three formatters, so a difference between
        // them comes from the formatting and not from the reading.
        const logdoc::Report r = doctor.Finish();
        const std::string text = logdoc::FormatText(r), html = logdoc::FormatHtml(r);
        nlohmann::json j;
        // An ASSERT, since the checks below read from j and mean nothing when the JSON does not
        // parse.
        ASSERT_NO_THROW(j = nlohmann::json::parse(logdoc::FormatJson(r))) << "row '" << row.name << "'";
        const auto order = [](const std::string& severity) {
            return severity == "problem" ? 0 : severity == "warning" ? 1 : 2;
        };
        std::string jsonOrder, htmlOrder, textOrder;
        int last = 0;
        for (const nlohmann::json& f : j["fixes"]) {
            const std::string severity = f["severity"];
            // The rank may stay or rise but not fall: 0, 1, 2 passes, while 1, 0 fails at the
            // second finding.
            EXPECT_GE(order(severity), last) << "row '" << row.name << "': " << f.dump();
            last = order(severity);
            jsonOrder += severity + " ";
        }
        for (std::size_t at = 0; (at = html.find("<li class=\"", at)) != std::string::npos;) {
            // Skips the 11 characters of `<li class="`, which puts `at` on the class name, and the
            // next search goes on from there.
            at += 11;
            const std::string cls = html.substr(at, html.find('"', at) - at);
            // Other list items in the page may have classes too; just the three severities are
            // taken as findings.
            if (cls == "problem" || cls == "warning" || cls == "note") htmlOrder += cls + " ";
        }
        for (std::size_t at = 0; (at = text.find(". [", at)) != std::string::npos;) {
            at += 3;
            textOrder += text.substr(at, text.find(']', at) - at) + " ";
        }
        // The strings look like "problem warning note ", so this compares both the number of
        // findings and their order.
        EXPECT_EQ(htmlOrder, jsonOrder) << "row '" << row.name << "'";
        EXPECT_EQ(textOrder, jsonOrder) << "row '" << row.name << "'";

        // Counts start afresh for each row. Pieces of 12 characters or fewer are not counted, and
        // the test for exactly 2 reports a sentence once even if it comes three times.
        std::map<std::string, int> seen;
        for (const std::string& sentence : Sentences(text))
            if (sentence.size() > 12 && ++seen[sentence] == 2)
                ADD_FAILURE() << "row '" << row.name << "': said twice: \"" << sentence << "\" in:\n" << text;

        // Looks at the text and the page, not the JSON. A line feed is the one control allowed, so
        // a tab or a carriage return fails as well; the unsigned cast keeps bytes from 0x80 up
        // from reading as negative and so as below 0x20.
        for (const std::string* form : {&text, &html})
            for (char c : *form)
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F)
                    ADD_FAILURE() << "row '" << row.name << "': a control byte " << int(c) << " in the output";
        for (std::size_t at = 0; (at = html.find("<table", at)) != std::string::npos; ++at) {
            const std::string table = html.substr(at, html.find("</table>", at) - at);
            std::size_t rows = 0;
            for (std::size_t t = 0; (t = table.find("<tr", t)) != std::string::npos; ++t) ++rows;
            // One row is the head, so a table with content has at least two.
            EXPECT_GE(rows, 2u) << "row '" << row.name << "': a table with no row under its head: " << table;
        }
    }
}

// A log that a player saved again in Notepad reads as the original:
// UTF-8 with or without its mark, UTF-16 in either byte order with its mark
// (and without, as another editor may), fed whole or a byte at a time. The
// game's own lines appended after such a save (the game still running) read
// right too.
TEST(LogDoctorTest, ALogSavedAgainAsUtf8OrUtf16ReadsAsTheOriginal) {
    // The letters differ in how they convert: \xE3 has the same number in Unicode, \x80 and \x93
    // move to other code points, and \x81 has no character in Windows-1252.
    const std::string original = Stamped(
        {"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...",
         "FMOD init result r=0", "LoadFMODLogo: txd carregado mas texture n\xE3o encontrada",
         "Created audio instance for player vehicle modelId=411",
         "LoadBankForModel: modelId=411 folder=C:\\Jogos\\S\xE3o Paulo \x80\x93\x81\\rskt\\411",
         "LoadWav: createSound failed C:\\Jogos\\S\xE3o Paulo \x80\x93\x81\\rskt\\411\\engine.wav r=19 -> fallback",
         "LoadWav fallback failed C:\\Jogos\\S\xE3o Paulo \x80\x93\x81\\rskt\\411\\engine.wav r=19",
         "LoadBankForModel: finished modelId=411 sounds=0", "EnsureLoopPlaying: missing '\xE7' for model=411",
         "[trainer] \xE9t\xE9", "RuskeltPlugin destructed"});
    // What Notepad does: Windows-1252 in (its five holes as U+0081...), then out.
    std::u32string text;
    for (char c : original) {
        // Indexed by the byte less 0x80: \x93 is entry 19, U+201C. A hole keeps its own number, as
        // \x81 does.
        static constexpr char32_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                               0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
        // Without the cast a plain char may be negative, and \xE3 would become a huge code point
        // instead of U+00E3.
        const unsigned char u = static_cast<unsigned char>(c);
        text += u >= 0x80 && u < 0xA0 ? kHigh[u - 0x80] : char32_t(u);
    }
    std::string utf8, le, be;
    for (char32_t u : text) {
        // Three forms are enough, as no code point here reaches 0x10000. U+00E3 becomes C3 A3 and
        // U+20AC becomes E2 82 AC.
        if (u < 0x80) utf8 += char(u);
        else if (u < 0x800) utf8 += {char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F))};
        else utf8 += {char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
        // One 16-bit unit holds each of these characters, so no surrogates are needed: U+20AC is
        // AC 20 in little-endian and 20 AC in big-endian order.
        le += {char(u & 0xFF), char(u >> 8)};
        be += {char(u >> 8), char(u & 0xFF)};
    }
    // Reads the bytes in pieces of `chunk` and gives the report as JSON without its size and
    // encoding, the two fields that rightly differ between saves of the same log. The encoding is
    // handed out through the pointer when one is given.
    const auto findings = [](const std::string& bytes, std::size_t chunk, std::string* encoding = nullptr) {
        logdoc::LogDoctor doctor("Ruskelt_log.txt");
        for (std::size_t at = 0; at < bytes.size(); at += chunk) doctor.Feed(std::string_view(bytes).substr(at, chunk));
        nlohmann::json j = nlohmann::json::parse(logdoc::FormatJson(doctor.Finish()));
        // Must come before the erase below, which removes the key.
        if (encoding) *encoding = j["encoding"];
        j.erase("bytes");
        j.erase("encoding");
        return j;
    };
    const nlohmann::json expected = findings(original, 1 << 20);
    // Checks the reference itself, since the comparisons below would also pass if each reading
    // were wrong in the same way. The folder must hold the euro sign, the opening quote and U+FFFD
    // for \x81.
    EXPECT_NE(expected.dump().find("S\xC3\xA3o Paulo \xE2\x82\xAC\xE2\x80\x9C\xEF\xBF\xBD"), std::string::npos);
    // What the game adds later is Windows-1252 again. \xE3 followed by a carriage return is not
    // valid UTF-8, so the end of the file cannot be read like the saved part before it.
    const std::string appended = Stamped({"RuskeltPlugin destructed"}) + "x\xE3\r\n";
    // Without its mark the little-endian file must be recognised from its content, and it is
    // reported under the same name as with it.
    const struct {
        const char* name;
        std::string bytes;
        std::string encoding;
    } saves[] = {
        {"UTF-8", utf8, "UTF-8"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8, "UTF-8 with BOM"},
        {"UTF-16 LE", "\xFF\xFE" + le, "UTF-16 LE"},
        {"UTF-16 BE", "\xFE\xFF" + be, "UTF-16 BE"},
        {"UTF-16 LE without its mark", le, "UTF-16 LE"},
    };
    for (const auto& save : saves) {
        // One byte at a time splits the marks, the longer letters and the 16-bit units; three
        // bytes at a time puts the cuts at changing places inside them.
        for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{3}}) {
            std::string encoding;
            EXPECT_EQ(findings(save.bytes, chunk, &encoding), expected) << save.name << ", chunks of " << chunk;
            EXPECT_EQ(encoding, save.encoding) << save.name;
        }
    }
    EXPECT_EQ(findings("\xEF\xBB\xBF" + utf8 + appended, 5), findings(original + appended, 5))
        << "the game's Windows-1252 lines after an editor's UTF-8";
    // The encoding was left out of the comparisons above, so the sentence that tells the player
    // about it is checked here in the text form.
    logdoc::LogDoctor doctor("x");
    doctor.Feed("\xFF\xFE" + le);
    EXPECT_NE(logdoc::FormatText(doctor.Finish())
                  .find("Saved again as UTF-16 LE (by an editor; the game writes "
                        "Windows-1252): read as the game wrote it."),
              std::string::npos);
}

// The same reading whatever the chunks the file arrives in: lines split
// across reads, a CR and its LF in two reads.
TEST(LogDoctorTest, ChunkBoundariesChangeNothing) {
    // A line longer than what is kept, cut inside a UTF-8 letter, among them.
    std::string longName;
    // Two bytes per letter, 10000 in all, so the line spans at least three pieces even at the
    // largest size used below, 4096.
    for (int i = 0; i < 5000; ++i) longName += "\xC3\xA3";
    // The last line has no line end, so how the log's end is treated is compared too.
    const std::string log = Stamped(With(With(kGoodStart, kBank411), kCleanEnd)) + Stamped({"[trainer] " + longName}) +
                            "Sun Dec 20 21:09:00 2026 : Gea";
    logdoc::LogDoctor whole("x");
    whole.Feed(log);
    const std::string expected = logdoc::FormatJson(whole.Finish());
    // A size of 1 cuts inside each two-byte letter and each CR LF; the larger sizes move the cuts
    // to other places in the lines.
    for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 4096u}) {
        logdoc::LogDoctor doctor("x");
        for (std::size_t at = 0; at < log.size(); at += chunk) doctor.Feed(std::string_view(log).substr(at, chunk));
        EXPECT_EQ(logdoc::FormatJson(doctor.Finish()), expected) << "chunks of " << chunk << " bytes";
    }
}

// Checks by key much of what the full scenario's row checks by phrase, then reads a short
// hand-made log for the fields of a failed FMOD start.
TEST(LogDoctorTest, JsonCarriesTheSameFindings) {
    logdoc::LogDoctor doctor("Ruskelt_log.txt");
    doctor.Feed(ScenarioLog("full"));
    const nlohmann::json j = nlohmann::json::parse(logdoc::FormatJson(doctor.Finish()));
    EXPECT_TRUE(j["plugin"]["started"].get<bool>());
    // The key must exist even with nothing to report, because operator[] on a const object
    // requires it; the value is then null.
    EXPECT_TRUE(j["plugin"]["executable"].is_null());
    EXPECT_TRUE(j["fmod"]["started"].get<bool>());
    // An ASSERT, as the index 1 below needs two entries and operator[] on a const array does no
    // range check.
    ASSERT_EQ(j["models"].size(), 2u);
    const nlohmann::json& m412 = j["models"][1];
    EXPECT_EQ(m412["model"], 412);
    EXPECT_EQ(m412["sounds_loaded"], 1);
    EXPECT_TRUE(m412["game_sound_silenced"].get<bool>());
    // One loaded and one refused sound: idle.wav, which the text report lists as missing for 412,
    // is not an entry here.
    ASSERT_EQ(m412["sounds"].size(), 2u);
    EXPECT_EQ(m412["sounds"][1]["file"], "backfire.wav");
    EXPECT_FALSE(m412["sounds"][1]["loaded"].get<bool>());
    EXPECT_EQ(m412["sounds"][1]["code_name"], "FMOD_ERR_FORMAT");
    EXPECT_EQ(j["models"][0]["backfires"], 2);
    EXPECT_EQ(j["pauses"], 2);
    EXPECT_TRUE(j["shutdown"]["destructed"].get<bool>());
    // Guards the read of the first entry, which must be a problem because problems are ranked
    // first.
    ASSERT_GE(j["fixes"].size(), 1u);
    EXPECT_EQ(j["fixes"][0]["severity"], "problem");

    // The log stops at the failure, without a shut-down, and the result code must still be given
    // both as a number and by its FMOD name.
    logdoc::LogDoctor failed("x");
    failed.Feed(Stamped({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)",
                         "InitFMOD: starting...", "FMOD create failed r=20"}));
    const nlohmann::json f = nlohmann::json::parse(logdoc::FormatJson(failed.Finish()));
    EXPECT_EQ(f["fmod"]["create_result"], 20);
    EXPECT_EQ(f["fmod"]["error_name"], "FMOD_ERR_HEADER_MISMATCH");
    EXPECT_FALSE(f["fmod"]["started"].get<bool>());
}

// What is kept does not grow with the log: a long session's repeated lines
// come out as counts, and the list of moments stops at its cap.
TEST(LogDoctorTest, LongSessionsKeepBoundedFindings) {
    logdoc::LogDoctor doctor("x");
    // The start and the drive are fed once and hold no backfire, so the counts below come from the
    // repeated block alone.
    doctor.Feed(Stamped(With(kGoodStart, kBank411)));
    // One pause, its end, one backfire and a WIND line. Each pass repeats the same four stamps.
    const std::string pause = Stamped({"Game paused by user - muting volumes", "Game resumed - restoring volumes",
                                       "PlayOverlayOnceIfReady: played 'backfire' for model=411",
                                       "WIND: model=411 speed=1.00 speedF=0.017 target=0.012 fade=0.000 want=0.000 "
                                       "cur=0.000 accel=0 ch=0x8001002c"});
    for (int i = 0; i < 5000; ++i) doctor.Feed(pause);
    const logdoc::Report r = doctor.Finish();
    // A pause and its resume count as one, so 5000 passes give 5000 and not 10000.
    EXPECT_EQ(r.pauses, 5000u);
    EXPECT_EQ(r.models.at(411).backfires, 5000u);
    // The list is full to the cap exactly, with the rest counted as dropped and mentioned in the
    // text, so the loss is not silent.
    EXPECT_EQ(r.timeline.size(), logdoc::LogDoctor::kTimelineCap);
    EXPECT_GT(r.timelineDropped, 0u);
    EXPECT_NE(logdoc::FormatText(r).find("more moments, not listed"), std::string::npos);
}

TEST(LogDoctorTest, FileWithoutLineEndsIsReadInBoundedMemory) {
    const fs::path dir = TestDir("no_line_ends");
    {
        // The inner scope closes the stream, so all 8 MiB are written out before the file is read.
        std::ofstream out(dir / "Ruskelt_log.txt", std::ios::binary);
        std::string block(1 << 20, 'x');
        for (int i = 0; i < 8; ++i) out << block;
    }
    const logdoc::Report r = logdoc::ReadLogFile(dir / "Ruskelt_log.txt");
    // The text has no line end, yet it counts as one line, a foreign one, and as a file that ends
    // inside a line.
    EXPECT_EQ(r.lines, 1u);
    EXPECT_EQ(r.foreignLines, 1u);
    EXPECT_TRUE(r.endsMidLine);
    // Needed before the element below is read. The stored sample is at most 200 bytes of the
    // 8388608 in the line.
    ASSERT_EQ(r.samples.size(), 1u);
    EXPECT_LE(r.samples[0].second.size(), 200u);
    // A failed ASSERT returns before this, so the folder then stays on disk.
    fs::remove_all(dir);
}

// Covers the two converters and the cutting of UTF-8. The input with \x01 is written as two
// literals because a hex escape takes in every hex digit that follows, and the b would become part
// of it.
TEST(LogDoctorTest, Cp1252BecomesUtf8) {
    EXPECT_EQ(logdoc::Cp1252ToUtf8("n\xE3o"), "n\xC3\xA3o");
    EXPECT_EQ(logdoc::Cp1252ToUtf8("\x80 \x93x\x94"), "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D");
    // No terminal escape gets through: a control is shown, escaped.
    EXPECT_EQ(logdoc::Cp1252ToUtf8("a\x01"
                                   "b\x1B[31m"),
              "a\\x01b\\x1B[31m");
    EXPECT_EQ(logdoc::LogTextToUtf8("S\xC3\xA3o\x1B"), "S\xC3\xA3o\\x1B");  // UTF-8 kept, the control shown
    // The choice is made for the whole text: the lone \xE3 rules out UTF-8, so the pair \xC3\xA3
    // later on, valid by itself, is read as two letters as well.
    EXPECT_EQ(logdoc::LogTextToUtf8("S\xE3o \xC3\xA3"), "S\xC3\xA3o \xC3\x83\xC2\xA3");  // not UTF-8: Windows-1252
    EXPECT_EQ(logdoc::LogTextToUtf8("\xC2\x81"), "\xEF\xBF\xBD");                        // a hole, as Notepad writes it
    EXPECT_EQ(logdoc::LogTextToUtf8("\xC0\xAF"), "\xC3\x80\xC2\xAF");                    // an overlong form is no UTF-8
    // The letter takes bytes 1 and 2, so a limit of 2 would cut it in half; it is left out and the
    // result is shorter than the limit.
    EXPECT_EQ(logdoc::Utf8Prefix("a\xC3\xA3", 2), "a");
    EXPECT_EQ(logdoc::Cp1252ToUtf8("\x81"), "\xEF\xBF\xBD");
}

// ruskelt-sim log as a player runs it: its exit codes and its outputs.
TEST(LogVerbTest, ExitCodesAndOutputs) {
    // Runs the program itself, one process per case. In the cases below 0 means no problem found,
    // 1 a log with a problem, and 2 a call or file that was refused.
    const fs::path dir = TestDir("verb");
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the simulator opens it.
        std::ofstream(dir / "good.txt", std::ios::binary) << Stamped(With(With(kGoodStart, kBank411), kCleanEnd));
        std::ofstream(dir / "bad.txt", std::ios::binary)
            << Stamped({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)",
                        "InitFMOD: starting...", "FMOD create failed r=1001"});
    }
    {
        // The sound name that once aborted --json: a Windows-1252 letter.
        std::ofstream(dir / "letter.txt", std::ios::binary) << Stamped(
            With(kGoodStart, {"Created audio instance for player vehicle modelId=411",
                              "LoadBankForModel: modelId=411 folder=C:\\G\\rskt\\411",
                              "LoadBankForModel: finished modelId=411 sounds=0",
                              "EnsureLoopPlaying: missing '\xE3' for model=411", "RuskeltPlugin destructed"}));
    }
    // Nothing writes to this pipe, so opening it for reading in the usual blocking way would wait
    // without end.
    ASSERT_EQ(Shell("mkfifo " + ShellQuote((dir / "fifo").string())), 0);
    // A run that hangs is ended after 20 seconds; timeout then exits with 124, which matches no
    // case and so shows up as a failure.
    const std::string sim = "timeout 20 " + ShellQuote(RUSKELT_SIM_EXE);
    // The arguments go into a shell command as they are, so paths in them must already be quoted.
    struct Case {
        const char* name;
        std::string args;
        int exitCode;
        std::string stdoutHas;
        std::string stderrHas = "";
    };
    const std::vector<Case> cases = {
        {"a good log", "log " + ShellQuote((dir / "good.txt").string()), 0, "Nothing: "},
        {"a log with problems", "log " + ShellQuote((dir / "bad.txt").string()), 1, "fmod.dll is missing"},
        {"as JSON", "log --json " + ShellQuote((dir / "bad.txt").string()), 1, "\"create_result\": 1001"},
        {"a missing file", "log " + ShellQuote((dir / "none.txt").string()), 2, ""},
        {"no file given", "log", 2, ""},
        {"an unknown option", "log --colour " + ShellQuote((dir / "good.txt").string()), 2, ""},
        {"a page that cannot be written",
         "log " + ShellQuote((dir / "good.txt").string()) + " --html " + ShellQuote((dir / "no/such/x.html").string()),
         2, ""},
        {"a name above 0x7F as JSON", "log --json " + ShellQuote((dir / "letter.txt").string()), 1, "\"\xC3\xA3\": 1"},
        {"/dev/zero: refused, not read forever", "log /dev/zero", 2, "",
         "log refused: the log \"/dev/zero\" is a device, not a regular file"},
        {"a FIFO: refused, not waited on", "log " + ShellQuote((dir / "fifo").string()), 2, "",
         "fifo\" is a FIFO, not a regular file"},
        {"a folder", "log " + ShellQuote(dir.string()), 2, "", "is a folder, not a regular file"},
    };
    for (const Case& c : cases) {
        // Both files are written anew for each case, so the reads below see this case's output.
        const int code = Shell(sim + " " + c.args + " >" + ShellQuote((dir / "out").string()) + " 2>" +
                               ShellQuote((dir / "err").string()));
        const std::string out = ReadFile(dir / "out");
        EXPECT_EQ(code, c.exitCode) << "case '" << c.name << "': " << out << ReadFile(dir / "err");
        EXPECT_NE(out.find(c.stdoutHas), std::string::npos) << "case '" << c.name << "': " << out;
        EXPECT_NE(ReadFile(dir / "err").find(c.stderrHas), std::string::npos)
            << "case '" << c.name << "': " << ReadFile(dir / "err");
    }
    fs::remove_all(dir);
}

}  // namespace
