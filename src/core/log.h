// The plugin's diagnostic log, "Ruskelt_log.txt" in the working directory.
#pragma once

#include <ctime>
#include <string>

// The log's file name, relative to the working directory of the game.
inline constexpr const char* kLogFileName = "Ruskelt_log.txt";
// Room for one formatted message, its terminating zero included.
inline constexpr int kLogBufferSize = 1024;

// Starts a fresh log: truncates the file and writes its "Log started" line.
void StartLog();

// Appends one time-stamped line. printf-style; never reports a failure.
void Log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The time stamp of a line in the C library's asctime form without its
// newline: "Wed Jun  7 09:05:03 2023" (24 characters, day padded with a space).
std::string FormatLogTimestamp(const std::tm& when);
// The same into out[0..23] (no terminating zero). A field a real local time
// never holds (a day above 99, a year outside 1000..9999) widens the text, of
// which only the first 24 characters are kept.
void FormatLogTimestamp(const std::tm& when, char* out);
// The stamp of a line written at `now` into out[0..23]: the local time of
// `now`, made once a second and kept for the lines of the same second.
void LogTimestamp(std::time_t now, char* out);
