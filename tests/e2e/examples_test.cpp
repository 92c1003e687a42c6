// Every example scenario: its log against the reviewed expected log, and the
// facts of the frame loop that hold in any run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/example_fixture.h"
#include "e2e/golden_log.h"

namespace e2e {
namespace {

const std::vector<std::string> kExamples = {"full", "gears", "bank", "enter", "pause", "startup-retry", "refused-play"};

class ExampleScenario : public ::testing::TestWithParam<std::string>, public ExampleRunTest {
protected:
    void TearDown() override { Finish(); }
};

TEST_P(ExampleScenario, LogMatchesTheReviewedLog) {
    ASSERT_NO_FATAL_FAILURE(RunAndRead(GetParam()));
    const MaskedLog log = MaskLog(run_->LogBytes(), run_->gameDir.string());
    for (const std::string& error : log.formErrors) ADD_FAILURE() << "log form: " << error;
    const auto golden = GoldenPath(GetParam());
    if (GoldenUpdateRequested()) {
        WriteGolden(log.lines, golden);
        GTEST_SKIP() << "rewrote " << golden.string() << "; review the change before committing it";
    }
    EXPECT_TRUE(MatchesGolden(log.lines, golden));
}

// Each frame with an audio system places the listener once and ends with
// one update of the system; nothing else updates it. A frame without a
// system makes no call at all. The game saw no fault.
TEST_P(ExampleScenario, EveryFramePlacesTheListenerAndUpdatesOnce) {
    ASSERT_NO_FATAL_FAILURE(RunAndRead(GetParam()));
    int frames = 0;
    bool system = false;
    for (const TraceSection& s : sections_) {
        for (const TraceRecord& r : s.records) {
            EXPECT_NE(r.kind, "fault") << r.line;
            if (r.IsAudio("FMOD_System_Create") && r.Result() == 0) system = true;
        }
        if (!s.IsFrame()) {
            EXPECT_EQ(s.Count("System::update"), 0) << s.marker.line;
            continue;
        }
        ++frames;
        SCOPED_TRACE(s.marker.line);
        EXPECT_EQ(s.Frame(), frames);
        if (!system) {
            EXPECT_TRUE(s.records.empty()) << "a call without an audio system";
            continue;
        }
        EXPECT_EQ(s.Count("System::set3DListenerAttributes"), 1);
        ASSERT_EQ(s.Count("System::update"), 1);
        const TraceRecord* last = nullptr;
        for (const TraceRecord& r : s.records)
            if (r.kind == "audio") last = &r;
        EXPECT_TRUE(last != nullptr && last->Call() == "System::update") << "the update is not the frame's last call";
    }
    EXPECT_GT(frames, 0);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleScenario, ::testing::ValuesIn(kExamples),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;  // test names allow no '-'
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace e2e
