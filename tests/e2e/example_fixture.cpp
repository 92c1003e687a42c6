/*
 * Runs one scenario, keeps its result in run_ and turns the trace into records_ and sections_,
 * which the lookups then search. A run must succeed before anything is parsed, and the lookups
 * depend on that parse. The references and pointers they return point into sections_, so they hold
 * only until the next run is read.
 */
#include "e2e/example_fixture.h"

#include <iostream>
#include <stdexcept>

namespace e2e {

void ExampleRunTest::RunAndRead(const std::string& example) {
    // Stored before the exit code is checked, so that Finish still knows the folder of a failed
    // run.
    run_ = RunExample(example);
    ASSERT_EQ(run_->exitCode, 0) << "ruskelt-sim run examples/" << example << ".toml failed:\n" << run_->err;
    ReadTrace();
}

void ExampleRunTest::RunFileAndRead(const std::string& name, const std::filesystem::path& scenario) {
    run_ = RunScenarioFile(name, scenario);
    ASSERT_EQ(run_->exitCode, 0) << "ruskelt-sim run " << scenario.string() << " failed:\n" << run_->err;
    ReadTrace();
}

void ExampleRunTest::ReadTrace() {
    records_ = ParseTrace(run_->TraceLines());
    sections_ = SplitAtMarkers(records_);
    ASSERT_FALSE(sections_.empty()) << "empty trace " << run_->tracePath.string();
}

void ExampleRunTest::Finish() {
    // Without a stored run there is no folder to keep or remove.
    if (!run_) return;
    if (::testing::Test::HasFailure()) std::cerr << "run folder kept: " << run_->folder.string() << "\n";
    else RemoveRunFolder(*run_);
}

const TraceSection& ExampleRunTest::FrameSection(int frame) const {
    for (const TraceSection& s : sections_)
        if (s.Frame() == frame) return s;
    // Throws because a reference return has no value for "not found".
    throw std::runtime_error("the trace has no frame " + std::to_string(frame));
}

std::vector<const TraceSection*> ExampleRunTest::EventSections(const std::string& event) const {
    std::vector<const TraceSection*> out;
    for (const TraceSection& s : sections_)
        if (s.marker.kind == "event" && s.marker.Field("event") == event) out.push_back(&s);
    return out;
}

const TraceSection& ExampleRunTest::UnloadSection() const {
    for (const TraceSection& s : sections_)
        if (s.marker.kind == "unload") return s;
    throw std::runtime_error("the trace has no unload");
}

}  // namespace e2e
