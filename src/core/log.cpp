// One line per call: open, append, close, so every line is on disk as soon as
// Log returns and the file can be read while the game runs. The file is
// written in binary mode with "\r\n" line ends of our own, so the Linux and
// the Windows builds write the same bytes.
#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The only place in the plugin that reads the wall clock.
std::string NowStamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return FormatLogTimestamp(std::tm{});
    return FormatLogTimestamp(*local);
}

void WriteLine(std::FILE* file, const char* message) {
    const std::string stamp = NowStamp();
    std::fputs(stamp.c_str(), file);
    std::fputs(" : ", file);
    std::fputs(message, file);
    std::fputs("\r\n", file);
    std::fflush(file);
}

}  // namespace

std::string FormatLogTimestamp(const std::tm& when) {
    // asctime's own layout, without its trailing newline; out-of-range fields
    // print as "???" rather than reading past the name tables.
    const char* weekday = (when.tm_wday >= 0 && when.tm_wday < 7) ? kWeekdays[when.tm_wday] : "???";
    const char* month = (when.tm_mon >= 0 && when.tm_mon < 12) ? kMonths[when.tm_mon] : "???";
    char text[96];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", weekday, month, when.tm_mday, when.tm_hour,
                  when.tm_min, when.tm_sec, 1900 + when.tm_year);
    return text;
}

void StartLog() {
    std::FILE* file = std::fopen(kLogFileName, "wb");
    if (file == nullptr) return;
    WriteLine(file, "Log started");
    std::fclose(file);
}

void Log(const char* format, ...) {
    // Formatted before the file is opened, so a line is formatted even when it is then lost.
    char message[kLogBufferSize];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (written < 0) message[0] = '\0';

    std::FILE* file = std::fopen(kLogFileName, "ab");
    if (file == nullptr) return;
    WriteLine(file, message);
    std::fclose(file);
}
