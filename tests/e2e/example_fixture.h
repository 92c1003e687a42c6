// A test that runs one example scenario and reads its trace. The run's folder
// is removed after a passing test and kept (and named) after a failing one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/scenario_run.h"
#include "e2e/trace_records.h"

namespace e2e {

class ExampleRunTest {
protected:
    // Runs the example; fails the test (fatally, so call it through
    // ASSERT_NO_FATAL_FAILURE) when ruskelt-sim does not exit with 0.
    void RunAndRead(const std::string& example);
    // The same for a scenario file of the tests, the run named `name`.
    void RunFileAndRead(const std::string& name, const std::filesystem::path& scenario);
    // Parses the run's trace into records_ and sections_.
    void ReadTrace();
    // Removes the folder after a pass, names it after a failure.
    void Finish();

    std::optional<ScenarioRun> run_;
    std::vector<TraceRecord> records_;
    std::vector<TraceSection> sections_;

    // The frame sections, by frame number (1-based).
    const TraceSection& FrameSection(int frame) const;
    // Sections of one event kind ("menu_frame", ...), in order.
    std::vector<const TraceSection*> EventSections(const std::string& event) const;
    const TraceSection& UnloadSection() const;
};

class ExampleTest : public ::testing::Test, public ExampleRunTest {
protected:
    void TearDown() override { Finish(); }
};

}  // namespace e2e
