// The log's message formatting: the bytes the C library's vsnprintf writes,
// made without it for the conversions the plugin logs every frame.
//
// "%d", "%i", "%u", "%s", "%p", "%x"/"%X" with a zero-padded width ("%08X",
// "%02X") and "%.Nf" are written directly; every other conversion, and any
// value whose exact digits the fast path cannot be sure of (NaN, infinities,
// magnitudes of 2^53 and more), goes to the C library for that one
// conversion. So the output is byte for byte what vsnprintf gives in the same
// build: glibc's in the Linux module, mingw-w64's in the DLL (a Windows build
// on plain msvcrt's printf is refused).
#pragma once

#include <cstdarg>
#include <cstddef>

// Writes at most capacity - 1 characters and a terminating zero (capacity > 0),
// cutting longer output as vsnprintf does. Returns the characters written.
std::size_t FormatLogMessage(char* out, std::size_t capacity, const char* format, va_list args);

// The same with its arguments inline (for tests and benchmarks).
std::size_t FormatLogMessageF(char* out, std::size_t capacity, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
