/*
 * Writes an output into a temporary file beside its target and renames it into place on Commit, so
 * that a failed or abandoned write leaves an earlier file at the target as it was. Bytes come
 * through Write or Stream, and both end in WriteBytes. Commit flushes, closes and renames in that
 * order; an object destroyed without a Commit removes its temporary file. Two path checks refuse a
 * target that cannot be written or that is one of the inputs. The last part applies the same care
 * to the standard output: WatchStdout takes over std::cout, and StdoutWriteError tells later
 * whether anything was lost.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <system_error>

#include "host/excerpt.h"
#include "host/input_file.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace fs = std::filesystem;

namespace simhost {

class OutputFile::Buffer : public std::streambuf {
public:
    explicit Buffer(OutputFile& file) : file_(file) { setp(data_, data_ + sizeof data_); }
    // Bytes still held are written when the buffer goes, so it has to be destroyed while the
    // descriptor is open.
    ~Buffer() override { sync(); }

protected:
    // sync() empties the buffer, which makes room for `c`. An end-of-file `c` asks only for the
    // flush, and not_eof turns it into a value that means success.
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // A block as large as the buffer goes straight to the file, after the bytes already
        // waiting, so that the order is kept.
        if (n >= static_cast<std::streamsize>(sizeof data_)) {
            if (sync() != 0 || !file_.WriteBytes(s, static_cast<std::size_t>(n))) return 0;
            return n;
        }
        return std::streambuf::xsputn(s, n);
    }
    int sync() override {
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        // The buffer is emptied before the write is tried: bytes of a failed write are dropped,
        // not sent again by the next flush.
        setp(data_, data_ + sizeof data_);
        if (n == 0) return file_.ok() ? 0 : -1;
        return file_.WriteBytes(data_, n) ? 0 : -1;
    }

private:
    OutputFile& file_;
    char data_[64 * 1024];
};

OutputFile::OutputFile(const fs::path& target, std::string_view what, std::string_view option)
    : target_(target), named_(NamePath(what, target, option)) {
    // A missing folder or a folder in the way is said plainly, and before a
    // page is made that could not be put in place.
    if (const std::string problem = OutputPlaceProblem(target); !problem.empty()) {
        reason_ = "cannot write " + named_ + ": " + problem;
        return;
    }
    // Unique among this process's outputs and every other process's: the pid
    // and a counter, and O_EXCL against whatever is left from a crash.
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For target out/a.wav and pid 42 the first name is out/.a.wav.42-0.part. It lies in the
        // target's own folder because a rename cannot cross file systems. A name already taken
        // moves on to the next counter value.
        temporary_ = folder / ("." + name + "." + std::to_string(static_cast<long>(::getpid())) + "-" +
                               std::to_string(counter.fetch_add(1)) + ".part");
        fd_ = ::open(temporary_.string().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_BINARY, 0666);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        reason_ = "cannot write " + named_ + ": " + std::strerror(errno);
        // The name is forgotten because this object did not create that file; Discard would
        // otherwise remove one that belongs to someone else.
        temporary_.clear();
    }
}

OutputFile::~OutputFile() {
    if (!committed_) Discard();
}

bool OutputFile::Write(const void* data, std::size_t size) {
    // What went through Stream() comes first.
    if (stream_ && !stream_->flush()) return false;
    return WriteBytes(data, size);
}

bool OutputFile::WriteBytes(const void* data, std::size_t size) {
    if (!ok()) return false;
    if (fd_ < 0) {
        reason_ = "cannot write " + named_ + ": already closed";
        return false;
    }
    const char* at = static_cast<const char*>(data);
    // A write may take only part of the bytes, so the loop goes on from where it stopped. A result
    // of 0 counts as a failure, since trying again could go on forever.
    while (size > 0) {
        const std::size_t step = size > (1u << 30) ? (1u << 30) : size;
        const auto wrote = ::write(fd_, at, static_cast<unsigned>(step));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            Fail(std::strerror(errno));
            return false;
        }
        if (wrote == 0) {
            Fail("the disk took no more bytes");
            return false;
        }
        at += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// Made on first use; later calls return the same stream until CloseFd or Discard drops it.
std::ostream& OutputFile::Stream() {
    if (!stream_) {
        buffer_ = std::make_unique<Buffer>(*this);
        stream_ = std::make_unique<std::ostream>(buffer_.get());
    }
    return *stream_;
}

void OutputFile::Fail(const std::string& what) {
    if (reason_.empty()) reason_ = "cannot write " + named_ + ": " + what;
}

bool OutputFile::CloseFd() {
    if (stream_) {
        // Flushed while the descriptor is still open. The result needs no test here: a failed
        // write has recorded its reason through WriteBytes, and ok() below reports it.
        stream_->flush();
        stream_.reset();
        buffer_.reset();
    }
    if (fd_ < 0) return ok();
    const int fd = fd_;
    // Cleared before the close, so that the descriptor is not closed twice even when close fails.
    // That failure matters, as some file systems report a lost write only at this point.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) Fail(std::strerror(errno));
    return ok();
}

bool OutputFile::Commit() {
    if (committed_) return ok();
    // A write error found only by the last flush or by the close stops here, before the target is
    // touched.
    if (!CloseFd() || temporary_.empty()) {
        Discard();
        return false;
    }
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) {
        Fail(ec.message());
        Discard();
        return false;
    }
    committed_ = true;
    return true;
}

void OutputFile::Discard() {
    // Dropping the buffer may still write its bytes, so this comes before the close; they land in
    // the temporary file, which is then removed.
    stream_.reset();
    buffer_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty() && !committed_) {
        std::error_code ec;
        fs::remove(temporary_, ec);
    }
    committed_ = true;  // nothing more to do, whatever the caller calls next
}

namespace {

// The path with its links resolved as far as it exists, the rest as written.
fs::path Resolved(const fs::path& path) {
    // Lets two spellings of one place compare equal even when the file does not exist yet: in
    // folder /w, both b.wav and ./b.wav become /w/b.wav.
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

}  // namespace

std::string OutputPlaceProblem(const fs::path& target) {
    struct stat st {};
    // An existing regular file passes, since Commit replaces it; only a folder is in the way. A
    // bare file name has no parent path, so the current folder is checked for it.
    if (::stat(target.string().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "it is a folder";
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string problem = FolderProblem(folder);
    return problem.empty() ? problem : "its folder " + QuotePath(folder) + " " + problem;
}

std::string OutputOverInput(const fs::path& output, const std::vector<fs::path>& inputs, std::string_view what,
                            std::string_view option) {
    struct stat out {};
    const bool outExists = ::stat(output.string().c_str(), &out) == 0;
    const fs::path outResolved = Resolved(output);
    for (const fs::path& input : inputs) {
        if (input.empty()) continue;
        struct stat in {};
        bool same = false;
        // Device and inode mean nothing where the C library has none (0 on
        // Windows); the resolved path is compared everywhere.
        if (outExists && ::stat(input.string().c_str(), &in) == 0 && out.st_ino != 0) {
            // Finds one file under two names, such as hard links, which differ as resolved paths.
            // Inode numbers repeat from one device to another, so both must match.
            same = in.st_dev == out.st_dev && in.st_ino == out.st_ino;
        }
        if (!same) same = Resolved(input) == outResolved;
        if (same) {
            return NamePath(what, output, option) + " is the input " + QuotePath(input) + ": refused to write over it";
        }
    }
    return {};
}

namespace {

// std::cout straight onto descriptor 1, keeping the first write error's
// reason: the C stream beneath would lose errno to whatever ran after it.
class StdoutBuffer : public std::streambuf {
public:
    StdoutBuffer() { setp(data_, data_ + sizeof data_); }
    int error() const { return error_; }
    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        const char* at = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        // Reset first, as the bytes are sent from `at`. After the first failure nothing more is
        // written and later output is dropped, so error_ stays that of the first failure; it is 0
        // when write took no bytes without giving an error.
        setp(data_, data_ + sizeof data_);
        while (left > 0 && !failed_) {
            const auto wrote = ::write(1, at, static_cast<unsigned>(left));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                failed_ = true;
                error_ = wrote < 0 ? errno : 0;
                break;
            }
            at += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
        return failed_ ? -1 : 0;
    }

private:
    char data_[64 * 1024];
    bool failed_ = false;
    int error_ = 0;
};

// Null until WatchStdout has run; StdoutWriteError uses it to tell whether std::cout is watched.
StdoutBuffer* g_stdout = nullptr;

}  // namespace

void WatchStdout() {
    if (g_stdout != nullptr) return;
    // Text already waiting in std::cout and in the C stream goes out first, or it would appear
    // after what the new buffer writes directly.
    std::cout.flush();
    std::fflush(stdout);
    // Never freed: std::cout is flushed once more as the process ends.
    g_stdout = new StdoutBuffer();
    std::cout.rdbuf(g_stdout);
}

std::string StdoutWriteError() {
    if (g_stdout != nullptr) {
        std::cout.flush();
        if (g_stdout->failed()) {
            return std::string("cannot write to the standard output: ") +
                   (g_stdout->error() != 0 ? std::strerror(g_stdout->error()) : "nothing more could be written");
        }
    }
    // The C++ stream flushes the C one beneath it: the first error's errno
    // is the reason.
    errno = 0;
    std::cout.flush();
    const bool cppFailed = !std::cout;
    int error = errno;
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    // The error of the C++ flush wins; that of the C flush is used only when the first gave none.
    // This part also runs when std::cout is watched, because printf output still passes through
    // the C stream.
    if (error == 0) error = errno;
    if ((flushFailed || cppFailed) && error != 0) {
        return std::string("cannot write to the standard output: ") + std::strerror(error);
    }
    // ferror catches a write that failed earlier, when both flushes now succeed. Its errno is long
    // gone, so the message can give no cause.
    if (flushFailed || cppFailed || std::ferror(stdout) != 0) {
        return "cannot write to the standard output: a write failed";
    }
    return {};
}

}  // namespace simhost
