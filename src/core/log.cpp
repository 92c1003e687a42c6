// One line per call: open, append, close, so every line is on disk as soon as
// Log returns and the file can be read while the game runs. Each line is made
// whole in memory (stamp, " : ", message, "\r\n" of our own, so the Linux and
// the Windows builds write the same bytes) and goes out in one write.
#include "core/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log_format.h"
#include "platform/log_file.h"

namespace {

constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::size_t kStampLength = 24;

bool LocalTime(std::time_t now, std::tm& out) {
#if defined(_WIN32)
    return localtime_s(&out, &now) == 0;
#else
    return localtime_r(&now, &out) != nullptr;
#endif
}

// The stamp of the last second a line was written in. Local-time conversion is
// by far the dearest part of a line, and the stamp only changes once a second.
// Log takes no lock, and the destructor may log from another thread, so the
// cache is a sequence lock over atomics: a reader that sees a write under way,
// or another second, makes its own stamp.
class StampCache {
public:
    void Get(std::time_t now, char* out) {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        if ((before & 1u) == 0 && second_.load(std::memory_order_relaxed) == static_cast<uint32_t>(now) &&
            before != 0) {
            uint32_t words[kWords];
            for (int i = 0; i < kWords; ++i) words[i] = text_[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before) {
                std::memcpy(out, words, kStampLength);
                return;
            }
        }
        std::tm local{};
        if (!LocalTime(now, local)) local = std::tm{};
        FormatLogTimestamp(local, out);
        uint32_t expected = before & ~1u;
        if (sequence_.compare_exchange_strong(expected, expected + 1, std::memory_order_acquire)) {
            uint32_t words[kWords];
            std::memcpy(words, out, kStampLength);
            second_.store(static_cast<uint32_t>(now), std::memory_order_relaxed);
            for (int i = 0; i < kWords; ++i) text_[i].store(words[i], std::memory_order_relaxed);
            sequence_.store(expected + 2, std::memory_order_release);
        }
    }

private:
    static constexpr int kWords = kStampLength / 4;
    std::atomic<uint32_t> sequence_{0};  // odd while a write is under way; 0 until the first
    std::atomic<uint32_t> second_{0};
    std::atomic<uint32_t> text_[kWords] = {};
};

StampCache& Stamps() {
    static StampCache cache;
    return cache;
}

// Stamp, " : ", message and "\r\n" into line; returns its length.
std::size_t MakeLine(char* line, const char* message, std::size_t length) {
    // The only place in the plugin that reads the wall clock.
    LogTimestamp(std::time(nullptr), line);
    std::memcpy(line + kStampLength, " : ", 3);
    std::memcpy(line + kStampLength + 3, message, length);
    std::memcpy(line + kStampLength + 3 + length, "\r\n", 2);
    return kStampLength + 3 + length + 2;
}

// Fields a real local time always has; others are printed with printf's own widths.
bool Ordinary(const std::tm& t) {
    return t.tm_mday >= 0 && t.tm_mday <= 99 && t.tm_hour >= 0 && t.tm_hour <= 99 && t.tm_min >= 0 && t.tm_min <= 99 &&
           t.tm_sec >= 0 && t.tm_sec <= 99 && t.tm_year >= 1000 - 1900 && t.tm_year <= 9999 - 1900;
}

// Out-of-range fields print as "???" rather than reading past the name tables.
const char* WeekdayName(const std::tm& when) {
    return (when.tm_wday >= 0 && when.tm_wday < 7) ? kWeekdays[when.tm_wday] : "???";
}
const char* MonthName(const std::tm& when) {
    return (when.tm_mon >= 0 && when.tm_mon < 12) ? kMonths[when.tm_mon] : "???";
}

std::string UnusualStamp(const std::tm& when) {
    const char* weekday = WeekdayName(when);
    const char* month = MonthName(when);
    char text[96];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", weekday, month, when.tm_mday, when.tm_hour,
                  when.tm_min, when.tm_sec, 1900 + when.tm_year);
    return text;
}

constexpr std::size_t kLineSize = kStampLength + 3 + kLogBufferSize + 2;

}  // namespace

void FormatLogTimestamp(const std::tm& when, char* out) {
    // asctime's own layout, without its trailing newline.
    const char* weekday = WeekdayName(when);
    const char* month = MonthName(when);
    const auto two = [](int v, char* at) {
        at[0] = static_cast<char>('0' + (v / 10) % 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    const int day = when.tm_mday;
    const int hour = when.tm_hour;
    const int minute = when.tm_min;
    const int second = when.tm_sec;
    const int year = 1900 + when.tm_year;
    if (!Ordinary(when)) {
        std::string text = UnusualStamp(when);
        text.resize(kStampLength, ' ');
        std::memcpy(out, text.data(), kStampLength);
        return;
    }
    std::memcpy(out, weekday, 3);
    out[3] = ' ';
    std::memcpy(out + 4, month, 3);
    out[7] = ' ';
    out[8] = day < 10 ? ' ' : static_cast<char>('0' + day / 10);
    out[9] = static_cast<char>('0' + day % 10);
    out[10] = ' ';
    two(hour, out + 11);
    out[13] = ':';
    two(minute, out + 14);
    out[16] = ':';
    two(second, out + 17);
    out[19] = ' ';
    two(year / 100, out + 20);
    two(year % 100, out + 22);
}

void LogTimestamp(std::time_t now, char* out) { Stamps().Get(now, out); }

std::string FormatLogTimestamp(const std::tm& when) {
    if (!Ordinary(when)) return UnusualStamp(when);
    char text[kStampLength];
    FormatLogTimestamp(when, text);
    return std::string(text, kStampLength);
}

void StartLog() {
    char line[kLineSize];
    const std::size_t length = MakeLine(line, "Log started", 11);
    LogFileReplace(kLogFileName, line, length);
}

void Log(const char* format, ...) {
    // Formatted before the file is opened, so a line is formatted even when it is then lost.
    char message[kLogBufferSize];
    va_list args;
    va_start(args, format);
    const std::size_t length = FormatLogMessage(message, sizeof message, format, args);
    va_end(args);

    char line[kLineSize];
    LogFileAppend(kLogFileName, line, MakeLine(line, message, length));
}
