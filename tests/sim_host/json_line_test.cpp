// The trace's JSON writer: string escaping and number forms.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "host/json_line.h"

namespace {

// Compares the JSON writer's output byte for byte with the expected text. Quoted collects what
// AppendJsonString appends to a fresh string; the escape table runs through it, and nlohmann's
// parser then confirms that each result is JSON. Numbers are checked singly through JsonNumber,
// and JsonLine's chained calls as one finished object.
std::string Quoted(std::string_view text) {
    std::string out;
    simhost::AppendJsonString(out, text);
    return out;
}

// input is a std::string rather than a pointer, so a row can hold a NUL byte by giving its length.
struct EscapeCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(JsonLine, EscapesStrings) {
    // A byte that is not part of valid UTF-8 is taken as the code point of the same value: the
    // truncated \xE2\x82 becomes U+00E2 and U+0082, written C3 A2 C2 82.
    const EscapeCase cases[] = {
        {"plain", "abc", "\"abc\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"windows path", "C:\\game\\rskt", "\"C:\\\\game\\\\rskt\""},
        {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"other control bytes", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},  // DEL needs no escape
        {"NUL inside", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"slash kept", "a/b", "\"a/b\""},
        {"valid UTF-8 kept", "n\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x9A\x97",
         "\"n\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x9A\x97\""},
        {"Windows-1252 byte as Latin-1", "n\xE3o", "\"n\xC3\xA3o\""},  // U+00E3 in UTF-8
        {"lone continuation byte", "\x80", "\"\xC2\x80\""},
        {"truncated sequence", "\xE2\x82", "\"\xC3\xA2\xC2\x82\""},
        {"overlong form", "\xC0\xAF", "\"\xC3\x80\xC2\xAF\""},
        {"surrogate", "\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\xC2\x80\""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\"\xC3\xB4\xC2\x90\xC2\x80\xC2\x80\""},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Quoted(c.input), c.expected);
        // Valid JSON that a strict parser reads back.
        EXPECT_TRUE(nlohmann::json::accept(Quoted(c.input))) << "row \"" << c.name << "\"";
    }
}

TEST(JsonLine, WritesShortestNumbersAndNamesNonFinite) {
    // The shortest form depends on the type: 0.45f widened to a double would print as 0.449999988
    // and more digits.
    EXPECT_EQ(simhost::JsonNumber(0.45f), "0.45");
    EXPECT_EQ(simhost::JsonNumber(1.0f), "1");
    EXPECT_EQ(simhost::JsonNumber(-0.1), "-0.1");
    EXPECT_EQ(simhost::JsonNumber(1e21), "1e+21");
    // JSON has no number for these values, so they are written as strings.
    EXPECT_EQ(simhost::JsonNumber(std::numeric_limits<float>::quiet_NaN()), "\"NaN\"");
    EXPECT_EQ(simhost::JsonNumber(std::numeric_limits<double>::infinity()), "\"Infinity\"");
    EXPECT_EQ(simhost::JsonNumber(-std::numeric_limits<float>::infinity()), "\"-Infinity\"");
}

TEST(JsonLine, BuildsAFlatObjectInFieldOrder) {
    simhost::JsonLine line;
    line.Str("kind", "draw").Int("n", -3).UInt("big", 18446744073709551615ull).Bool("ok", false).Null("none");
    // Raw puts its text in unquoted and unescaped, so the caller must hand it valid JSON.
    line.Floats("rect", {50.0f, 930.5f}).Raw("args", "{\"a\":\"1\"}").Num("d", 0.5).Float("f", 2.5f);
    EXPECT_EQ(line.Text(),
              "{\"kind\":\"draw\",\"n\":-3,\"big\":18446744073709551615,\"ok\":false,\"none\":null,"
              "\"rect\":[50,930.5],\"args\":{\"a\":\"1\"},\"d\":0.5,\"f\":2.5}");
    EXPECT_EQ(simhost::JsonLine().Text(), "{}");
    EXPECT_EQ(simhost::JsonLine().Str("k\"ey", "v").Text(), "{\"k\\\"ey\":\"v\"}");
}

}  // namespace
