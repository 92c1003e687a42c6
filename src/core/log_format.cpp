#include "core/log_format.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

// Which C library's bytes to reproduce. The Windows build's vsnprintf is
// mingw-w64's own (libstdc++ selects it): exact like glibc's, but "%p" is
// zero-padded lower-case hex without "0x". Plain msvcrt prints "%p" in upper
// case and rounds "%f" from the 17 significant digits it makes first, which
// the fast paths here do not reproduce: a build on it is refused.
#if defined(_WIN32) && !(defined(__USE_MINGW_ANSI_STDIO) && __USE_MINGW_ANSI_STDIO)
#error "the log's formatting reproduces mingw-w64's printf; build with __USE_MINGW_ANSI_STDIO=1"
#endif

// The C library is handed formats built at run time and, on purpose, a null
// string for "%s" (to get its own text for it).
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#pragma GCC diagnostic ignored "-Wformat-overflow"
#endif
#endif

// The formatter's small pieces are inlined into its loop: a call each would
// cost as much as the piece.
#if defined(__GNUC__)
#define RUSKELT_HOT_INLINE inline __attribute__((always_inline))
#else
#define RUSKELT_HOT_INLINE inline
#endif

namespace {

constexpr uint64_t kPow10[] = {1ull,      10ull,      100ull,      1000ull,      10000ull,
                               100000ull, 1000000ull, 10000000ull, 100000000ull, 1000000000ull};
constexpr int kMaxFastPrecision = 9;
// UINT64_MAX / 10^p: the largest mantissa whose product with 10^p fits (a
// table, as a division by a variable is slow).
constexpr uint64_t kMaxFactor[] = {UINT64_MAX / 1ull,         UINT64_MAX / 10ull,       UINT64_MAX / 100ull,
                                   UINT64_MAX / 1000ull,      UINT64_MAX / 10000ull,    UINT64_MAX / 100000ull,
                                   UINT64_MAX / 1000000ull,   UINT64_MAX / 10000000ull, UINT64_MAX / 100000000ull,
                                   UINT64_MAX / 1000000000ull};

// Copies n bytes reading and writing only [from, from + n) and [to, to + n):
// short runs (most of a log line) as two overlapping moves.
RUSKELT_HOT_INLINE void CopyBytes(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
        if (n > 16) {
            std::memcpy(to, from, n);
            return;
        }
        uint64_t head;
        uint64_t tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head;
        uint32_t tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

struct Out {
    char* p;
    std::size_t cap;  // > 0
    std::size_t n = 0;
    bool Full() const { return n + 1 >= cap; }
    RUSKELT_HOT_INLINE void Put(char c) {
        if (n + 1 < cap) p[n++] = c;
    }
    RUSKELT_HOT_INLINE void Put(const char* s, std::size_t len) {
        const std::size_t room = cap - 1 - n;
        if (len > room) len = room;
        CopyBytes(p + n, s, len);
        n += len;
    }
};

// Decimal digits of v, written backwards ending at end; returns the start.
// "00" .. "99", two digits per division.
constexpr char kPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

RUSKELT_HOT_INLINE char* UnsignedDigits(uint64_t v, char* end) {
    while (v >= 100) {
        const auto pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        end -= 2;
        end[0] = kPairs[pair];
        end[1] = kPairs[pair + 1];
    }
    if (v >= 10) {
        const auto pair = static_cast<std::size_t>(v) * 2;
        end -= 2;
        end[0] = kPairs[pair];
        end[1] = kPairs[pair + 1];
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

// The end of the literal text at f: the next '%' or the terminating zero.
const char* LiteralEnd(const char* f) {
#if defined(__GLIBC__)
    return strchrnul(f, '%');
#else
    return f + std::strcspn(f, "%");
#endif
}

RUSKELT_HOT_INLINE void PutUnsigned(Out& out, uint64_t v) {
    char text[24];
    char* const end = text + sizeof text;
    const char* start = UnsignedDigits(v, end);
    out.Put(start, static_cast<std::size_t>(end - start));
}

RUSKELT_HOT_INLINE void PutSigned(Out& out, int v) {
    if (v < 0) {
        out.Put('-');
        PutUnsigned(out, static_cast<uint64_t>(-static_cast<int64_t>(v)));
    } else {
        PutUnsigned(out, static_cast<uint64_t>(v));
    }
}

RUSKELT_HOT_INLINE void PutHex(Out& out, uint64_t v, int width, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const int count = v == 0 ? 1 : (static_cast<int>(std::bit_width(v)) + 3) / 4;
    const int all = count > width ? count : width;
    if (out.n + static_cast<std::size_t>(all) + 1 <= out.cap) {
        // Room for it all: written in place, last digit first.
        char* end = out.p + out.n + all;
        for (int i = 0; i < count; ++i, v >>= 4) *--end = digits[v & 15];
        for (int i = count; i < all; ++i) *--end = '0';
        out.n += static_cast<std::size_t>(all);
        return;
    }
    char text[24];
    char* const end = text + sizeof text;
    char* p = end;
    do {
        *--p = digits[v & 15];
        v >>= 4;
    } while (v != 0);
    while (end - p < width) *--p = '0';
    out.Put(p, static_cast<std::size_t>(end - p));
}

// "%.<precision>f" of v into text (room for 40 characters; the result is
// [start, start + length)), or false when the C library has to make this one:
// NaN and infinities, |v| >= 2^53, and products too wide for 64 bits.
RUSKELT_HOT_INLINE bool FormatFixed(double v, int precision, char* text, const char*& start, std::size_t& length) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) return false;
    int exponent = biased == 0 ? -1074 : biased - 1075;
    if (biased != 0) mantissa |= uint64_t{1} << 52;

    const uint64_t scale = kPow10[precision];
    uint64_t scaled = 0;  // round(|v| * 10^precision)
    if (mantissa != 0) {
        const int zeros = std::countr_zero(mantissa);
        mantissa >>= zeros;
        exponent += zeros;
        if (exponent >= 0) {
            if (static_cast<int>(std::bit_width(mantissa)) + exponent > 53) return false;
            const uint64_t whole = mantissa << exponent;
            if (whole > kMaxFactor[precision]) return false;
            scaled = whole * scale;
        } else {
            if (mantissa > kMaxFactor[precision]) return false;
            const uint64_t product = mantissa * scale;
            const int shift = -exponent;
            // Round half to even, as glibc and mingw-w64 do.
            bool roundUp;
            if (shift > 64) {
                scaled = 0;
                roundUp = false;
            } else if (shift == 64) {
                scaled = 0;
                roundUp = product > (uint64_t{1} << 63);
            } else {
                scaled = product >> shift;
                const uint64_t rem = product & ((uint64_t{1} << shift) - 1);
                const uint64_t half = uint64_t{1} << (shift - 1);
                roundUp = rem > half || (rem == half && (scaled & 1) != 0);
            }
            if (roundUp) ++scaled;
        }
    }

    // Written backwards from the end: the decimals, the point, the whole part.
    char* const end = text + 40;
    char* w = end;
    int left = precision;
    for (; left >= 2; left -= 2) {
        const auto pair = static_cast<std::size_t>(scaled % 100) * 2;
        scaled /= 100;
        w -= 2;
        w[0] = kPairs[pair];
        w[1] = kPairs[pair + 1];
    }
    if (left == 1) {
        *--w = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    }
    if (precision > 0) *--w = '.';
    w = UnsignedDigits(scaled, w);
    if (negative) *--w = '-';
    length = static_cast<std::size_t>(end - w);
    start = w;
    return true;
}

struct Directive {
    char flags[8] = {};
    int flagCount = 0;
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    char length[3] = {};
    char conversion = 0;
};

template <typename T>
int Library(Out& out, const char* format, T value) {
    const std::size_t room = out.cap - out.n;
    const int written = std::snprintf(out.p + out.n, room, format, value);
    if (written < 0) return written;
    out.n += static_cast<std::size_t>(written) < room ? static_cast<std::size_t>(written) : room - 1;
    return written;
}

// "%.<precision>f" (precision 0 to 9): written directly, or by the C library
// when FormatFixed cannot be sure of the digits. False on the library's
// encoding error.
RUSKELT_HOT_INLINE bool PutFixed(Out& out, double value, int precision) {
    char text[48];
    const char* start = nullptr;
    std::size_t length = 0;
    if (FormatFixed(value, precision, text, start, length)) {
        out.Put(start, length);
        return true;
    }
    const char conversion[5] = {'%', '.', static_cast<char>('0' + precision), 'f', 0};
    return Library(out, conversion, value) >= 0;
}

// One conversion through the C library, with '*' widths already resolved.
// Returns false on an encoding error (the whole message is then empty, as
// vsnprintf's failure left it).
bool Fallback(Out& out, const Directive& s, va_list& args) {
    char format[48];
    std::size_t n = 0;
    format[n++] = '%';
    for (int i = 0; i < s.flagCount; ++i) format[n++] = s.flags[i];
    if (s.width >= 0) n += static_cast<std::size_t>(std::snprintf(format + n, 12, "%d", s.width));
    if (s.precision >= 0) {
        format[n++] = '.';
        n += static_cast<std::size_t>(std::snprintf(format + n, 12, "%d", s.precision));
    }
    for (const char* l = s.length; *l != 0; ++l) format[n++] = *l;
    format[n++] = s.conversion;
    format[n] = 0;

    const char l0 = s.length[0];
    const char l1 = s.length[1];
    int r = 0;
    switch (s.conversion) {
        case 'd':
        case 'i':
            if (l0 == 'l' && l1 == 'l') r = Library(out, format, va_arg(args, long long));
            else if (l0 == 'l') r = Library(out, format, va_arg(args, long));
            else if (l0 == 'j') r = Library(out, format, va_arg(args, intmax_t));
            else if (l0 == 'z') r = Library(out, format, va_arg(args, std::make_signed_t<std::size_t>));
            else if (l0 == 't') r = Library(out, format, va_arg(args, ptrdiff_t));
            else r = Library(out, format, va_arg(args, int));
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (l0 == 'l' && l1 == 'l') r = Library(out, format, va_arg(args, unsigned long long));
            else if (l0 == 'l') r = Library(out, format, va_arg(args, unsigned long));
            else if (l0 == 'j') r = Library(out, format, va_arg(args, uintmax_t));
            else if (l0 == 'z') r = Library(out, format, va_arg(args, std::size_t));
            else if (l0 == 't') r = Library(out, format, va_arg(args, std::make_unsigned_t<ptrdiff_t>));
            else r = Library(out, format, va_arg(args, unsigned));
            break;
        case 'c': r = Library(out, format, va_arg(args, int)); break;
        case 's':
            if (l0 == 'l') r = Library(out, format, va_arg(args, const wchar_t*));
            else r = Library(out, format, va_arg(args, const char*));
            break;
        case 'p': r = Library(out, format, va_arg(args, void*)); break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (l0 == 'L') r = Library(out, format, va_arg(args, long double));
            else r = Library(out, format, va_arg(args, double));
            break;
        case 'n':
            // Never written through: a log line has no business storing into memory.
            (void)va_arg(args, void*);
            break;
        default:
            // Not a conversion: shown as written.
            out.Put(format, n);
            break;
    }
    return r >= 0;
}

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

}  // namespace

std::size_t FormatLogMessage(char* buffer, std::size_t capacity, const char* format, va_list args) {
    Out out{buffer, capacity};
    va_list ap;
    va_copy(ap, args);
    const char* f = format;
    bool failed = false;
    while (*f != 0 && !out.Full()) {
        if (*f != '%') {
            const char* literal = f;
            f = LiteralEnd(f);
            out.Put(literal, static_cast<std::size_t>(f - literal));
            continue;
        }
        const char* directiveStart = f++;
        // The plain forms the plugin logs every frame, without the full parse.
        switch (*f) {
            case '%':
                out.Put('%');
                ++f;
                continue;
            case 'd':
            case 'i':
                PutSigned(out, va_arg(ap, int));
                ++f;
                continue;
            case 'u':
                PutUnsigned(out, va_arg(ap, unsigned));
                ++f;
                continue;
            default: break;
        }
        if (f[0] == '.' && f[1] >= '0' && f[1] <= '9' && f[2] == 'f') {
            const int precision = f[1] - '0';
            f += 3;
            if (!PutFixed(out, va_arg(ap, double), precision)) {
                failed = true;
                break;
            }
            continue;
        }
        Directive s;
        while (IsFlag(*f) && s.flagCount < 7) s.flags[s.flagCount++] = *f++;
        while (IsFlag(*f)) ++f;  // repeated flags mean nothing more
        if (*f == '*') {
            s.width = va_arg(ap, int);
            if (s.width < 0) {
                // A negative width is a '-' flag and its magnitude.
                if (s.flagCount < 7) s.flags[s.flagCount++] = '-';
                s.width = s.width == INT32_MIN ? -1 : -s.width;
            }
            ++f;
        } else if (*f >= '0' && *f <= '9') {
            s.width = 0;
            while (*f >= '0' && *f <= '9') s.width = s.width < 100000000 ? s.width * 10 + (*f++ - '0') : (++f, s.width);
        }
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                s.precision = va_arg(ap, int);
                if (s.precision < 0) s.precision = -1;
                ++f;
            } else {
                s.precision = 0;
                while (*f >= '0' && *f <= '9')
                    s.precision = s.precision < 100000000 ? s.precision * 10 + (*f++ - '0') : (++f, s.precision);
            }
        }
        int ln = 0;
        while (ln < 2 && (*f == 'h' || *f == 'l' || *f == 'L' || *f == 'j' || *f == 'z' || *f == 't' || *f == 'q')) {
            s.length[ln++] = *f++;
        }
        if (*f == 0) {
            // A lone '%' (or an unfinished one) at the end: shown as written.
            out.Put(directiveStart, static_cast<std::size_t>(f - directiveStart));
            break;
        }
        s.conversion = *f++;

        const bool plain = s.flagCount == 0 && s.width < 0 && s.length[0] == 0;
        if (plain && s.precision < 0 && (s.conversion == 'd' || s.conversion == 'i')) {
            PutSigned(out, va_arg(ap, int));
            continue;
        }
        if (plain && s.precision < 0 && s.conversion == 'u') {
            PutUnsigned(out, va_arg(ap, unsigned));
            continue;
        }
        if (plain && s.precision < 0 && s.conversion == 's') {
            const char* text = va_arg(ap, const char*);
            if (text != nullptr) {
                out.Put(text, std::strlen(text));
                continue;
            }
            // The C library's own text for a null string.
            if (Library(out, "%s", text) < 0) {
                failed = true;
                break;
            }
            continue;
        }
        if ((s.conversion == 'x' || s.conversion == 'X') && s.length[0] == 0 && s.precision < 0 &&
            (s.flagCount == 0 || (s.flagCount == 1 && s.flags[0] == '0')) && s.width <= 16) {
            PutHex(out, va_arg(ap, unsigned), s.flagCount == 1 ? s.width : 0, s.conversion == 'X');
            continue;
        }
        if (plain && s.precision < 0 && s.conversion == 'p') {
            const auto address = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
#if defined(_WIN32)
            PutHex(out, address, static_cast<int>(2 * sizeof(void*)), false);
#else
            if (address == 0) {
                out.Put("(nil)", 5);
            } else {
                out.Put("0x", 2);
                PutHex(out, address, 0, false);
            }
#endif
            continue;
        }
        if (plain && s.conversion == 'f' && s.precision >= 0 && s.precision <= kMaxFastPrecision) {
            if (!PutFixed(out, va_arg(ap, double), s.precision)) {
                failed = true;
                break;
            }
            continue;
        }
        if (!Fallback(out, s, ap)) {
            failed = true;
            break;
        }
    }
    va_end(ap);
    if (failed) out.n = 0;
    buffer[out.n] = 0;
    return out.n;
}

std::size_t FormatLogMessageF(char* out, std::size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::size_t n = FormatLogMessage(out, capacity, format, args);
    va_end(args);
    return n;
}
