// The log file seam: one line written with one open, one write and one close,
// nothing kept open between calls. Write errors are ignored; a file that
// cannot be opened loses the line.
//
// Implementations: src/platform/posix/log_file_posix.cpp (open/write/close) and
// src/platform/win32/log_file_win32.cpp (CreateFileA/WriteFile/CloseHandle).
// Both open without sharing restrictions, so the file can be read, written or
// deleted by others meanwhile.
#pragma once

#include <cstddef>

// Empties (or creates) the file, then writes the bytes. A file that cannot be
// opened is left as it was.
void LogFileReplace(const char* name, const char* bytes, std::size_t size);
// Appends the bytes at the current end of the file, creating it if missing.
void LogFileAppend(const char* name, const char* bytes, std::size_t size);
