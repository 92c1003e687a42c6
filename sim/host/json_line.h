// A writer of flat JSON objects, one per line (JSON Lines), for the trace.
// Strings are escaped per RFC 8259; bytes that are not valid UTF-8 (the
// plugin's messages are 8-bit Windows-1252 text) are written as \u00XX, the
// byte taken as a Latin-1 code point, so every line stays valid JSON.
// Numbers are written in their shortest round-trip form; NaN and the
// infinities, which JSON has no numbers for, as the strings "NaN",
// "Infinity" and "-Infinity".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace simhost {

// Appends text as a JSON string literal (with its quotes).
void AppendJsonString(std::string& out, std::string_view text);
// A number as the trace writes it.
std::string JsonNumber(double value);
std::string JsonNumber(float value);

class JsonLine {
public:
    JsonLine& Str(std::string_view key, std::string_view value);
    JsonLine& Int(std::string_view key, int64_t value);
    JsonLine& UInt(std::string_view key, uint64_t value);
    JsonLine& Num(std::string_view key, double value);
    JsonLine& Float(std::string_view key, float value);
    JsonLine& Bool(std::string_view key, bool value);
    JsonLine& Null(std::string_view key);
    JsonLine& Floats(std::string_view key, std::initializer_list<float> values);
    // A value already written as JSON.
    JsonLine& Raw(std::string_view key, std::string_view json);

    // The object, without a line end.
    std::string Text() const { return body_ + "}"; }

private:
    void Key(std::string_view key);
    std::string body_ = "{";
};

}  // namespace simhost
