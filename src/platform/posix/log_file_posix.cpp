// The log file on Linux: open, one write, close per line. O_APPEND puts each
// write at the current end of the file, so no seek is needed.
#include <fcntl.h>
#include <unistd.h>

#include "platform/log_file.h"

namespace {

void WriteWhole(const char* name, int flags, const char* bytes, std::size_t size) {
    const int fd = ::open(name, flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // One write; a short or failed one is ignored as the log ignores all write errors.
    const ssize_t written = ::write(fd, bytes, size);
    (void)written;
    ::close(fd);
}

}  // namespace

void LogFileReplace(const char* name, const char* bytes, std::size_t size) { WriteWhole(name, O_TRUNC, bytes, size); }

void LogFileAppend(const char* name, const char* bytes, std::size_t size) { WriteWhole(name, O_APPEND, bytes, size); }
