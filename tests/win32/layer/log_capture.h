// The plugin's Log for the win32 layer's tests: lines are kept in memory.
#pragma once

#include <string>
#include <vector>

std::vector<std::string>& CapturedLog();
// Whether any captured line contains `text`.
bool LogContains(const std::string& text);
