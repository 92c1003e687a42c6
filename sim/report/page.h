// The report page: HTML, style and script, with the report's data (JSON) and
// each run's audio (a base64 WAV) inside. The script draws everything from
// the data; nothing is fetched.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace simreport {

// `json` must be safe inside a script element (no "</"); `audioBase64` has
// one WAV per run, in the order of the data's runs.
void WritePage(std::ostream& out, const std::string& json, const std::vector<std::string>& audioBase64);

}  // namespace simreport
