// The log's formatter against the C library's vsnprintf of the same build:
// every row must give the same bytes. Also built into the win32 layer tests,
// so the Windows C runtime's output is checked under wine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/log_format.h"

namespace {

// Also checks that the returned count equals the text's length. The longest output, the largest
// double at nine decimals, has 309 + 1 + 9 = 319 characters, so nothing is cut here.
std::string Ours(const char* format, double v) {
    char text[1024];
    const std::size_t n = FormatLogMessageF(text, sizeof text, format, v);
    EXPECT_EQ(n, std::strlen(text));
    return text;
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
// The reference side, with the same buffer size. The format arrives as a variable, which is why
// the warning about non-literal formats is switched off around it.
std::string Theirs(const char* format, double v) {
    char text[1024];
    std::snprintf(text, sizeof text, format, v);
    return text;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Values that sit on, next to and far from the rounding points of 2 and 3
// decimals, signed zeros, the float values the engine passes (float -> double),
// sub-normals, huge magnitudes and the non-finite ones.
std::vector<double> FixedValues() {
    // 0.125 and 0.375 are exact in binary and so are true ties at two decimals: rounding half to
    // even gives 0.12 and 0.38. 2.675 is stored slightly below its decimal form and gives 2.67.
    // 9007199254740993 has no double of its own and becomes its even neighbour.
    std::vector<double> v = {0.0,
                             -0.0,
                             0.125,
                             -0.125,
                             0.375,
                             0.625,
                             0.875,
                             2.675,
                             1.005,
                             1.015,
                             1.025,
                             0.0005,
                             0.0015,
                             0.0025,
                             -0.0005,
                             0.001,
                             -0.001,
                             -0.004,
                             -0.005,
                             -0.006,
                             0.5,
                             1.5,
                             2.5,
                             -2.5,
                             0.995,
                             0.9995,
                             9.995,
                             99.995,
                             999.9995,
                             1.0 / 3.0,
                             2.0 / 3.0,
                             123456.785,
                             1e9 + 0.125,
                             4294967295.5,
                             4294967296.125,
                             9007199254740991.0,
                             9007199254740992.0,
                             9007199254740993.0,
                             1e16,
                             1e17,
                             1e22,
                             1e23,
                             1e300,
                             -1e300,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             5e-324,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             static_cast<double>(0.1f),
                             static_cast<double>(0.7f),
                             static_cast<double>(1.1f),
                             static_cast<double>(33.335f),
                             static_cast<double>(std::numeric_limits<float>::max())};
    // Every k/8000 and k/800 near the ties of 3 and 2 decimals, and their neighbours.
    for (int k = -2000; k <= 2000; ++k) {
        // With k=1000, k/8000 is 0.125, an exact tie at two decimals. Most decimal ties, such as
        // 0.0015, have no exact double, so the stored value already falls on one side.
        for (double d : {k / 8000.0, k / 800.0, k / 16.0, k * 0.001 + 0.0005, k * 0.01 + 0.005}) {
            v.push_back(d);
            // One representable step up and one down: just above 0.125 must round to 0.13, just
            // below it to 0.12. A formatter that drops low bits would treat all three alike.
            v.push_back(std::nextafter(d, 1e300));
            v.push_back(std::nextafter(d, -1e300));
        }
    }
    // A deterministic spread over many magnitudes, as doubles and as floats.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        // A linear congruential step that wraps modulo 2^64, which is well defined for unsigned
        // integers, so each run tests the same values.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift leaves 53 bits, as many as a double holds exactly, and dividing by 2^53 puts
        // the result in the range from 0 up to but not including 1.
        const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
        // The remainder is 0 to 23 and is cast to int before 8 is taken off, so the exponent runs
        // from -8 to 15 instead of wrapping as an unsigned number.
        const int magnitude = static_cast<int>((state >> 3) % 24) - 8;
        double value = (unit - 0.5) * std::pow(10.0, magnitude);
        v.push_back(value);
        // The detour through float yields doubles whose low bits are zero, the kind a widened
        // float argument has.
        v.push_back(static_cast<double>(static_cast<float>(value)));
    }
    return v;
}

TEST(LogFormat, FixedPointMatchesTheCLibraryByteForByte) {
    const char* const formats[] = {"%.2f", "%.3f", "%.0f", "%.1f", "%.4f", "%.6f", "%.9f", "x=%.2f;"};
    int mismatches = 0;
    for (const char* format : formats) {
        for (const double value : FixedValues()) {
            const std::string ours = Ours(format, value);
            const std::string theirs = Theirs(format, value);
            // The counter rises for every mismatch, but only the first 20 are printed, so a broken
            // formatter does not flood the output with the roughly 800,000 comparisons made here.
            if (ours != theirs && ++mismatches <= 20) {
                char bits[32];
                // Hexadecimal floating point shows the exact value, which tells apart neighbours
                // that look the same in decimal.
                std::snprintf(bits, sizeof bits, "%a", value);
                ADD_FAILURE() << "format \"" << format << "\" value " << bits << ": ours \"" << ours
                              << "\", the C library \"" << theirs << "\"";
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#endif
TEST(LogFormat, IntegersStringsPointersAndTheRestMatchTheCLibrary) {
    int dummy = 0;
    struct Row {
        const char* name;
        // Both texts are copied, because the next ROW overwrites the two shared buffers.
        std::string ours;
        std::string theirs;
    };
    std::vector<Row> rows;
    char a[1024];
    char b[1024];
// The arguments are expanded into both calls and so evaluated twice; a row must not use one with
// side effects. The stringized arguments become the row's name in a failure message.
#define ROW(...)                                     \
    do {                                             \
        FormatLogMessageF(a, sizeof a, __VA_ARGS__); \
        std::snprintf(b, sizeof b, __VA_ARGS__);     \
        rows.push_back(Row{#__VA_ARGS__, a, b});     \
    } while (0)
    // The smallest int is written as a subtraction because 2147483648 on its own does not fit an
    // int.
    for (int v : {0, 1, -1, 7, 42, -42, 411, 65535, 2147483647, -2147483647 - 1}) {
        ROW("model=%d gear=%i", v, -v / 2);
        ROW("%u at t=%u", static_cast<unsigned>(v), 4294967295u);
        ROW("0x%08X 0x%02X %X %x", static_cast<unsigned>(v), static_cast<unsigned>(v) & 0xFF, static_cast<unsigned>(v),
            static_cast<unsigned>(v));
        // The starred forms take their width from the arguments, and a negative width means
        // left-justified. For 42 the row reads [   42] [42   ] [+42] [ 42] [00042] [042] [     42]
        // [42     ].
        ROW("[%5d] [%-5d] [%+d] [% d] [%05d] [%.3d] [%*d] [%-*d]", v, v, v, v, v, v, 7, v, -7, v);
        // The short forms receive a full int and must narrow it: 65535 prints as -1 with %hd and
        // as 255 with %hhu. Multiplying by 3 takes the long long past 32 bits, 2147483647 becoming
        // 6442450941.
        ROW("%ld %lld %lu %llx %hd %hhu %zu", static_cast<long>(v), static_cast<long long>(v) * 3,
            static_cast<unsigned long>(v), static_cast<unsigned long long>(v), v, v, static_cast<std::size_t>(v));
    }
    // The C standard leaves the text of %p to the library, null included, so the expected form
    // comes from the library and is not spelled out here.
    for (void* p : {static_cast<void*>(nullptr), static_cast<void*>(&dummy), reinterpret_cast<void*>(uintptr_t{0x10}),
                    reinterpret_cast<void*>(~uintptr_t{0}), reinterpret_cast<void*>(uintptr_t{0xC0FFEE})}) {
        ROW("ch=%p", p);
        ROW("[%20p] [%-20p]", p, p);
    }
    ROW("played '%s' for model=%d", "gear_up", 411);
    ROW("folder=%s\\%d", "C:\\Games\\rskt", 522);
    ROW("[%10s] [%-10s] [%.3s] [%c]", "abc", "abc", "abcdef", 'z');
    // Reading the pointer through a volatile keeps the compiler from knowing that it is null, so
    // the call reaches both formatters as written.
    const char* volatile nothing = nullptr;
    ROW("null %s", static_cast<const char*>(nothing));
    // Zero padding goes between the sign and the digits: -1.5 with %08.3f gives -001.500.
    ROW("%e %E %g %G %.3e %10.2f %-10.2f| %+.2f % .2f %08.3f", 1234.5, -0.000123, 1e-5, 123456789.0, 2.675, 3.14159,
        -3.14159, 2.0, 2.0, -1.5);
    ROW("%.2f %.2f %.2f %.2f", std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), -0.0);
    ROW("100%% done, %d%%", 5);
    ROW("Backfire check model=%d prev=%.2f cur=%.2f delta=%.2f ratio=%.2f wheelspin=%.2f recentRel=%d", 411, 0.5, 0.125,
        -0.375, 1.005, 2.675, 1);
    // Ints, doubles and a pointer are mixed because each must be fetched from the argument list
    // with its own type; one wrong fetch would spoil the values after it.
    ROW("WIND: model=%d speed=%.2f speedF=%.3f target=%.3f fade=%.3f want=%.3f cur=%.3f accel=%d ch=%p", 411,
        static_cast<double>(33.335f), static_cast<double>(0.0625f), 0.0005, 1.0, 0.9995, -0.0, 1,
        static_cast<void*>(&dummy));
    ROW("Ruskelt: unsupported game executable (0x%08X), nothing hooked", 0xDEADBEEFu);
    ROW("no conversions at all");
    ROW("%s", "");
#undef ROW
    for (const Row& row : rows) EXPECT_EQ(row.ours, row.theirs) << "row: " << row.name;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

TEST(LogFormat, OutputIsCutAsVsnprintfCutsIt) {
    // Longer than the largest capacity below, so even the 1024-byte buffer has to cut the text.
    const std::string long_text(2000, 's');
    struct Case {
        const char* name;
        std::size_t capacity;
    };
    // The capacity includes the terminator. One byte leaves an empty string, 9 leaves "value=-1",
    // and 30 leaves the 24 characters up to "p=" and five of the string.
    for (const Case c : {Case{"one byte", 1}, Case{"two bytes", 2}, Case{"inside a number", 9},
                         Case{"inside a string", 30}, Case{"log buffer", 1024}}) {
        char ours[1024];
        char theirs[1024];
        // Filled with a visible character so that a missing terminator shows up as trailing text
        // and is not hidden by a stray zero.
        std::memset(ours, 'x', sizeof ours);
        const std::size_t n =
            FormatLogMessageF(ours, c.capacity, "value=%d f=%.3f p=%s end", -123456, 2.5, long_text.c_str());
        std::snprintf(theirs, c.capacity, "value=%d f=%.3f p=%s end", -123456, 2.5, long_text.c_str());
        EXPECT_STREQ(ours, theirs) << c.name;
        // The count is the length actually stored, unlike the return value of snprintf, which
        // would be the uncut 24 + 2000 + 4 = 2028 in each case.
        EXPECT_EQ(n, std::strlen(theirs)) << c.name;
    }
}

}  // namespace
