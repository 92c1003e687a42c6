// The pack check: a clean pack raises nothing, and each way of breaking it
// raises the finding that names the fault, with its severity.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "check/pack_check.h"
#include "pack_fixture.h"

namespace fs = std::filesystem;

namespace checktest {
namespace {

// Writes sound packs to temporary directories, runs simcheck over them and compares the findings
// with what each kind of damage should cause. A test makes a PackDir, fills it with
// WriteCleanPack, then deletes, renames or rewrites files, often by putting a synthesised Sound in
// place through Replace, and only then calls the checker. The order matters, since the damage
// works on files that the clean pack put there. The table-driven tests give each row a fresh
// PackDir, so no row sees the damage of another. The largest table also reads the severities from
// docs/sound-packs.md, so the checker and its guide have to agree.
class PackDir {
public:
    PackDir() {
        // The counter keeps directories apart within one process, and the process id keeps test
        // processes that run at the same time from sharing one.
        static int count = 0;
        path_ = fs::path(::testing::TempDir()) /
                ("ruskelt_check_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
        // A run that died before its destructor may have left a directory of this name, as process
        // ids are reused. Leftover files would show up as extra findings.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~PackDir() {
        // The overload with an error code does not throw on a failed removal. An exception leaving
        // a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// One line for each finding, for the failure messages. An empty list gives "(none)", so a failure
// over a missing finding still shows what the checker returned.
std::string Describe(const std::vector<simcheck::Finding>& findings) {
    std::string out;
    for (const auto& f : findings) out += "  " + f.severity + " " + f.code + " " + f.file + ": " + f.message + "\n";
    return out.empty() ? "  (none)\n" : out;
}

// The one model folder that the tests work on. Expected findings name it relative to the pack
// root, as rskt/411.
fs::path Model(const fs::path& pack) { return pack / "rskt" / "411"; }

// Puts a sound at the given file name in the model folder. The name is free, but the rows pass the
// name of a file from the clean pack, so that the new sound takes its place.
void Replace(const fs::path& pack, const char* name, const Sound& s) { WriteSound(Model(pack) / name, s); }

TEST(PackCheck, CleanPackRaisesNothing) {
    PackDir dir;
    WriteCleanPack(dir.Path());
    rtest::WriteFile(dir.Path() / "rskt" / "README.txt", "the install notes\n");  // for people, as the player's zip has
    // The options are left empty, so no model is asked for by number. The 411 expected below has
    // to come from the checker's own look through the pack.
    const simcheck::PackReport report = simcheck::CheckPackReport(dir.Path(), {});
    EXPECT_TRUE(report.findings.empty()) << Describe(report.findings);
    // This must be an ASSERT, because the pitch checks below index into the list and a shorter one
    // would be read past its end.
    ASSERT_EQ(report.sounds.size(), 7u);
    EXPECT_EQ(report.models, std::vector<int>{411});
    for (const auto& s : report.sounds) {
        SCOPED_TRACE(s.file);
        EXPECT_TRUE(std::isfinite(s.loudnessLufs));
        EXPECT_LT(s.peakDbfs, -1.0);
    }
    // The loops' pitch is found.
    EXPECT_NEAR(report.sounds[1].fundamentalHz, 40.0, 0.5) << report.sounds[1].file;
    // The sounds are picked by position, so these two lines also depend on the order of the
    // report. The file name is printed to show which sound stood there when the pitch is off.
    EXPECT_NEAR(report.sounds[2].fundamentalHz, 110.0, 0.5) << report.sounds[2].file;
}

// One row of the table in EachBrokenPackRaisesItsFinding. The finding must match code and file
// exactly, and then the severity. Other findings may come with it.
struct BrokenPack {
    const char* name;
    const char* code;  // the finding it must raise
    const char* severity;
    const char* file;  // where the finding points
    // Gets the root of the pack, not the model folder, after the clean pack has been written
    // there.
    std::function<void(const fs::path&)> breakIt;
    // Model ids to ask the checker for. Most rows leave this empty. A row fills it when the fault
    // is about an id that was asked for, as with 412 and 500.
    std::vector<int> models = {};
};

// Interleaves a mono sound into left and right. Samples 0.5, -0.2 become 0.5, 0.5, -0.2, -0.2, or
// with inverted 0.5, -0.5, -0.2, 0.2, where each pair sums to zero and a mixdown to mono is
// silent.
Sound Stereo(const Sound& mono, bool inverted) {
    // Starting from a copy keeps the rate and the sample format. Only the channel count and the
    // samples are replaced.
    Sound s = mono;
    s.channels = 2;
    s.samples.clear();
    for (float x : mono.samples) {
        s.samples.push_back(x);
        s.samples.push_back(inverted ? -x : x);
    }
    return s;
}

// Repeats each mono sample n times to make a frame of n equal channels: a, b with n = 3 becomes a,
// a, a, b, b, b.
Sound Channels(const Sound& mono, int n) {
    Sound s = mono;
    s.channels = n;
    s.samples.clear();
    for (float x : mono.samples)
        for (int c = 0; c < n; ++c) s.samples.push_back(x);
    return s;
}

// Scales by a linear factor, not by decibels: 0.1 is 20 dB down, 8.0 is about 18 dB up. Nothing is
// clamped, so results may pass full scale, and a caller that wants clipping clamps them itself.
// The sound is taken by value, so the caller's copy stays as it was.
Sound Gain(Sound s, double g) {
    for (float& x : s.samples) x = static_cast<float>(x * g);
    return s;
}

// A 20 Hz tone peaking at full scale repeats samples at its crests, at 48 kHz
// up to five in a row, without being clipped; cut off at full scale it is.
TEST(PackCheck, FlatTopsAtFullScaleAreClipping) {
    // The first gain peaks exactly at the highest 16-bit value and must pass. The second is cut
    // off and must be reported.
    for (const double gain : {32767.0 / 32768.0, 4.0}) {
        SCOPED_TRACE(gain);
        PackDir dir;
        WriteCleanPack(dir.Path());
        Sound s;
        s.rate = 48000;
        // One second at 48 kHz holds 20 whole periods of 2400 samples, so the loop also closes
        // without a jump.
        for (int i = 0; i < 48000; ++i) {
            const double v = gain * std::sin(2.0 * 3.14159265358979323846 * 20.0 * i / 48000.0);
            // The limits are those of 16-bit samples, -32768 and 32767 over 32768. With the first
            // gain the clamp changes nothing. With gain 4 it acts wherever the sine passes 0.25,
            // from about 14.5 to 165.5 degrees, which leaves flat tops of some 1000 samples
            // against the five of the clean tone.
            s.samples.push_back(static_cast<float>(std::clamp(v, -1.0, 32767.0 / 32768.0)));
        }
        Replace(dir.Path(), "idle.wav", s);
        const auto findings = simcheck::CheckPack(dir.Path(), {});
        // Only this code is looked for. A 20 Hz tone as the idle may raise other findings, which
        // do not matter here.
        const bool clipped =
            std::any_of(findings.begin(), findings.end(), [](const auto& f) { return f.code == "clipped"; });
        EXPECT_EQ(clipped, gain > 1.0) << Describe(findings);
    }
}

// The severities docs/sound-packs.md gives each code ("warning or info": both).
std::map<std::string, std::string> DocumentedSeverities() {
    // Maps a code to the text of its severity cell. A code that is absent from the map fails the
    // table test later on.
    std::map<std::string, std::string> out;
    std::istringstream doc(rtest::ReadFile(fs::path(RUSKELT_SOURCE_DIR) / "docs" / "sound-packs.md"));
    // Matches a table row whose first cell starts and ends with a backquote and whose second holds
    // only lower-case letters and spaces. The first cell may list several codes: "| `a`, `b` |
    // warning or info |" gives both codes the text "warning or info".
    const std::regex row(R"(^\| (`[^|]+`) \| ([a-z ]+) \|)");
    // Digits are allowed because codes such as 8-bit-samples and stereo-in-3d contain them.
    const std::regex code("`([a-z0-9-]+)`");
    for (std::string line; std::getline(doc, line);) {
        std::smatch m;
        // Prose, table headings and separator lines end up here and are passed over.
        if (!std::regex_search(line, m, row)) continue;
        // The codes need a string of their own, because the iterator below keeps pointing into it
        // while it runs.
        const std::string codes = m[1], severity = m[2];
        for (std::sregex_iterator it(codes.begin(), codes.end(), code), end; it != end; ++it) out[(*it)[1]] = severity;
    }
    return out;
}

// One cause is one finding, and the findings come errors first, then by file.
TEST(PackCheck, OneCauseIsOneFindingAndErrorsComeFirst) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> breakIt;
        // This is the complete list. A finding too many, one too few or a wrong order fails the
        // row.
        std::vector<std::string> findings;  // "code file", in order
    };
    const Case cases[] = {
        {"an empty model folder",
         [](const fs::path& p) {
             // Deleting the folder and making it anew leaves it empty. The row expects no
             // missing-file findings beside the one for the folder, although all its sounds are
             // gone.
             fs::remove_all(Model(p));
             fs::create_directories(Model(p));
         },
         {"empty-model-folder rskt/411"}},
        {"the only model folder misnamed",
         [](const fs::path& p) { fs::rename(Model(p), p / "rskt" / "0411"); },
         {"folder-id-padded rskt/0411"}},
        {"no loop files",
         [](const fs::path& p) {
             // With only one loop gone the finding is missing-idle or missing-engine. With both
             // gone a single no-loops stands in for the two.
             fs::remove(Model(p) / "idle.wav");
             fs::remove(Model(p) / "engine.wav");
         },
         {"no-loops rskt/411"}},
        {"a note, a warning and an error",
         [](const fs::path& p) {
             // The damage is done in another order than the findings are expected in, so the row
             // really tests the sorting: the error, then the warning, then the two notes, with
             // fmod.txd before rskt/411/wind.wav.
             fs::remove(p / "fmod.txd");
             // The renamed file still counts as the engine loop, so the row expects no
             // missing-engine next to the finding about its case.
             fs::rename(Model(p) / "engine.wav", Model(p) / "Engine.WAV");
             rtest::WriteFile(Model(p) / "backfire.wav", "not a wave file\n");
             fs::remove(Model(p) / "wind.wav");
         },
         {"not-a-wav rskt/411/backfire.wav", "file-name-case rskt/411/Engine.WAV", "missing-fmod-txd fmod.txd",
          "missing-wind rskt/411/wind.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackDir dir;
        WriteCleanPack(dir.Path());
        c.breakIt(dir.Path());
        const auto findings = simcheck::CheckPack(dir.Path(), {});
        std::vector<std::string> got;
        for (const auto& f : findings) got.push_back(f.code + " " + f.file);
        // The vectors are compared whole, which checks the content and the order in one step.
        EXPECT_EQ(got, c.findings) << "row \"" << c.name << "\"\n" << Describe(findings);
    }
}

// A periodic wave of `harmonics` harmonics (amplitude 1/k, so the more, the
// brighter and steeper), starting `phase` of a period in, `samples` long.
Sound Periodic(double f0, int harmonics, double phase, std::size_t samples, double peak) {
    // The first pass adds up the harmonics without regard to level and the second scales the
    // result, because the height of the sum depends on how many harmonics there are and on where
    // the samples fall.
    Sound s;
    s.samples.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            v += std::sin(2.0 * std::numbers::pi * k * (f0 * static_cast<double>(i) / kRate + phase)) / k;
        s.samples[i] = static_cast<float>(v);
    }
    // The largest absolute sample becomes exactly peak, so bright and plain waves come out equally
    // high. The sum must not be zero throughout, since the scaling divides by this maximum.
    double max = 0.0;
    for (float x : s.samples) max = std::max(max, std::fabs(static_cast<double>(x)));
    for (float& x : s.samples) x = static_cast<float>(x * peak / max);
    return s;
}

// A loop's seam is judged by what it does to the waveform, bright or plain:
// cut mid-period it clicks (and the check says how many periods it holds),
// cut at whole periods it does not, however steep the wave is there.
TEST(PackCheck, LoopSeamIsJudgedByTheWaveform) {
    struct Case {
        const char* name;
        Sound loop;
        bool clicks;
        // Left empty in rows that expect no click, where it is not read.
        const char* says;  // in the finding's message, when it clicks
    };
    // In one second a tone of f0 Hz runs through f0 periods. So 98 Hz closes on a whole period,
    // while 97.3 Hz stops 0.3 of a period too far and jumps back to its start.
    const std::size_t second = kRate;  // 97.3 periods of 97.3 Hz
    // The phase decides what part of the wave lies at the seam. With 0.27 it is a gentle slope,
    // with 0.0 it is the steepest step of the wave.
    Sound glitch = Periodic(98.0, 24, 0.27, second, 0.5);
    // The loop itself still holds 98 whole periods, so the click can only come from this one
    // sample. It lifts the last sample from about 0.2 to about 0.8, which stays within full scale.
    glitch.samples.back() += 0.6f;  // far above the wave's own steps, and its step a period before
    // The row of 21982 samples covers the case where no whole number of samples fits: 97 periods
    // of 97.3 Hz last 0.99692 s, or 21982.01 samples at 22050 Hz. The remainder of a small part of
    // a sample must not count as a click.
    const Case cases[] = {
        {"97.3 periods, few harmonics", Periodic(97.3, 2, 0.27, second, 0.5), true,
         "It holds 97.3 periods of its 97.3 Hz pitch"},
        {"97.3 periods, many harmonics", Periodic(97.3, 24, 0.27, second, 0.5), true,
         "It holds 97.3 periods of its 97.3 Hz pitch"},
        {"98 whole periods, many harmonics", Periodic(98.0, 24, 0.27, second, 0.5), false, ""},
        {"97 periods of 97.3 Hz to the nearest sample", Periodic(97.3, 24, 0.27, 21982, 0.5), false, ""},
        {"98 whole periods of a sawtooth, the seam at its drop", Periodic(98.0, 40, 0.0, second, 0.5), false, ""},
        {"98 whole periods, a glitch at the seam", glitch, true, "breaks its waveform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackDir dir;
        WriteCleanPack(dir.Path());
        Replace(dir.Path(), "engine.wav", c.loop);
        const auto findings = simcheck::CheckPack(dir.Path(), {});
        // Both code and file have to match, since the replaced engine loop may raise findings of
        // other kinds and other loops have seams of their own.
        const auto hit = std::find_if(findings.begin(), findings.end(), [](const simcheck::Finding& f) {
            return f.code == "loop-seam-click" && f.file == "rskt/411/engine.wav";
        });
        EXPECT_EQ(hit != findings.end(), c.clicks) << "row \"" << c.name << "\"\n" << Describe(findings);
        // The EXPECT above does not stop the test, so the hit has to be checked again before it is
        // read.
        if (c.clicks && hit != findings.end()) {
            EXPECT_NE(hit->message.find(c.says), std::string::npos) << "row \"" << c.name << "\": " << hit->message;
        }
    }
}

// The wind plays in 2D, the engine in 3D from the default camera's 5.2 m
// (14.4 dB down): a wind 8.7 LU under engine.wav already drowns the engine
// at the listener, one 16 LU under does not.
TEST(PackCheck, WindIsJudgedAsTheListenerHearsIt) {
    PackDir clean;
    WriteCleanPack(clean.Path());
    // The clean pack is measured first, and the gains below are worked out from those figures. The
    // rows keep their meaning if the fixture's levels change.
    const simcheck::PackReport measured = simcheck::CheckPackReport(clean.Path(), {});
    double engine = 0.0, wind = 0.0;
    for (const auto& f : measured.sounds) {
        // Found by role and not by position, so the order of the report does not matter here.
        if (f.role == "engine") engine = f.loudnessLufs;
        if (f.role == "wind") wind = f.loudnessLufs;
    }
    // A loudness that is not finite would turn the gains below into NaN, zero or infinity, and the
    // rows would then test nothing.
    ASSERT_TRUE(std::isfinite(engine) && std::isfinite(wind));
    struct Case {
        const char* name;
        double underEngine;  // LU the wind file lies under engine.wav
        bool stereo;
        bool warns;
    };
    // Taking 14.4 dB off the engine, a wind 8.7 LU under it in the files is 5.7 dB above it at the
    // listener, and one 16 LU under is still 1.6 dB below.
    const Case cases[] = {
        {"mono wind 8.7 LU under engine.wav", 8.7, false, true},
        {"stereo wind 8.7 LU under engine.wav", 8.7, true, true},
        {"mono wind 16 LU under engine.wav", 16.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackDir dir;
        WriteCleanPack(dir.Path());
        // The exponent is the wanted loudness minus the measured one, in dB, as one dB of gain
        // moves loudness by one LU. If the engine is at -20, the wind at -30 and the row says 8.7,
        // the target is -28.7, so the gain is 1.3 dB or a factor of about 1.16.
        Sound s = Gain(CleanSound("wind.wav"), std::pow(10.0, (engine - c.underEngine - wind) / 20.0));
        if (c.stereo) {  // the second side a quarter-lap later: as loud, not the same
            Sound two = Stereo(s, false);
            const std::size_t n = s.samples.size();
            // Overwrites the right side, at the odd positions, with the wind read a quarter of the
            // loop later. The modulo wraps round the end, so the right side loops as the left
            // does: with n = 8, frame 7 takes sample 1.
            for (std::size_t i = 0; i < n; ++i) two.samples[2 * i + 1] = s.samples[(i + n / 4) % n];
            // Assigned only after the loop, which still reads the mono samples from s.
            s = two;
        }
        Replace(dir.Path(), "wind.wav", s);
        const auto findings = simcheck::CheckPack(dir.Path(), {});
        const bool warns =
            std::any_of(findings.begin(), findings.end(), [](const auto& f) { return f.code == "wind-too-loud"; });
        EXPECT_EQ(warns, c.warns) << "row \"" << c.name << "\"\n" << Describe(findings);
    }
}

TEST(PackCheck, EachBrokenPackRaisesItsFinding) {
    const std::map<std::string, std::string> documented = DocumentedSeverities();
    // The row for the inter-sample peak captures this by name, because a lambda cannot read a
    // local double without a capture, even a const one.
    const double kPi = 3.14159265358979323846;
    // The rows go from the layout of the pack to loading, then to the sound of single files and
    // last to the balance across a model. Byte strings with zeros inside carry an explicit length,
    // since a plain literal would end at the first zero.
    const BrokenPack cases[] = {
        // Layout.
        {"leading zero", "folder-id-padded", "error", "rskt/0411",
         [](const fs::path& p) { fs::rename(Model(p), p / "rskt" / "0411"); }},
        {"trailing space", "folder-id-padded", "error", "rskt/411 ",
         [](const fs::path& p) { fs::rename(Model(p), p / "rskt" / "411 "); }},
        {"not a number", "folder-not-model-id", "warning", "rskt/car",
         [](const fs::path& p) { fs::create_directories(p / "rskt" / "car"); }},
        {"id above 16 bits", "folder-id-out-of-range", "error", "rskt/70000",
         [](const fs::path& p) { fs::create_directories(p / "rskt" / "70000"); }},
        {"case mismatch", "file-name-case", "warning", "rskt/411/Engine.WAV",
         [](const fs::path& p) { fs::rename(Model(p) / "engine.wav", Model(p) / "Engine.WAV"); }},
        {"sound root in capitals", "file-name-case", "warning", "RSKT",
         [](const fs::path& p) { fs::rename(p / "rskt", p / "RSKT"); }},
        {"other extension", "unused-file", "warning", "rskt/411/horn.mp3",
         [](const fs::path& p) { rtest::WriteFile(Model(p) / "horn.mp3", "ID3"); }},
        {"near name", "unused-file", "warning", "rskt/411/idle.wave",
         [](const fs::path& p) { WriteSound(Model(p) / "idle.wave", CleanSound("idle.wav")); }},
        {"not a game vehicle", "not-a-game-vehicle", "info", "rskt/4110",
         [](const fs::path& p) { fs::rename(Model(p), p / "rskt" / "4110"); }},
        {"sub-folder", "unused-folder", "info", "rskt/411/old",
         [](const fs::path& p) { fs::create_directories(Model(p) / "old"); }},
        {"no test.wav", "missing-test-wav", "info", "rskt/test.wav",
         [](const fs::path& p) { fs::remove(p / "rskt" / "test.wav"); }},
        {"no fmod.txd", "missing-fmod-txd", "info", "fmod.txd", [](const fs::path& p) { fs::remove(p / "fmod.txd"); }},
        {"fmod.txd inside rskt", "misplaced-file", "warning", "rskt/fmod.txd",
         [](const fs::path& p) { fs::rename(p / "fmod.txd", p / "rskt" / "fmod.txd"); }},
        {"fmod.txd cut short", "fmod-txd-unreadable", "warning", "fmod.txd",
         [](const fs::path& p) { fs::resize_file(p / "fmod.txd", 100); }},
        {"fmod.txd in the simulator's text form", "fmod-txd-text-form", "warning", "fmod.txd",
         [](const fs::path& p) { rtest::WriteFile(p / "fmod.txd", "RSKT-TXD 1\ntexture fmod 128 64\n"); }},
        {"fmod.txd without texture", "fmod-txd-no-texture", "warning", "fmod.txd",
         [](const fs::path& p) {
             // A dictionary (0x16) of its struct (count 0, device 2) and its extension.
             rtest::WriteFile(p / "fmod.txd", std::string("\x16\0\0\0\x1C\0\0\0\xFF\xFF\x03\x18"
                                                          "\x01\0\0\0\x04\0\0\0\xFF\xFF\x03\x18\0\0\x02\0"
                                                          "\x03\0\0\0\0\0\0\0\xFF\xFF\x03\x18", 40));
         }},
        {"no rskt", "no-sound-root", "error", "rskt", [](const fs::path& p) { fs::rename(p / "rskt", p / "sounds"); }},
        {"no model folder", "no-model-folders", "warning", "rskt", [](const fs::path& p) { fs::remove_all(Model(p)); }},
        {"model folder is a file", "model-folder-is-file", "error", "rskt/412",
         [](const fs::path& p) { rtest::WriteFile(p / "rskt" / "412", "x"); }, {412}},
        {"asked model missing", "model-folder-missing", "error", "rskt/500", [](const fs::path&) {}, {500}},
        {"empty folder", "empty-model-folder", "error", "rskt/411",
         [](const fs::path& p) {
             fs::remove_all(Model(p));
             fs::create_directories(Model(p));
         }},
        {"no idle", "missing-idle", "warning", "rskt/411/idle.wav", [](const fs::path& p) { fs::remove(Model(p) / "idle.wav"); }},
        {"no engine", "missing-engine", "warning", "rskt/411/engine.wav",
         [](const fs::path& p) { fs::remove(Model(p) / "engine.wav"); }},
        {"no wind", "missing-wind", "info", "rskt/411/wind.wav", [](const fs::path& p) { fs::remove(Model(p) / "wind.wav"); }},
        {"no shiftup", "missing-shiftup", "info", "rskt/411/shiftup.wav",
         [](const fs::path& p) { fs::remove(Model(p) / "shiftup.wav"); }},
        {"no shiftdn", "missing-shiftdn", "info", "rskt/411/shiftdn.wav",
         [](const fs::path& p) { fs::remove(Model(p) / "shiftdn.wav"); }},
        {"no backfire", "missing-backfire", "info", "rskt/411/backfire.wav",
         [](const fs::path& p) { fs::remove(Model(p) / "backfire.wav"); }},
        {"no loop at all", "no-loops", "error", "rskt/411",
         [](const fs::path& p) {
             fs::remove(Model(p) / "idle.wav");
             fs::remove(Model(p) / "engine.wav");
         }},
        {"sound is a folder", "sound-is-folder", "error", "rskt/411/idle.wav",
         [](const fs::path& p) {
             // The file has to go first, as a directory cannot be made under a name that is taken.
             fs::remove(Model(p) / "idle.wav");
             fs::create_directories(Model(p) / "idle.wav");
         }},
        {"link to nothing", "broken-link", "warning", "rskt/411/wind.wav",
         [](const fs::path& p) {
             fs::remove(Model(p) / "wind.wav");
             // Nothing creates gone.wav, so the link dangles. A test for existence that follows
             // links would call the file missing, but the row wants broken-link.
             fs::create_symlink(Model(p) / "gone.wav", Model(p) / "wind.wav");
         }},
        {"sound is a FIFO", "not-a-regular-file", "error", "rskt/411/idle.wav",
         [](const fs::path& p) {
             fs::remove(Model(p) / "idle.wav");
             // Opening a FIFO to read normally blocks until a writer comes, so the checker must
             // look at the file type first or this row hangs. The ASSERT leaves only this lambda,
             // and the row then goes on to the check.
             ASSERT_EQ(::mkfifo((Model(p) / "idle.wav").c_str(), 0644), 0);
         }},
        {"sound links to /dev/zero", "not-a-regular-file", "error", "rskt/411/engine.wav",
         [](const fs::path& p) {
             fs::remove(Model(p) / "engine.wav");
             // Reading /dev/zero never reaches an end, so the type has to be judged on the target
             // of the link and before its content is read.
             fs::create_symlink("/dev/zero", Model(p) / "engine.wav");
         }},
        // Will it load.
        {"mp3 behind .wav", "not-a-wav", "error", "rskt/411/engine.wav",
         [](const fs::path& p) { rtest::WriteFile(Model(p) / "engine.wav", std::string("ID3\x04\0\0\0\0\0\0\xFF\xFB\x90\x64", 14)); }},
        {"text behind .wav", "not-a-wav", "error", "rskt/411/backfire.wav",
         [](const fs::path& p) { rtest::WriteFile(Model(p) / "backfire.wav", "not a wave file\n"); }},
        {"empty file", "wav-refused", "error", "rskt/411/shiftup.wav",
         [](const fs::path& p) { rtest::WriteFile(Model(p) / "shiftup.wav", ""); }},
        {"cut-off header", "wav-refused", "error", "rskt/411/idle.wav",
         [](const fs::path& p) { rtest::WriteFile(Model(p) / "idle.wav", WavBytes(CleanSound("idle.wav")).substr(0, 30)); }},
        {"ADPCM codec", "wav-refused", "error", "rskt/411/idle.wav",
         [](const fs::path& p) {
             std::string b = WavBytes(CleanSound("idle.wav"));
             // Only the low byte of the tag changes. The rest of the header and the data stay as
             // in a good file, so the codec alone is the reason to refuse it.
             b[20] = 0x11;  // the format tag: IMA ADPCM
             rtest::WriteFile(Model(p) / "idle.wav", b);
         }},
        {"header declares more samples than the loader keeps (a sparse 600 MiB file)", "wav-refused", "error",
         "rskt/411/wind.wav",
         [](const fs::path& p) {
             Sound s = CleanSound("wind.wav");
             s.samples.resize(1000);
             std::string b = WavBytes(s);
             const uint32_t declared = 600u << 20;
             // Writes the size in little-endian order, lowest byte first: 600 MiB is 0x25800000
             // and becomes 00, 00, 80, 25.
             for (int i = 0; i < 4; ++i) b[40 + i] = static_cast<char>(declared >> (8 * i));  // the data chunk's size
             rtest::WriteFile(Model(p) / "wind.wav", b);
             // Stretches the file to the 44 header bytes plus the declared data, so that the
             // header is true and the file is not merely cut short. The added part is a hole,
             // which takes hardly any disk space where the file system supports it.
             fs::resize_file(Model(p) / "wind.wav", 44 + uint64_t{declared});
         }},
        {"larger than any sound the loader keeps (a sparse 3 GiB file)", "wav-refused", "error", "rskt/411/wind.wav",
         [](const fs::path& p) {
             rtest::WriteFile(Model(p) / "wind.wav", WavBytes(CleanSound("wind.wav")));
             // Here the header still declares the short clean sound and only the size of the file
             // is out of bounds. The 64-bit type is needed because 3 << 30 does not fit in an int.
             fs::resize_file(Model(p) / "wind.wav", uint64_t{3} << 30);
         }},
        {"no samples", "no-samples", "error", "rskt/411/wind.wav",
         [](const fs::path& p) { Replace(p, "wind.wav", Sound{}); }},
        {"six channels", "many-channels", "warning", "rskt/411/engine.wav",
         [](const fs::path& p) { Replace(p, "engine.wav", Channels(CleanSound("engine.wav"), 6)); }},
        {"96 kHz", "high-sample-rate", "warning", "rskt/411/shiftup.wav",
         [](const fs::path& p) {
             Sound s = CleanSound("shiftup.wav");
             // Changes the declared rate without resampling. The samples stay the same and simply
             // play faster.
             s.rate = 96000;
             Replace(p, "shiftup.wav", s);
         }},
        {"float samples", "float-samples", "info", "rskt/411/engine.wav",
         [](const fs::path& p) {
             Sound s = CleanSound("engine.wav");
             s.asFloat = true;
             Replace(p, "engine.wav", s);
         }},
        {"8-bit samples", "8-bit-samples", "info", "rskt/411/idle.wav",
         [](const fs::path& p) {
             std::string b = WavBytes(CleanSound("idle.wav"));
             // Keeps the 44 header bytes as a start. The fields that depend on the sample size are
             // corrected once the data is complete.
             std::string eight = b.substr(0, 44);
             for (std::size_t i = 44; i + 1 < b.size(); i += 2) {
                 // The bytes go through uint8_t so that a negative char does not spread its sign
                 // over the high byte, and the int16_t cast then restores the sign of the whole
                 // sample.
                 const auto v = static_cast<int16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8));
                 // WAV stores 8-bit samples unsigned with silence at 128. The bytes 00 C0 are
                 // -16384, which shifts to -64 and is stored as 64.
                 eight += static_cast<char>((v >> 8) + 128);
             }
             // Overwrites a header field in little-endian order, with as many bytes as the field
             // has.
             const auto put = [&](std::size_t at, uint32_t v, int bytes) {
                 for (int k = 0; k < bytes; ++k) eight[at + static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
             };
             // With one channel of one byte, the number of samples is also the size of the data in
             // bytes.
             const auto samples = static_cast<uint32_t>(eight.size() - 44);
             // The RIFF size leaves out its own first 8 bytes, so it is the data plus 36 of the 44
             // header bytes.
             put(4, 36 + samples, 4);
             put(28, kRate, 4);  // bytes per second
             put(32, 1, 2);      // block align
             put(34, 8, 2);      // bits
             put(40, samples, 4);
             rtest::WriteFile(Model(p) / "idle.wav", eight);
         }},
        {"half a minute", "long-sound", "warning", "rskt/411/wind.wav",
         [](const fs::path& p) { Replace(p, "wind.wav", Harmonic(200.0, 1, 31.0, 0.1)); }},
        // Will it sound right.
        {"NaN samples", "non-finite-samples", "error", "rskt/411/engine.wav",
         [](const fs::path& p) {
             Sound s = CleanSound("engine.wav");
             // Float is needed because 16-bit samples have no way to hold NaN or infinity.
             s.asFloat = true;
             s.samples[100] = std::nanf("");
             s.samples[200] = INFINITY;
             Replace(p, "engine.wav", s);
         }},
        {"silent", "silent-sound", "error", "rskt/411/idle.wav",
         [](const fs::path& p) { Replace(p, "idle.wav", Gain(CleanSound("idle.wav"), 0.0)); }},
        {"clipped by 12 dB", "clipped", "warning", "rskt/411/engine.wav",
         [](const fs::path& p) {
             Sound s = Gain(CleanSound("engine.wav"), 8.0);
             // Clamping before the file is written leaves the flat tops that the clipping check
             // looks for.
             for (float& x : s.samples) x = std::clamp(x, -1.0f, 1.0f);
             Replace(p, "engine.wav", s);
         }},
        {"float above full scale", "over-full-scale", "warning", "rskt/411/engine.wav",
         [](const fs::path& p) {
             Sound s = Gain(CleanSound("engine.wav"), 3.0);
             // Float samples can hold values above 1, so the peaks are kept whole. That makes this
             // over-full-scale, unlike the clamped row above.
             s.asFloat = true;
             Replace(p, "engine.wav", s);
         }},
        {"inter-sample peak", "true-peak-over", "info", "rskt/411/shiftup.wav",
         [kPi](const fs::path& p) {
             Sound s = CleanSound("shiftup.wav");
             for (std::size_t i = 0; i < s.samples.size(); ++i) {  // a quarter of the rate, 45 degrees off the peaks
                 // Ramps up over the first 200 samples and down over the last 200, so that the
                 // sound does not also click at its ends. At sample 50 the factor is 0.25.
                 const double env = std::min(1.0, std::min(i, s.samples.size() - 1 - i) / 200.0);
                 // At these angles the sine is always plus or minus 0.707, so no sample goes
                 // beyond 0.92. The wave between them reaches 1.3, about 2.3 dB over full scale.
                 s.samples[i] = static_cast<float>(env * 1.3 * std::sin(kPi / 2.0 * static_cast<double>(i) + kPi / 4.0));
             }
             Replace(p, "shiftup.wav", s);
         }},
        {"DC offset", "dc-offset", "warning", "rskt/411/idle.wav",
         [](const fs::path& p) {
             Sound s = CleanSound("idle.wav");
             for (float& x : s.samples) x += 0.1f;
             Replace(p, "idle.wav", s);
         }},
        {"negative DC offset in a loop", "dc-offset", "warning", "rskt/411/engine.wav",
         [](const fs::path& p) {
             Sound s = CleanSound("engine.wav");
             // The offset goes the other way than in the idle row, so a check that ignored the
             // sign of the mean would be needed to pass both.
             for (float& x : s.samples) x -= 0.1f;
             Replace(p, "engine.wav", s);
         }},
        {"too quiet", "too-quiet", "warning", "rskt/411/wind.wav",
         [](const fs::path& p) { Replace(p, "wind.wav", Hiss(1.0, 0.004)); }},
        {"loop with a gap", "loop-gap", "warning", "rskt/411/engine.wav",
         [](const fs::path& p) {
             Sound s = CleanSound("engine.wav");
             // Adds a twentieth of a second of silence, which is heard again on every pass of the
             // loop.
             s.samples.insert(s.samples.end(), kRate / 20, 0.0f);
             Replace(p, "engine.wav", s);
         }},
        {"loop shorter than a period", "loop-too-short", "warning", "rskt/411/idle.wav",
         [](const fs::path& p) { Replace(p, "idle.wav", Harmonic(30.0, 1, 0.01, 0.5)); }},
        {"wind seam clicks", "loop-seam-click", "warning", "rskt/411/wind.wav",
         [](const fs::path& p) {
             Sound s = Hiss(3.0, 0.1);
             s.samples.resize(s.samples.size() - 1234);  // cut off whole periods: the seam jumps
             // Adds an offset that grows from 0.0005 to 0.1 over the last 200 samples. The rise is
             // smooth, so the only jump is the fall back to the first sample at the seam.
             for (std::size_t i = 0; i < 200; ++i) s.samples[s.samples.size() - 1 - i] += 0.1f * static_cast<float>(200 - i) / 200.0f;
             Replace(p, "wind.wav", s);
         }},
        {"engine loop starts at -0.39", "loop-start-click", "warning", "rskt/411/engine.wav",
         [](const fs::path& p) {
             Sound s = CleanSound("engine.wav");
             // Looks for the first sample at or below -0.39, which relies on the clean engine loop
             // dipping that far.
             std::size_t at = 0;
             while (s.samples[at] > -0.39f) ++at;
             // Rotating moves the start without changing the cycle, so the seam stays as smooth as
             // it was. Only the first playback, which comes out of silence, begins with a jump.
             std::rotate(s.samples.begin(), s.samples.begin() + static_cast<std::ptrdiff_t>(at), s.samples.end());
             Replace(p, "engine.wav", s);
         }},
        {"loop level swings", "loop-level-varies", "warning", "rskt/411/wind.wav",
         [](const fs::path& p) {
             Sound s = Hiss(8.0, 0.1);
             // Fades evenly in decibels from full level to 0.02, about 34 dB down. Halfway through
             // the factor is 0.14, or 17 dB down.
             for (std::size_t i = 0; i < s.samples.size(); ++i) s.samples[i] *= static_cast<float>(std::pow(0.02, static_cast<double>(i) / s.samples.size()));
             Replace(p, "wind.wav", s);
         }},
        {"one-shot starts late", "late-start", "warning", "rskt/411/shiftdn.wav",
         [](const fs::path& p) {
             Sound s = CleanSound("shiftdn.wav");
             // The silence goes before the sound, so a one-shot would be heard a twentieth of a
             // second after its cue.
             s.samples.insert(s.samples.begin(), kRate / 20, 0.0f);
             Replace(p, "shiftdn.wav", s);
         }},
        {"one-shot starts at full level", "start-click", "warning", "rskt/411/shiftup.wav",
         [](const fs::path& p) {
             Sound s = CleanSound("shiftup.wav");
             // A constant run from the first sample makes the sound jump from silence straight to
             // 0.3.
             for (std::size_t i = 0; i < 50; ++i) s.samples[i] = 0.3f;
             Replace(p, "shiftup.wav", s);
         }},
        {"one-shot cut off", "end-click", "warning", "rskt/411/backfire.wav",
         [](const fs::path& p) {
             Sound s = CleanSound("backfire.wav");
             // The sound ends while still at -0.3, so playback drops from there to silence.
             for (std::size_t i = s.samples.size() - 50; i < s.samples.size(); ++i) s.samples[i] = -0.3f;
             Replace(p, "backfire.wav", s);
         }},
        {"stereo idle", "stereo-in-3d", "info", "rskt/411/idle.wav",
         [](const fs::path& p) { Replace(p, "idle.wav", Stereo(CleanSound("idle.wav"), false)); }},
        {"stereo cancels to silence", "stereo-cancels", "error", "rskt/411/engine.wav",
         [](const fs::path& p) { Replace(p, "engine.wav", Stereo(CleanSound("engine.wav"), true)); }},
        {"stereo partly cancels", "stereo-cancels", "warning", "rskt/411/engine.wav",
         [](const fs::path& p) {
             Sound s = Stereo(CleanSound("engine.wav"), true);
             // The odd positions are the right side. At -0.6 of the left it leaves 0.4 of the left
             // in the sum, so the engine gets weaker but does not vanish, and the severity is a
             // warning instead of an error.
             for (std::size_t i = 1; i < s.samples.size(); i += 2) s.samples[i] *= 0.6f;
             Replace(p, "engine.wav", s);
         }},
        // Across the model.
        {"idle far below engine", "idle-engine-balance", "warning", "rskt/411",
         [](const fs::path& p) { Replace(p, "idle.wav", Gain(CleanSound("idle.wav"), 0.2)); }},
        {"wind drowns the engine", "wind-too-loud", "warning", "rskt/411",
         [](const fs::path& p) { Replace(p, "wind.wav", Hiss(1.0, 0.9)); }},
        {"backfire far above the loops", "one-shot-too-loud", "warning", "rskt/411/backfire.wav",
         [](const fs::path& p) {
             // All three loops go down by the same 20 dB, so their balance among themselves holds
             // and only the backfire stands out.
             Replace(p, "idle.wav", Gain(CleanSound("idle.wav"), 0.1));
             Replace(p, "engine.wav", Gain(CleanSound("engine.wav"), 0.1));
             Replace(p, "wind.wav", Gain(CleanSound("wind.wav"), 0.1));
             Sound s = Hiss(0.4, 0.9);
             // Fades both ends over 100 samples, from zero at the very first and last one, so that
             // the loud burst has no click of its own.
             for (std::size_t i = 0; i < 100; ++i) {
                 s.samples[i] *= static_cast<float>(i) / 100.0f;
                 s.samples[s.samples.size() - 1 - i] *= static_cast<float>(i) / 100.0f;
             }
             Replace(p, "backfire.wav", s);
         }},
    };
    for (const BrokenPack& c : cases) {
        SCOPED_TRACE(c.name);
        PackDir dir;
        WriteCleanPack(dir.Path());
        c.breakIt(dir.Path());
        simcheck::CheckOptions options;
        // Passes on the ids that the row asks for. For the row with 500 this request is the whole
        // fault, as its breakIt changes nothing.
        options.models = c.models;
        const auto findings = simcheck::CheckPack(dir.Path(), options);
        const auto hit = std::find_if(findings.begin(), findings.end(),
                                      [&](const simcheck::Finding& f) { return f.code == c.code && f.file == c.file; });
        // An ASSERT, because the lines below read the finding. It ends the whole test, so the rows
        // after a failing one are not run.
        ASSERT_NE(hit, findings.end()) << "row \"" << c.name << "\" did not raise " << c.code << " at " << c.file
                                       << "; it raised:\n"
                                       << Describe(findings);
        EXPECT_EQ(hit->severity, c.severity) << "row \"" << c.name << "\"";
        const auto doc = documented.find(c.code);
        // Reported without stopping, so the remaining rows still run and one pass shows all the
        // codes that the guide lacks.
        if (doc == documented.end()) {
            ADD_FAILURE() << "row \"" << c.name << "\": " << c.code << " is not in docs/sound-packs.md";
        } else {
            // Looks for the severity inside the cell's text, since a code may have more than one:
            // stereo-cancels is raised as an error in one row and as a warning in another, and its
            // cell has to contain both words.
            EXPECT_NE(doc->second.find(hit->severity), std::string::npos)
                << "row \"" << c.name << "\": " << c.code << " is " << hit->severity << ", the guide says "
                << doc->second;
        }
        EXPECT_FALSE(hit->message.empty());
    }
}

}  // namespace
}  // namespace checktest
