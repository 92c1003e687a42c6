// The telemetry drawn as one small SVG: four lanes on one time axis (speed
// with the gear, the loop's output pitch, the loop and wind volumes, the
// throttle), shift and backfire marks, and the pauses and menus shaded.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "drive/telemetry.h"

namespace simdrive {

void WritePlotSvg(std::ostream& out, const std::vector<TelemetryRow>& rows, const std::string& title);
void WritePlotSvgFile(const std::filesystem::path& file, const std::vector<TelemetryRow>& rows,
                      const std::string& title);

// Text for SVG/XML: &, <, >, " and ' escaped; control characters dropped.
std::string XmlEscape(const std::string& text);

}  // namespace simdrive
