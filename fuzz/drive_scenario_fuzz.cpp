// Feeds arbitrary bytes to the drive file's and the scenario's parsers, as a
// downloaded or hand-edited file could hold them. Each must either accept the
// text or refuse it with its own error, whose message stays short (a refusal
// quotes an excerpt, never the input whole); anything else escaping (another
// exception) aborts, as an uncaught one would abort ruskelt-sim. Built twice,
// once per parser (RUSKELT_FUZZ_SCENARIO picks the scenario's).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#ifdef RUSKELT_FUZZ_SCENARIO
#include "host/scenario.h"
#else
#include "drive/drive_file.h"
#endif

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "drive_scenario_fuzz: invariant broken: %s\n", what);
        std::abort();
    }
}

// The message's length apart from the file name, which is ours.
constexpr std::size_t kMaxMessage = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
#ifdef RUSKELT_FUZZ_SCENARIO
    try {
        const simhost::Scenario s = simhost::ParseScenario(text, "fuzz.toml");
        Check(s.vehicles.size() <= 4096, "more vehicles than the world holds");
        for (const simhost::Step& step : s.steps) {
            Check(step.frames <= simhost::kMaxFramesPerStep, "a step's frames past the limit");
        }
    } catch (const simhost::ScenarioError& e) {
        Check(std::string(e.what()).size() < kMaxMessage, "a refusal longer than an excerpt allows");
    }
#else
    try {
        const simdrive::DriveFile d = simdrive::ParseDriveText(text, "fuzz.toml");
        Check(!d.segments.empty(), "a drive without segments");
        Check(d.TotalSeconds() > 0.0 && d.TotalSeconds() <= simdrive::kMaxDriveSeconds, "a drive's length");
    } catch (const simdrive::DriveFileError& e) {
        Check(std::string(e.what()).size() < kMaxMessage, "a refusal longer than an excerpt allows");
    }
#endif
    return 0;
}
