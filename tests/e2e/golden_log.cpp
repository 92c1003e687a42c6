/*
 * Turns the raw bytes of a log into lines that compare equal between runs, and checks them against
 * a golden file or writes them to one. MaskLog splits the bytes, notes breaches of form beside the
 * lines and masks what varies. MatchesGolden and WriteGolden take those lines, so a golden file
 * holds masked text with plain LF ends.
 */
#include "e2e/golden_log.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "e2e/scenario_run.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// names: three-letter names one after the other.
bool NameIn(std::string_view word, std::string_view names) {
    // Steps by whole names, so a match cannot straddle two of them: "unM" is not found in
    // "SunMon".
    for (std::size_t i = 0; i + 3 <= names.size(); i += 3)
        if (names.substr(i, 3) == word) return true;
    return false;
}

bool Digits(std::string_view text) {
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Needs two digits; callers test Digits first and rely on && to stop there.
bool InRange(std::string_view two, int low, int high) {
    const int value = (two[0] - '0') * 10 + (two[1] - '0');
    return value >= low && value <= high;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    // An empty search text would match at every position and the loop would never end.
    if (what.empty()) return;
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

bool IsAsctimeStamp(std::string_view t) {
    // The length is tested first, which makes every fixed index below valid.
    if (t.size() != 24 || t[3] != ' ' || t[7] != ' ' || t[10] != ' ' || t[13] != ':' || t[16] != ':' || t[19] != ' ')
        return false;
    if (!NameIn(t.substr(0, 3), "SunMonTueWedThuFriSat") ||
        !NameIn(t.substr(4, 3), "JanFebMarAprMayJunJulAugSepOctNovDec"))
        return false;
    // The day is padded with a space: " 7", "17".
    const bool day =
        (t[8] == ' ' && t[9] >= '1' && t[9] <= '9') || (Digits(t.substr(8, 2)) && InRange(t.substr(8, 2), 10, 31));
    // Seconds may reach 60 for a leap second. The day is not checked against the month, so "Feb
    // 31" passes.
    return day && Digits(t.substr(11, 2)) && InRange(t.substr(11, 2), 0, 23) && Digits(t.substr(14, 2)) &&
           InRange(t.substr(14, 2), 0, 59) && Digits(t.substr(17, 2)) && InRange(t.substr(17, 2), 0, 60) &&
           Digits(t.substr(20, 4));
}

MaskedLog MaskLog(const std::string& bytes, const std::string& gameDir) {
    MaskedLog log;
    std::size_t start = 0;
    int number = 0;
    while (start < bytes.size()) {
        ++number;
        std::size_t end = bytes.find('\n', start);
        std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? bytes.size() : end + 1;
        // The empty test must come before back(). A last line without LF is reported too, but
        // still goes on to the masking below.
        if (end == std::string::npos || line.empty() || line.back() != '\r')
            log.formErrors.push_back("line " + std::to_string(number) + " does not end in CR LF");
        else line.pop_back();
        // 27 is the 24-character stamp plus the three of " : "; only the stamp is replaced, the
        // separator stays.
        if (line.size() >= 27 && IsAsctimeStamp(std::string_view(line).substr(0, 24)) &&
            line.compare(24, 3, " : ") == 0)
            line.replace(0, 24, kStampMask);
        else log.formErrors.push_back("line " + std::to_string(number) + " has no time stamp and \" : \": " + line);
        // Done for every line, including those just reported for their form.
        ReplaceAll(line, gameDir, kGameDirMask);
        log.lines.push_back(std::move(line));
    }
    return log;
}

::testing::AssertionResult MatchesGolden(const std::vector<std::string>& lines, const fs::path& golden) {
    if (!fs::is_regular_file(golden))
        return ::testing::AssertionFailure()
               << "no golden file " << golden.string() << "; write it with RUSKELT_UPDATE_GOLDEN=1 and review it";
    std::istringstream in(ReadFile(golden));
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);) expected.push_back(line);
    const std::size_t common = std::min(expected.size(), lines.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (expected[i] != lines[i])
            return ::testing::AssertionFailure() << golden.filename().string() << ": first difference at line " << i + 1
                                                 << "\n  expected: " << expected[i] << "\n  actual:   " << lines[i];
    }
    if (lines.size() < expected.size())
        return ::testing::AssertionFailure()
               << golden.filename().string() << ": the log ends after line " << lines.size() << "; expected line "
               << common + 1 << ": " << expected[common];
    if (lines.size() > expected.size())
        return ::testing::AssertionFailure()
               << golden.filename().string() << ": the log goes on after line " << expected.size() << "; extra line "
               << common + 1 << ": " << lines[common];
    return ::testing::AssertionSuccess();
}

bool GoldenUpdateRequested() {
    const char* value = std::getenv("RUSKELT_UPDATE_GOLDEN");
    // Only the exact value "1" counts; unset, empty or "true" leaves the tests comparing.
    return value != nullptr && std::string_view(value) == "1";
}

void WriteGolden(const std::vector<std::string>& lines, const fs::path& golden) {
    fs::create_directories(golden.parent_path());
    // Binary mode keeps each LF as it is on Windows, where text mode would write CR LF.
    std::ofstream out(golden, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    // A failed open also ends up here, since writes to a failed stream do nothing.
    if (!out) throw std::runtime_error("cannot write " + golden.string());
}

fs::path GoldenPath(const std::string& scenario) {
    return fs::path(RUSKELT_SOURCE_DIR) / "tests" / "golden" / (scenario + ".log");
}

}  // namespace e2e
