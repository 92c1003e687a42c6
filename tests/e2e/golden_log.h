// The plugin's log in the form the reviewed expected logs under tests/golden
// keep it: one line per log line, without its CR LF, the 24-character time
// stamp replaced by a fixed mask and the run's own game folder by
// "<game-dir>", so that a log compares equal across runs and machines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

inline constexpr std::string_view kStampMask = "Www Mmm dd hh:mm:ss yyyy";
inline constexpr std::string_view kGameDirMask = "<game-dir>";

// True when text is a stamp in asctime form, "Wed Jun  7 09:05:03 2023".
bool IsAsctimeStamp(std::string_view text);

struct MaskedLog {
    std::vector<std::string> lines;
    // Lines that break the log's form (no CR LF, no stamp and " : "),
    // described with their line numbers; such lines are kept unmasked.
    std::vector<std::string> formErrors;
};
MaskedLog MaskLog(const std::string& bytes, const std::string& gameDir);

// Compares line by line; on a mismatch names the first differing line
// (1-based) with what was expected and what was written.
::testing::AssertionResult MatchesGolden(const std::vector<std::string>& lines, const std::filesystem::path& golden);

// RUSKELT_UPDATE_GOLDEN=1 asks the tests to rewrite the golden files
// instead of comparing with them.
bool GoldenUpdateRequested();
void WriteGolden(const std::vector<std::string>& lines, const std::filesystem::path& golden);

std::filesystem::path GoldenPath(const std::string& scenario);

}  // namespace e2e
