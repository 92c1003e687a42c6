// A file the tools read from outside: a pack's sound, a drive, a scenario, a
// player's log. It is opened only when it is a regular file, judged on the
// opened descriptor (a name checked first could be swapped for a FIFO before
// the open), and read up to a stated limit, so that a FIFO cannot block and
// /dev/zero cannot fill memory. Every failure carries a plain reason ("is a
// FIFO, not a regular file", "is larger than 16 MiB (it holds ... bytes)").
// Plain POSIX, so the web build has it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>

namespace simhost {

// A byte count in the units a person reads: "512 bytes", "64 KiB", "16 MiB",
// "1.5 GiB".
std::string FormatBytes(uint64_t bytes);

class InputFile {
public:
    InputFile() = default;
    // Opens `path` for reading; ok() tells whether it is open, reason() why not.
    explicit InputFile(const std::filesystem::path& path);
    // The same for a name handed to the C library as it is (on Windows in
    // the ANSI code page, as fopen takes it), with no conversion.
    explicit InputFile(const char* name);
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool ok() const { return fd_ >= 0 && reason_.empty(); }
    // Why the file could not be opened or read; empty while all is well.
    const std::string& reason() const { return reason_; }
    const std::filesystem::path& path() const { return path_; }
    // The open descriptor (-1 when none), for callers that read in pieces.
    int fd() const { return fd_; }
    // Whether it opened but is no regular file (a folder, a FIFO, a device).
    bool notRegular() const { return notRegular_; }
    // Its size when it was opened.
    uint64_t size() const { return size_; }

    // The whole file (from where reading stands), refused when it holds more
    // than `limit` bytes, before anything is read when its size says so and
    // otherwise as soon as the limit is passed (a file that grows meanwhile).
    // False, with reason(), on failure.
    bool ReadAll(uint64_t limit, std::string& bytes);

    // Reads at most `n` bytes: how many, 0 at the end, -1 on an error
    // (reason() says which). Retries interrupted reads.
    long long Read(void* buffer, std::size_t n);

    // A stream over the rest of the file that ends after `limit` bytes. When
    // the file held more, the stream ends there and exceeded() is true (and
    // reason() says so); a read error ends it too, with reason(). The stream
    // lives as long as this object.
    std::istream& Stream(uint64_t limit);
    bool exceeded() const { return exceeded_; }

    void Close();

private:
    class Buffer;
    friend class Buffer;
    void Open(const char* name);
    void Fail(std::string reason);
    void TooLarge(uint64_t limit, uint64_t held, bool atLeast);

    std::filesystem::path path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    std::string reason_;
    bool exceeded_ = false;
    bool notRegular_ = false;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::istream> stream_;
};

// Why `path` cannot be read as a folder: empty when it is one (links
// followed), otherwise "does not exist", "is a file, not a folder", "is a
// FIFO, not a folder", ... in the words InputFile uses for a file.
std::string FolderProblem(const std::filesystem::path& path);

// Thrown by ReadInputFile: what() is "PATH: reason", reason() the reason alone.
class InputFileError : public std::runtime_error {
public:
    InputFileError(const std::filesystem::path& path, const std::string& reason)
        : std::runtime_error(path.string() + ": " + reason), reason_(reason) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// The whole of the regular file `path`, at most `limit` bytes; throws
// InputFileError otherwise.
std::string ReadInputFile(const std::filesystem::path& path, uint64_t limit);

}  // namespace simhost
