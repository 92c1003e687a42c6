/*
 * Keeps each formatted Log line in one process-wide list, which tests search or count and StartLog
 * empties.
 */
#include "log_capture.h"

#include <cstdarg>
#include <cstdio>

#include "core/log.h"

std::vector<std::string>& CapturedLog() {
    static std::vector<std::string> lines;
    return lines;
}

bool LogContains(const std::string& text) {
    for (const std::string& line : CapturedLog()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

void StartLog() { CapturedLog().clear(); }

void Log(const char* format, ...) {
    // Longer text is cut to 1023 characters, so a search past that finds nothing.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    CapturedLog().emplace_back(buffer);
}
