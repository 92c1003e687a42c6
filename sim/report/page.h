// The report page: HTML, style and script, with the report's data (JSON) and
// each run's audio (a base64 WAV) inside. The script draws everything from
// the data; nothing is fetched.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace simreport {

// The page is written in three parts, in this order: its head; each run's
// audio (a base64 WAV), in the order of the data's runs; then the data and
// the script. `json` must be safe inside a script element (no "<").
// With `audioBeside` the page may play audio files beside it (file: and its
// own origin) as well as the audio it holds.
void WritePageHead(std::ostream& out, bool audioBeside = false);
void WritePageAudio(std::ostream& out, std::size_t run, const std::string& audioBase64);
void WritePageData(std::ostream& out, const std::string& json);

}  // namespace simreport
