/*
 * Runs the pack check with default options and keeps what the render report shows: the findings, a
 * logo description and each sound's known fundamental.
 */
#include "check/check_output.h"
#include "check/pack_check.h"
#include "report/report.h"

namespace simreport {

PackCheck CheckPackForReport(const std::filesystem::path& pack) {
    const simcheck::PackReport report = simcheck::CheckPackReport(pack, simcheck::CheckOptions{});
    PackCheck out;
    out.findings = report.findings;
    if (report.logo) out.logo = simcheck::DescribeLogo(*report.logo);
    for (const simcheck::SoundFacts& s : report.sounds) {
        // Files without a positive fundamental get no entry.
        if (s.fundamentalHz > 0.0) out.fundamentalHz[s.file] = s.fundamentalHz;
    }
    return out;
}

}  // namespace simreport
