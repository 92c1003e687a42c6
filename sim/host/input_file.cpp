/*
 * Opens a file, judges on the descriptor whether it is a regular one, then reads it whole or
 * through a stream, within a byte limit. Both ways take their bytes through Read, which retries
 * interrupted calls and turns an error into a reason. The first reason recorded stays and keeps
 * ok() false, so a caller may test once at the end. All reads share the descriptor's one position:
 * bytes a stream has buffered ahead are gone for a later Read or ReadAll. ReadInputFile joins
 * opening and reading in one call that throws the reason.
 */
#include "host/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <streambuf>
#include <utility>
#include <vector>

// The same source builds for the Windows stand-in, whose C library has no
// descriptor flags to clear and opens in text mode unless told.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace simhost {

std::string FormatBytes(uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes);
    // From 1024 up the loop runs at least once, so the index is 0 or more when it is used, and it
    // stops at TiB, the last unit. 1536 bytes give 1.5 and "1.5 KiB"; 1048576 divide twice to
    // exactly 1 and give "1 MiB", without a fraction.
    int unit = -1;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    char text[48];
    if (value == static_cast<double>(static_cast<uint64_t>(value))) {
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(value), kUnits[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    }
    return text;
}

namespace {

// The reasons are predicates without a subject, so that a caller can put the path or a description
// of the file in front.
std::string OpenFailure(int error) {
    switch (error) {
        case ENOENT: return "does not exist";
        case ENOTDIR: return "does not exist (a part of its path is not a folder)";
        case EACCES: return "cannot be read: permission denied";
#ifdef ELOOP
        case ELOOP: return "cannot be opened: a loop of symbolic links";
#endif
        default: return std::string("cannot be opened: ") + std::strerror(error);
    }
}

// What the file is, for a refusal: "a folder", "a FIFO", ...
const char* Kind(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISREG(st.st_mode)) return "a file";
#ifdef S_ISFIFO
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
#endif
#ifdef S_ISSOCK
    if (S_ISSOCK(st.st_mode)) return "a socket";
#endif
    if (S_ISCHR(st.st_mode)) return "a device";
#ifdef S_ISBLK
    if (S_ISBLK(st.st_mode)) return "a block device";
#endif
    return nullptr;
}

std::string NotRegular(const struct stat& st) {
    const char* kind = Kind(st);
    return kind != nullptr ? std::string("is ") + kind + ", not a regular file" : "is not a regular file";
}

}  // namespace

std::string FolderProblem(const std::filesystem::path& path) {
    struct stat st {};
    // errno is handed over at once, before another library call can change it.
    if (::stat(path.string().c_str(), &st) != 0) return OpenFailure(errno);
    if (S_ISDIR(st.st_mode)) return {};
    const char* kind = Kind(st);
    return kind != nullptr ? std::string("is ") + kind + ", not a folder" : "is not a folder";
}

class InputFile::Buffer : public std::streambuf {
public:
    Buffer(InputFile& file, uint64_t limit) : file_(file), left_(limit) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        // A recorded failure ends the stream for good. After the limit was passed this also keeps
        // a second call from probing again and taking another byte from the file.
        if (!file_.reason_.empty()) return traits_type::eof();
        if (left_ == 0) {
            // The limit reached: one byte more tells whether the file goes on.
            char probe = 0;
            // The probed byte is never handed out. With a limit of 10 and a file of 12 bytes, the
            // stream gives 10, the probe gets the 11th, and the file is marked as exceeded; a file
            // of exactly 10 bytes gets 0 here and ends without a reason.
            const long long got = file_.Read(&probe, 1);
            if (got > 0) file_.TooLarge(limit_, limit_ + 1, true);
            return traits_type::eof();
        }
        const std::size_t want = left_ < data_.size() ? static_cast<std::size_t>(left_) : data_.size();
        const long long got = file_.Read(data_.data(), want);
        if (got <= 0) return traits_type::eof();
        left_ -= static_cast<uint64_t>(got);
        setg(data_.data(), data_.data(), data_.data() + got);
        return traits_type::to_int_type(*gptr());
    }

private:
    InputFile& file_;
    uint64_t left_;
    // Initialised from left_, so it must stay declared after it: left_ counts down as bytes
    // arrive, while this keeps the full limit for the message.
    const uint64_t limit_ = left_;
    std::vector<char> data_ = std::vector<char>(64 * 1024);
};

InputFile::InputFile(const std::filesystem::path& path) : path_(path) { Open(path.string().c_str()); }

InputFile::InputFile(const char* name) : path_(name) { Open(name); }

void InputFile::Open(const char* name) {
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_BINARY;
#ifdef O_NONBLOCK
    // A FIFO opened for reading would wait for a writer; without the flag the
    // open itself would block, before the descriptor could be judged.
    flags |= O_NONBLOCK;
#endif
    int fd = -1;
    do {
        fd = ::open(name, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason_ = OpenFailure(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason_ = std::string("cannot be read: ") + std::strerror(errno);
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        reason_ = NotRegular(st);
        notRegular_ = true;
        ::close(fd);
        return;
    }
#ifdef O_NONBLOCK
    // The flag was wanted only for the open. It is cleared again so that later reads behave as on
    // a plainly opened file.
    const int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
        reason_ = std::string("cannot be read: ") + std::strerror(errno);
        ::close(fd);
        return;
    }
#endif
    // Set only once every check has passed. The failing paths above close their local descriptor
    // and leave fd_ at -1, so the destructor has nothing to close a second time.
    fd_ = fd;
    size_ = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

InputFile::~InputFile() { Close(); }

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      reason_(std::move(other.reason_)),
      exceeded_(other.exceeded_),
      notRegular_(other.notRegular_) {
    // A stream refers to the object that made it: it does not move.
    other.stream_.reset();
    other.buffer_.reset();
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak if it were overwritten without this.
        Close();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        reason_ = std::move(other.reason_);
        exceeded_ = other.exceeded_;
        notRegular_ = other.notRegular_;
        other.stream_.reset();
        other.buffer_.reset();
    }
    return *this;
}

void InputFile::Close() {
    // The stream points at the buffer, and the buffer refers to this object, so they go in that
    // order. The reason is left alone and can still be asked for after closing.
    stream_.reset();
    buffer_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Keeps the first reason: a later, vaguer one such as "is not open" must not hide why the open
// failed.
void InputFile::Fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
}

// With `atLeast` the true size is unknown, so the message gives the limit after "more than" and
// leaves `held` unused.
void InputFile::TooLarge(uint64_t limit, uint64_t held, bool atLeast) {
    exceeded_ = true;
    Fail("is larger than " + FormatBytes(limit) + " (it holds " + (atLeast ? "more than " : "") +
         std::to_string(atLeast ? limit : held) + " bytes)");
}

long long InputFile::Read(void* buffer, std::size_t n) {
    if (fd_ < 0) {
        Fail("is not open");
        return -1;
    }
    for (;;) {
        // One call asks for at most 1 GiB, so the count fits the unsigned parameter. Fewer bytes
        // than asked for is a normal result; only 0 means the end.
        const auto got = ::read(fd_, buffer, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
        if (got >= 0) return static_cast<long long>(got);
        if (errno == EINTR) continue;
        Fail(std::string("cannot be read: ") + std::strerror(errno));
        return -1;
    }
}

bool InputFile::ReadAll(uint64_t limit, std::string& bytes) {
    bytes.clear();
    if (!ok()) {
        Fail("is not open");
        return false;
    }
    if (size_ > limit) {
        TooLarge(limit, size_, false);
        return false;
    }
    try {
        // The size at opening is only a first guess. With a size of 100 and a limit of 1000, the
        // first read may fill all 100 bytes; the buffer then grows by 901, the next read returns
        // 0, and the final resize brings it back to 100.
        bytes.resize(static_cast<std::size_t>(size_));
        std::size_t have = 0;
        for (;;) {
            if (have == bytes.size()) {
                // More than the size said (a file growing, a /proc file that
                // reports 0): go on in steps, up to the limit and one byte past.
                const uint64_t room = limit + 1 - have;
                if (room == 0) break;
                const std::size_t step = static_cast<std::size_t>(room < 65536 ? room : 65536);
                bytes.resize(have + step);
            }
            const long long got = Read(bytes.data() + have, bytes.size() - have);
            if (got < 0) {
                bytes.clear();
                return false;
            }
            if (got == 0) break;
            have += static_cast<std::size_t>(got);
            // Growing to one byte past the limit is what lets this test see that the file goes on.
            // The partial content is dropped, so a refused file leaves `bytes` empty.
            if (have > limit) {
                bytes.clear();
                TooLarge(limit, limit + 1, true);
                return false;
            }
        }
        bytes.resize(have);
    } catch (const std::bad_alloc&) {
        bytes.clear();
        Fail("is too large to hold in memory (" + FormatBytes(size_) + ")");
        return false;
    }
    return true;
}

// Each call makes a new buffer with its own limit, starting where the descriptor stands, and ends
// the life of the stream returned before. When the file is not open the caller still gets a
// stream, already marked bad.
std::istream& InputFile::Stream(uint64_t limit) {
    stream_.reset();
    buffer_ = std::make_unique<Buffer>(*this, limit);
    stream_ = std::make_unique<std::istream>(buffer_.get());
    if (!ok()) stream_->setstate(std::ios::badbit);
    return *stream_;
}

std::string ReadInputFile(const std::filesystem::path& path, uint64_t limit) {
    InputFile file(path);
    std::string bytes;
    // ReadAll is skipped when the open failed, so the exception carries the reason from the open.
    if (!file.ok() || !file.ReadAll(limit, bytes)) throw InputFileError(path, file.reason());
    return bytes;
}

}  // namespace simhost
