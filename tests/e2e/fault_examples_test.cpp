// The example scenarios whose audio library fails on purpose ([[faults]]):
// the answers the trace shows, and what the plugin did with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/example_fixture.h"
#include "e2e/golden_log.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

class FaultExample : public ExampleTest {};

// examples/startup-retry.toml: the first creation answers FMOD_ERR_MEMORY;
// nothing reaches the library until the second start-up, which creates the
// system; the idle loop starts in the second frame after it.
TEST_F(FaultExample, AFailedCreationLeavesNothingUntilTheNextStartUp) {
    ASSERT_NO_FATAL_FAILURE(RunAndRead("startup-retry"));
    const auto startups = EventSections("startup");
    ASSERT_EQ(startups.size(), 2u);

    const std::vector<TraceRecord>& first = startups[0]->records;
    ASSERT_EQ(first.size(), 1u) << "one call, the failed creation";
    EXPECT_TRUE(first[0].IsAudio("FMOD_System_Create"));
    EXPECT_EQ(first[0].Result(), 38);
    EXPECT_EQ(first[0].Field("injected"), "true");
    EXPECT_TRUE(first[0].outputs.empty());
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_TRUE(FrameSection(frame).records.empty()) << "frame " << frame << " without a system";
    }

    const std::vector<TraceRecord>& second = startups[1]->records;
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(second[0].IsAudio("FMOD_System_Create"));
    EXPECT_EQ(second[0].Result(), 0);
    EXPECT_EQ(second[0].Field("injected"), "");
    EXPECT_EQ(second[0].Output("system"), "1");
    EXPECT_EQ(FrameSection(4).Count("System::playSound"), 0) << "the instance is only made in this frame";
    const auto starts = FrameSection(5).Audio("System::playSound");
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(SoundNames(records_).at(std::stoi(starts[0].Arg("sound"))), "411\\idle.wav");
}

// examples/refused-play.toml: every start is refused with
// FMOD_ERR_CHANNEL_ALLOC, so no channel ever exists and no call is made on
// one; the loops are asked for again in every frame.
TEST_F(FaultExample, EveryRefusedStartLeavesNoChannel) {
    ASSERT_NO_FATAL_FAILURE(RunAndRead("refused-play"));
    int plays = 0;
    for (const TraceRecord& r : records_) {
        if (r.kind != "audio") continue;
        EXPECT_NE(r.Field("on"), "channel") << r.line;
        if (r.Call() != "System::playSound") continue;
        ++plays;
        EXPECT_EQ(r.Result(), 2) << r.line;
        EXPECT_EQ(r.Field("injected"), "true") << r.line;
        EXPECT_TRUE(r.outputs.empty()) << r.line;
    }
    // The test sound, one loop start in each frame from the second on, and
    // the shift-up sound.
    int frames = 0;
    for (const TraceSection& s : sections_) frames += s.IsFrame() ? 1 : 0;
    EXPECT_EQ(plays, 1 + (frames - 1) + 1);
}

// Every call the plugin makes in the full example can be named in a
// [[faults]] table: the full scenario with a fault on each (from a call that
// never comes) is accepted, runs, and logs what the full example logs.
TEST_F(FaultExample, EveryCallThePluginMakesCanTakeAFault) {
    ASSERT_NO_FATAL_FAILURE(RunAndRead("full"));
    std::set<std::string> calls;
    for (const TraceRecord& r : records_)
        if (r.kind == "audio") calls.insert(r.Call());
    ASSERT_GT(calls.size(), 10u);

    std::string text = ReadFile(fs::path(RUSKELT_SOURCE_DIR) / "examples" / "full.toml");
    const std::string pack = "pack = \"full-pack\"";
    ASSERT_NE(text.find(pack), std::string::npos);
    text.replace(text.find(pack), pack.size(),
                 "pack = \"" + (fs::path(RUSKELT_SOURCE_DIR) / "examples" / "full-pack").string() + "\"");
    for (const std::string& call : calls) {
        text += "\n[[faults]]\ncall = \"" + call + "\"\nfrom = 2147483647\nanswer = \"throw\"\n";
    }
    const fs::path scenario = run_->folder / "all-calls.toml";
    std::ofstream(scenario) << text;
    const ScenarioRun all = RunScenarioFile("all-calls", scenario);
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(MaskLog(all.LogBytes(), all.gameDir.string()).lines,
              MaskLog(run_->LogBytes(), run_->gameDir.string()).lines);
    if (!HasFailure()) RemoveRunFolder(all);
}

}  // namespace
}  // namespace e2e
