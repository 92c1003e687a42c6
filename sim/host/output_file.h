// A file the tools write: first under a temporary name beside it, renamed
// onto its own name only when whole. A reader (another render, a browser
// refreshing the page) sees the old file or the new, never a mix; a failure
// (a full disk, a crash) leaves the old file as it was. Write errors are kept
// with their reason, so that a verb can exit 2 saying why. Plain POSIX, so
// the web build has it too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace simhost {

class OutputFile {
public:
    // Makes the temporary file beside `target` (its folder must exist); ok()
    // tells whether it could, reason() why not. Its messages name the target
    // as NamePath(what, target, option) does ("the page "out.html" (--html)").
    explicit OutputFile(const std::filesystem::path& target, std::string_view what = {}, std::string_view option = {});
    // An output never committed is removed; the target is left as it was.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return reason_.empty(); }
    // The first thing that went wrong, naming the target ("cannot write
    // "out.wav": No space left on device"); empty while all is well.
    const std::string& reason() const { return reason_; }
    const std::filesystem::path& target() const { return target_; }
    // Where the bytes go until Commit(): for a library that opens by name.
    const std::filesystem::path& temporary() const { return temporary_; }
    // The temporary file's descriptor, for a library that writes to one.
    int fd() const { return fd_; }

    // Appends bytes; false (and reason()) on an error, which every later
    // write and Commit() then report too.
    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // A stream over the temporary file; its errors reach reason() by Commit().
    std::ostream& Stream();

    // Records an error found by whoever wrote through temporary() or fd().
    void Fail(const std::string& what);

    // Closes the temporary file and renames it onto the target: false, with
    // reason(), when any write failed or the rename did (the temporary file
    // is then removed and the target left as it was).
    bool Commit();
    // Drops the output: the temporary file removed, the target untouched.
    void Discard();

private:
    class Buffer;
    bool CloseFd();
    bool WriteBytes(const void* data, std::size_t size);

    std::filesystem::path target_;
    std::string named_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool committed_ = false;
    std::string reason_;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

// Why a file cannot be made at `target`, before anything is written: empty
// when its folder is there, otherwise "it is a folder", "its folder "D" does
// not exist", "its folder "D" is a file, not a folder".
std::string OutputPlaceProblem(const std::filesystem::path& target);

// Empty when writing `output` cannot touch any of `inputs`; otherwise why
// ("the page "out.html" (--html) is the input "log.txt": refused to write
// over it", the output named as NamePath does). The same file is found by
// device and inode where both exist (hard links, symbolic links, another
// spelling), and by the path with its links resolved.
std::string OutputOverInput(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs,
                            std::string_view what = {}, std::string_view option = {});

// Sends std::cout straight to descriptor 1 through a buffer that keeps the
// first write error's reason for StdoutWriteError (call first thing; no C
// stdio output may be mixed in afterwards).
void WatchStdout();

// Flushes the standard output (C++ and C streams): empty when everything
// written reached it, otherwise the reason ("cannot write to the standard
// output: No space left on device"), for a verb to exit 2 with.
std::string StdoutWriteError();

}  // namespace simhost
