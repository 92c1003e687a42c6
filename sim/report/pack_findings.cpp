#include "report/report.h"

namespace simreport {

// Until the pack check is linked in, the report says it has none to show.
std::optional<std::vector<PackFinding>> CheckPackFindings(const std::filesystem::path&) { return std::nullopt; }

}  // namespace simreport
