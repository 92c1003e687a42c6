#include "host/json_line.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace simhost {
namespace {

using Json = nlohmann::ordered_json;

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    std::size_t length = 0;
    uint32_t code = 0;
    // C0 and C1 could start only overlong forms, F5 and above would pass U+10FFFF, and 80 to BF
    // are continuation bytes, so they all fall through to 0. The mask keeps the lead byte's share
    // of the code point.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        code = b0 & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; testing this first keeps the loop
    // below inside the text.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0u) != 0x80u) return 0;
        code = (code << 6) | (b & 0x3Fu);
    }
    // E0 80 80 has the right shape but decodes to 0, an overlong form. Two-byte forms need no such
    // test, since C2 already starts at 0x80.
    if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
    if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
    return length;
}

// The text as valid UTF-8: each byte that does not start a valid sequence
// becomes the Latin-1 code point of that byte.
std::string ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            // Byte 0xE9 becomes C3 A9, the UTF-8 form of U+00E9. Only this one byte is consumed,
            // so decoding starts afresh at the next.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::strict); }

// Whole values below 2^53 are integers exactly: written without a fraction.
bool WholeNumber(double v) { return std::isfinite(v) && std::fabs(v) < 9007199254740992.0 && std::trunc(v) == v; }

Json NumberValue(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // The cast is exact in this range: 3.0 is written 3, and negative zero becomes 0.
    if (WholeNumber(v)) return static_cast<int64_t>(v);
    return v;
}

Json NumberValue(float v) {
    if (!std::isfinite(v) || WholeNumber(v)) return NumberValue(static_cast<double>(v));
    // The double nearest the float's shortest decimal form, whose own shortest
    // form is those same digits (0.45f is written 0.45, not 0.449999988).
    char buffer[64];
#if defined(__cpp_lib_to_chars)
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, v);
    *result.ptr = '\0';
#else
    // A C++ library without float to_chars (the browser build's): the
    // fewest significant digits that read back as the same float.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(v));
        if (std::strtof(buffer, nullptr) == v) break;
    }
#endif
    return std::strtod(buffer, nullptr);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) { out += Dump(Json(ToUtf8(text))); }

std::string JsonNumber(double value) { return Dump(NumberValue(value)); }
std::string JsonNumber(float value) { return Dump(NumberValue(value)); }

Json& JsonLine::Key(std::string_view key) { return object_[ToUtf8(key)]; }

JsonLine& JsonLine::Str(std::string_view key, std::string_view value) {
    Key(key) = ToUtf8(value);
    return *this;
}

JsonLine& JsonLine::Int(std::string_view key, int64_t value) {
    Key(key) = value;
    return *this;
}

JsonLine& JsonLine::UInt(std::string_view key, uint64_t value) {
    Key(key) = value;
    return *this;
}

JsonLine& JsonLine::Num(std::string_view key, double value) {
    Key(key) = NumberValue(value);
    return *this;
}

JsonLine& JsonLine::Float(std::string_view key, float value) {
    Key(key) = NumberValue(value);
    return *this;
}

JsonLine& JsonLine::Bool(std::string_view key, bool value) {
    Key(key) = value;
    return *this;
}

JsonLine& JsonLine::Null(std::string_view key) {
    Key(key) = nullptr;
    return *this;
}

JsonLine& JsonLine::Floats(std::string_view key, std::initializer_list<float> values) {
    Json array = Json::array();
    for (float v : values) array.push_back(NumberValue(v));
    Key(key) = std::move(array);
    return *this;
}

JsonLine& JsonLine::Raw(std::string_view key, std::string_view json) {
    // The text is parsed and stored as a value, so it is written again in this line's compact
    // form; invalid JSON throws here.
    Key(key) = Json::parse(json);
    return *this;
}

JsonLine& JsonLine::Object(std::string_view key, const JsonLine& object) {
    Key(key) = object.object_;
    return *this;
}

std::string JsonLine::Text() const { return Dump(object_); }

}  // namespace simhost
