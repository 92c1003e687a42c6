// The two forms of a pack check's result: the readable report and one JSON
// object (nlohmann-json) with a "findings" array.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check/pack_check.h"

namespace simcheck {

// `packShown` is the pack's path as the user gave it.
std::string FormatReport(const PackReport& report, const std::string& packShown);
std::string FormatJson(const PackReport& report, const std::string& packShown);

// One line on the texture the game finds in fmod.txd.
std::string DescribeLogo(const LogoFacts& logo);

// `text` as a terminal shows it harmlessly: control bytes (C0, DEL, the C1
// controls) and bytes that are not UTF-8 as \xHH or \uHHHH, the rest as is.
std::string VisibleText(const std::string& text);

// The findings as FormatJson writes them (also the render report's).
nlohmann::ordered_json FindingsJson(const std::vector<Finding>& findings);

}  // namespace simcheck
