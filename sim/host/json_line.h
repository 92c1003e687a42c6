// A writer of flat JSON objects, one per line (JSON Lines), for the trace,
// over nlohmann-json (fields kept in the order they are added). Bytes that
// are not valid UTF-8 (the plugin's messages are 8-bit Windows-1252 text) are
// taken as Latin-1 code points, so every line stays valid UTF-8 JSON. Numbers are written in their shortest round-trip
// form (a float as its shortest float form; whole values without a fraction); NaN and the infinities, which JSON has no
// numbers for, as the strings "NaN", "Infinity" and "-Infinity".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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
    // A value already written as JSON (it must be valid JSON).
    JsonLine& Raw(std::string_view key, std::string_view json);
    // Another object as a nested value.
    JsonLine& Object(std::string_view key, const JsonLine& object);

    // The object, without a line end.
    std::string Text() const;

private:
    nlohmann::ordered_json& Key(std::string_view key);
    nlohmann::ordered_json object_ = nlohmann::ordered_json::object();
};

}  // namespace simhost
