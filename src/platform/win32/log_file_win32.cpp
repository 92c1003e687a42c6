// The log file in the DLL: CreateFileA, one WriteFile, CloseHandle per line.
// FILE_APPEND_DATA alone (no FILE_WRITE_DATA) makes every write go to the
// current end of the file; the share mode lets others read, write or delete it.
#include <windows.h>

#include "platform/log_file.h"

namespace {

void WriteWhole(const char* name, DWORD access, DWORD disposition, const char* bytes, std::size_t size) {
    const HANDLE file = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    // Write errors are ignored, as everywhere in the log.
    (void)WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

void LogFileReplace(const char* name, const char* bytes, std::size_t size) {
    WriteWhole(name, GENERIC_WRITE, CREATE_ALWAYS, bytes, size);
}

void LogFileAppend(const char* name, const char* bytes, std::size_t size) {
    WriteWhole(name, FILE_APPEND_DATA, OPEN_ALWAYS, bytes, size);
}
