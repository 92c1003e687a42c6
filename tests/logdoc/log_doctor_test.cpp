// The log doctor against a table of logs: made by our own scenarios through
// ruskelt-sim, and cut by hand as real sessions leave them (refused
// executables, FMOD failures, a log cut short, a foreign line, a
// Windows-1252 letter, an older version's log). For each: what it must say,
// and what it must not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logdoc/log_doctor.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

using rtest::ReadFile;
using rtest::ShellQuote;
using rtest::Shell;

// The process id keeps test processes running side by side apart, and the name does the same for
// folders within one process. Leftovers are deleted first, which matters because two tests ask for
// the "full" scenario: the second must not read a log left by the first.
fs::path TestDir(const std::string& name) {
    fs::path dir = fs::path(::testing::TempDir()) / ("ruskelt_logdoc_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The log of one of our example scenarios, run through ruskelt-sim.
std::string ScenarioLog(const std::string& example) {
    const fs::path dir = TestDir("scenario_" + example);
    const std::string command = ShellQuote(RUSKELT_SIM_EXE) + " run " +
                                ShellQuote(std::string(RUSKELT_SOURCE_DIR) + "/examples/" + example + ".toml") +
                                " --game-dir " + ShellQuote((dir / "game").string()) + " >/dev/null 2>&1";
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns void. A
    // failed run therefore still goes on to read the log, and the printed command can be repeated
    // by hand.
    EXPECT_EQ(Shell(command), 0) << command;
    return ReadFile(dir / "game" / "Ruskelt_log.txt");
}

// Messages as the plugin writes them: a time stamp a second apart, CR LF.
std::string Stamped(const std::vector<std::string>& messages) {
    // Message n, counted from 0, is stamped n times 7 seconds after 21:00:00, and each call starts
    // there again. The table relies on this step: the line that creates the 411 instance follows
    // the eight start-up messages, so it is stamped 56 seconds in and the report must show it at
    // +0:00:56. The hour is fixed and the minutes wrap after 59, so one call covers an hour at
    // most before its times repeat.
    std::string out;
    int second = 0;
    for (const std::string& m : messages) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "Sun Dec 20 21:%02d:%02d 2026", second / 60 % 60, second % 60);
        out += std::string(stamp) + " : " + m + "\r\n";
        second += 7;
    }
    return out;
}

// A start without trouble, up to the chime. Its length and order count: the time offsets expected
// in the table and the place of the foreign line both follow from them.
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

// Takes the first list by value, so the shared constants stay as they are and calls can be nested
// to chain several parts into one log.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One drive in model 411, from getting in to the first gear change. The table counts on its
// contents: two "EnsureLoopPlaying: started" lines and one "Gear change" must come out as "2 loop
// starts, 1 shift". It holds no backfire, so a test that adds backfires can expect exactly the
// number it added.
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

// The first line is what separates a shut-down reported as "clean (at process exit)" from a plain
// "clean". The older log in the table ends with the second line alone and expects the plain
// wording.
const std::vector<std::string> kCleanEnd = {
    "ShutdownAudio: process exiting, FMOD left to the system",
    "RuskeltPlugin destructed",
};

// One log and what its report must and must not contain. The order in says is part of the check,
// so a new phrase has to go where the report prints it; the order in never does not matter.
struct Row {
    const char* name;
    std::string log;                  // the file's bytes
    std::vector<std::string> says;    // in the text report, in this order
    std::vector<std::string> never;   // nowhere in the text report
};

// Builds the table afresh on each call, running the simulator once for each scenario row, so the
// rows cost real program runs and need the simulator to be built. The two logs that need cutting
// or inserting are prepared first; the others are written in place.
std::vector<Row> Rows() {
    // The messages so far end at 21:02:13, so the cut line at 21:09:00 still comes later in time.
    // It has no CR LF, which is what makes it a line the game did not finish.
    std::string truncated = Stamped(With(kGoodStart, kBank411));
    truncated += "Sun Dec 20 21:09:00 2026 : Gear change: model=411 ol";  // the game died mid-write
    std::string foreign = Stamped(With(With(kGoodStart, kBank411), kCleanEnd));
    foreign.insert(foreign.rfind("\r\n", foreign.find("InitFMOD")) + 2, "[trainer] speed hack on\r\n");

    // Reading the rows: an unwanted "2. [" proves that one cause leads to one fix and not to a
    // list of follow-up complaints, as when FMOD fails and no sound folder can be read. An
    // unwanted "[!!]", "[problem]" or "[warning]" proves that a good log raises no false alarm.
    // Phrases that carry a number, such as "2. [warning]", also fix the rank of that finding. The
    // row with the byte \xE3 wants it as the two bytes \xC3\xA3 and forbids the raw byte, so the
    // report has to be converted throughout.
    return {
        {"full scenario", ScenarioLog("full"),
         {"[ok] The plugin started.", "[ok] FMOD started (FMOD init result r=0).", "[ok] The start-up chime test.wav",
          "411: sound folder loaded, 6 of 6 sounds", "game's own sound silenced",
          "shifts 3 (2 up, 1 down), backfires 2, removed by the game 1x",
          "412: sound folder loaded, 1 of 6 sounds (engine.wav)",
          "refused: backfire.wav FMOD_ERR_FORMAT (19)", "missing: idle.wav",
          "the player paused the game", "the plugin shut down", "pauses 2",
          "1. [problem] The sound backfire.wav of model 412 was refused", "2. [problem] Model 412 has no idle.wav"},
         {"[!!]", "Lines not understood", "missing: backfire.wav", "not silenced"}},
        {"bank scenario", ScenarioLog("bank"),
         {"411: sound folder loaded, 6 of 6", "462: no sound folder: the game's own sound stays; game's own sound kept",
          "Model 462 has no sound folder", "rskt\\462"},
         {"[!!]", "Lines not understood"}},
        {"enter scenario", ScenarioLog("enter"),
         {"[ok] The plugin started.", "What to fix\n  Nothing: the plugin, FMOD and every sound folder worked."},
         {"[!!]", "[problem]", "[warning]"}},
        {"a good session of the game", Stamped(With(With(kGoodStart, kBank411), kCleanEnd)),
         {"[ok] Supported game executable (0x53EC8B55): the game is hooked.", "+0:00:00  the game loaded the plugin",
          "+0:00:56  the player got into a vehicle of model 411", "model 411 driving: 2 loop starts, 1 shift",
          "shut-down: clean (at process exit)", "Nothing: "},
         {"[!!]", "[problem]", "[warning]"}},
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
          "411: no sound folder read: FMOD did not start",
          "1. [problem] FMOD did not start: fmod.dll is missing", "api\\core\\lib\\x86\\fmod.dll"},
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
         {"FMOD did not start: FMOD_ERR_MEMORY (38), FMOD ran out of memory"}, {}},
        {"no sound device (init r=28)",
         Stamped({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...",
                  "FMOD init result r=28", "RuskeltPlugin destructed"}),
         {"[!!] FMOD could not start the sound output: FMOD_ERR_INTERNAL (28)", "working sound device"},
         {"[ok] FMOD started"}},
        {"a log cut short mid-line", truncated,
         {"the log ends inside this line: \"Gear change: model=411 ol\"",
          "[warning] The log ends in the middle of a line and without \"RuskeltPlugin destructed\""},
         {"shut-down: clean", "Lines not understood"}},
        {"a foreign line", foreign,
         {"Lines not understood\n  line 4: [trainer] speed hack on", "1 foreign line, 0 unknown messages"},
         {"[problem]"}},
        {"the Windows-1252 letter and folder",
         Stamped({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)", "InitFMOD: starting...",
                  "FMOD init result r=0", "LoadFMODLogo: txd carregado mas texture n\xE3o encontrada",
                  "Created audio instance for player vehicle modelId=411",
                  "LoadBankForModel: modelId=411 folder=C:\\Jogos\\S\xE3o Paulo\\rskt\\411",
                  "LoadBankForModel: folder not found C:\\Jogos\\S\xE3o Paulo\\rskt\\411", "RuskeltPlugin destructed"}),
         {"[!!] fmod.txd could not be used", "make the folder C:\\Jogos\\S\xC3\xA3o Paulo\\rskt\\411"},
         {"Lines not understood", "\xE3o"}},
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
         Stamped({"Log started", "Ruskelt: supported game executable (0x53EC8B55)",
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
        {"a folder the system refuses to read",
         Stamped(With(kGoodStart, {"Created audio instance for player vehicle modelId=411",
                                   "LoadBankForModel: modelId=411 folder=C:\\G\\rskt\\411",
                                   "LoadBankForModel: modelId=411 folder=C:\\G\\rskt\\411",
                                   "LoadBankForModel: modelId=411 folder=C:\\G\\rskt\\411", "RuskeltPlugin destructed"})),
         {"411: sound folder could not be read", "1. [problem] The sound folder of model 411 (C:\\G\\rskt\\411) could "
          "not be read (tried 3 times)"},
         {"NOT seen silenced", "2. ["}},
        {"an empty file", "", {"The log is empty"}, {"[ok]"}},
    };
}

// Feeds each log in one piece to a doctor of its own, so nothing carries over between rows, and
// compares the plain text report. Failures are not fatal: a run lists each phrase that is wrong in
// each row, with the whole report beside it.
TEST(LogDoctorTest, SaysWhatEachLogNeedsToSay) {
    for (const Row& row : Rows()) {
        logdoc::LogDoctor doctor("Ruskelt_log.txt");
        doctor.Feed(row.log);
        const std::string text = logdoc::FormatText(doctor.Finish());
        // Where the next search starts. It moves past each phrase found, so a phrase that stands
        // too early in the report counts as missing.
        std::size_t from = 0;
        for (const std::string& want : row.says) {
            const std::size_t at = text.find(want, from);
            EXPECT_NE(at, std::string::npos) << "row '" << row.name << "': missing (or out of order) \"" << want
                                             << "\" in:\n" << text;
            // After a miss the position stays put, so one absent phrase does not make the ones
            // after it fail too.
            if (at != std::string::npos) from = at + want.size();
        }
        // Searched from the start of the report, not from where the last wanted phrase ended.
        for (const std::string& unwanted : row.never)
            EXPECT_EQ(text.find(unwanted), std::string::npos)
                << "row '" << row.name << "': must not say \"" << unwanted << "\" in:\n" << text;
    }
}

// The same reading whatever the chunks the file arrives in: lines split
// across reads, a CR and its LF in two reads.
TEST(LogDoctorTest, ChunkBoundariesChangeNothing) {
    // Ends in the middle of a line on purpose, so that the text still waiting when Finish is
    // called is compared as well.
    const std::string log = Stamped(With(With(kGoodStart, kBank411), kCleanEnd)) + "Sun Dec 20 21:09:00 2026 : Gea";
    logdoc::LogDoctor whole("x");
    whole.Feed(log);
    // The reading in one piece is the yardstick. JSON is compared as a whole string, so a
    // difference in any reported field shows.
    const std::string expected = logdoc::FormatJson(whole.Finish());
    // With 1 byte at a time every CR is parted from its LF and every line is split; the other
    // sizes move the cuts to different places, and 64 also lets a chunk span a line end with text
    // on both sides.
    for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u}) {
        logdoc::LogDoctor doctor("x");
        // substr shortens the last chunk by itself when the log's length is not a multiple of the
        // chunk. The view avoids copying the rest of the log at each step.
        for (std::size_t at = 0; at < log.size(); at += chunk) doctor.Feed(std::string_view(log).substr(at, chunk));
        EXPECT_EQ(logdoc::FormatJson(doctor.Finish()), expected) << "chunks of " << chunk << " bytes";
    }
}

// Checks the JSON form on two logs: the full scenario, whose numbers must agree with those the
// table expects in the text, and a log in which FMOD could not be created.
TEST(LogDoctorTest, JsonCarriesTheSameFindings) {
    logdoc::LogDoctor doctor("Ruskelt_log.txt");
    doctor.Feed(ScenarioLog("full"));
    const nlohmann::json j = nlohmann::json::parse(logdoc::FormatJson(doctor.Finish()));
    EXPECT_TRUE(j["plugin"]["started"].get<bool>());
    EXPECT_TRUE(j["plugin"]["executable"].is_null());
    EXPECT_TRUE(j["fmod"]["started"].get<bool>());
    // Fatal, because indexing a const JSON array past its end is undefined. The same holds for the
    // size checks before the sounds and the fixes are indexed.
    ASSERT_EQ(j["models"].size(), 2u);
    const nlohmann::json& m412 = j["models"][1];
    EXPECT_EQ(m412["model"], 412);
    // One loaded sound but two entries in the list below: a refused file is listed too, with
    // loaded false and the name of its error.
    EXPECT_EQ(m412["sounds_loaded"], 1);
    EXPECT_TRUE(m412["game_sound_silenced"].get<bool>());
    ASSERT_EQ(m412["sounds"].size(), 2u);
    EXPECT_EQ(m412["sounds"][1]["file"], "backfire.wav");
    EXPECT_FALSE(m412["sounds"][1]["loaded"].get<bool>());
    EXPECT_EQ(m412["sounds"][1]["code_name"], "FMOD_ERR_FORMAT");
    EXPECT_EQ(j["models"][0]["backfires"], 2);
    EXPECT_EQ(j["pauses"], 2);
    EXPECT_TRUE(j["shutdown"]["destructed"].get<bool>());
    ASSERT_GE(j["fixes"].size(), 1u);
    // The problem must stand first in the list, ahead of anything milder.
    EXPECT_EQ(j["fixes"][0]["severity"], "problem");

    // A second doctor, since the first has already been finished. This log stops right after the
    // failure, without the plugin's closing line, and the FMOD findings must be there all the
    // same.
    logdoc::LogDoctor failed("x");
    failed.Feed(Stamped({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)",
                         "InitFMOD: starting...", "FMOD create failed r=20"}));
    const nlohmann::json f = nlohmann::json::parse(logdoc::FormatJson(failed.Finish()));
    // The raw number is kept beside its name, so a reader of the JSON can use either.
    EXPECT_EQ(f["fmod"]["create_result"], 20);
    EXPECT_EQ(f["fmod"]["error_name"], "FMOD_ERR_HEADER_MISMATCH");
    EXPECT_FALSE(f["fmod"]["started"].get<bool>());
}

// What is kept does not grow with the log: a long session's repeated lines
// come out as counts, and the list of moments stops at its cap.
TEST(LogDoctorTest, LongSessionsKeepBoundedFindings) {
    logdoc::LogDoctor doctor("x");
    doctor.Feed(Stamped(With(kGoodStart, kBank411)));
    // Stamped once and reused, so the clock jumps back to 21:00:00 at the start of each round; the
    // counts must not depend on rising times. Each round has one pause and one resume, and the
    // resume must not be counted as a second pause. The WIND line stands for chatter that repeats
    // throughout a session.
    const std::string pause = Stamped({"Game paused by user - muting volumes", "Game resumed - restoring volumes",
                                       "PlayOverlayOnceIfReady: played 'backfire' for model=411",
                                       "WIND: model=411 speed=1.00 speedF=0.017 target=0.012 fade=0.000 want=0.000 "
                                       "cur=0.000 accel=0 ch=0x8001002c"});
    for (int i = 0; i < 5000; ++i) doctor.Feed(pause);
    const logdoc::Report r = doctor.Finish();
    EXPECT_EQ(r.pauses, 5000u);
    EXPECT_EQ(r.models.at(411).backfires, 5000u);
    // Equality, not just a limit: the list must fill up to its cap before it starts dropping
    // moments.
    EXPECT_EQ(r.timeline.size(), logdoc::LogDoctor::kTimelineCap);
    EXPECT_GT(r.timelineDropped, 0u);
    // The text report has to admit that moments were left out, so that a reader does not take the
    // list for complete.
    EXPECT_NE(logdoc::FormatText(r).find("more moments, not listed"), std::string::npos);
}

// Eight blocks of 1 MiB without a single line end. A reader that gathers a line until its end
// would hold all 8 MiB; what can be seen of the limit here is the short sample.
TEST(LogDoctorTest, FileWithoutLineEndsIsReadInBoundedMemory) {
    const fs::path dir = TestDir("no_line_ends");
    {
        // The inner scope closes the stream, so the whole file is on disk before it is read.
        std::ofstream out(dir / "Ruskelt_log.txt", std::ios::binary);
        std::string block(1 << 20, 'x');
        for (int i = 0; i < 8; ++i) out << block;
    }
    const logdoc::Report r = logdoc::ReadLogFile(dir / "Ruskelt_log.txt");
    // The unfinished text still counts as one line, is taken for foreign because it has no stamp,
    // and is flagged as cut off.
    EXPECT_EQ(r.lines, 1u);
    EXPECT_EQ(r.foreignLines, 1u);
    EXPECT_TRUE(r.endsMidLine);
    ASSERT_EQ(r.samples.size(), 1u);
    // The sample keeps at most 200 bytes of the 8 MiB line.
    EXPECT_LE(r.samples[0].second.size(), 200u);
    fs::remove_all(dir);
}

TEST(LogDoctorTest, Cp1252BecomesUtf8) {
    // Bytes from 0xA0 up have the same number in Unicode, so 0xE3 is U+00E3, which UTF-8 writes as
    // C3 A3.
    EXPECT_EQ(logdoc::Cp1252ToUtf8("n\xE3o"), "n\xC3\xA3o");
    // The range from 0x80 to 0x9F needs a table instead: 0x80 is the euro sign, U+20AC, and 0x93
    // and 0x94 are the curly quotes, U+201C and U+201D.
    EXPECT_EQ(logdoc::Cp1252ToUtf8("\x80 \x93x\x94"), "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D");
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow,
    // and b is one. Just the control byte turns into a question mark; the printable rest of the
    // sequence stays.
    EXPECT_EQ(logdoc::Cp1252ToUtf8("a\x01" "b\x1B[31m"), "a?b?[31m");  // no terminal escapes get through
    // 0x81 has no character in Windows-1252 and becomes the replacement character, U+FFFD.
    EXPECT_EQ(logdoc::Cp1252ToUtf8("\x81"), "\xEF\xBF\xBD");
}

// ruskelt-sim log as a player runs it: its exit codes and its outputs.
TEST(LogVerbTest, ExitCodesAndOutputs) {
    const fs::path dir = TestDir("verb");
    {
        // Both streams are temporaries that close at the end of their statement, so the simulator
        // finds complete files.
        std::ofstream(dir / "good.txt", std::ios::binary) << Stamped(With(With(kGoodStart, kBank411), kCleanEnd));
        std::ofstream(dir / "bad.txt", std::ios::binary)
            << Stamped({"Log started", "RuskeltPlugin constructed (menu/pause handlers attached)",
                        "InitFMOD: starting...", "FMOD create failed r=1001"});
    }
    const std::string sim = ShellQuote(RUSKELT_SIM_EXE);
    struct Case {
        const char* name;
        std::string args;
        int exitCode;
        std::string stdoutHas;
    };
    // The exit codes tell three outcomes apart: 0 for a log without problems, 1 for a log that was
    // read and has problems, 2 when the command could not do its work. The good log appears again
    // with 2, once for an unknown option and once for a page in a folder that does not exist, so a
    // failure of the command outranks what the log says.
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
    };
    for (const Case& c : cases) {
        // Each run truncates the two output files, so a case sees its own output and nothing from
        // the case before. The streams are kept apart because the expected text must be on
        // standard output; standard error is printed to explain a wrong exit code.
        const int code = Shell(sim + " " + c.args + " >" + ShellQuote((dir / "out").string()) + " 2>" +
                               ShellQuote((dir / "err").string()));
        const std::string out = ReadFile(dir / "out");
        EXPECT_EQ(code, c.exitCode) << "case '" << c.name << "': " << out << ReadFile(dir / "err");
        EXPECT_NE(out.find(c.stdoutHas), std::string::npos) << "case '" << c.name << "': " << out;
    }
    fs::remove_all(dir);
}

}  // namespace
