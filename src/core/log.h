// The plugin's diagnostic log, "Ruskelt_log.txt" in the working directory.
#pragma once

// Starts a fresh log: truncates the file and writes its "Log started" line.
void StartLog();

// Appends one time-stamped line. printf-style; never reports a failure.
void Log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
