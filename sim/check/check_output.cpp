/*
 * Renders a finished check report in two forms, aligned text for a terminal and indented JSON for
 * programs. Nothing here measures or judges a pack; the functions read the report and build
 * strings, keeping no state between calls. The text path runs names, messages and the logo
 * description through the escaping in VisibleText, whereas the JSON path stores the strings raw
 * and leaves quoting to the JSON writer. Both take their severity totals from the same list of
 * findings, so the two forms agree.
 */
#include "check/check_output.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "check/pitch_range.h"

namespace simcheck {
namespace {

// The format must consume exactly one double. snprintf cuts the result at 63 characters, so a huge
// value is shortened, not overrun.
std::string Format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// Silence is minus infinity on a decibel scale, so that case is spelled out here instead of
// relying on printf, whose spelling of infinity can differ between platforms.
std::string Level(double v, const char* unit) {
    if (!std::isfinite(v)) return std::string("-inf ") + unit;
    return Format("%.1f", v) + " " + unit;
}

std::string Plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

nlohmann::ordered_json Number(double v) {
    if (!std::isfinite(v)) return nullptr;
    return std::round(v * 100.0) / 100.0;
}

// The message as lines of at most `width` characters after `indent`, broken
// at spaces (a word longer than the line stands alone).
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width) {
    // Widths count bytes, so a line holding multi-byte UTF-8 text breaks a little earlier than its
    // visible length would require.
    std::string out, line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 is the space that would join the word to the line. An empty line is never flushed,
        // so an overlong word causes no blank line before it.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // After the last word this lands one past the end of the text, which ends the loop.
        at = end + 1;
    }
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    return out;
}

}  // namespace

// The result is for display and can't be turned back: a backslash already in the text is kept as
// it is, so a typed "\x1B" looks the same as an escaped control byte.
std::string VisibleText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto hex = [&](unsigned value, int digits, const char* prefix) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s%0*X", prefix, digits, value);
        out += buf;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            hex(c, 2, "\\x");
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence is kept, but for the C1 controls (U+0080 to
        // U+009F, which terminals obey too); any other byte above 0x7F is shown.
        const int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        // The length test comes first so that the loop below can't index past the end; a sequence
        // cut off by the end of the text is escaped byte by byte.
        bool whole = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        uint32_t code = length == 2 ? c & 0x1Fu : length == 3 ? c & 0x0Fu : c & 0x07u;
        for (int k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Two-byte forms need no over-long test, as the leads C0 and C1 were given length 0 above.
        // E0 80 AF decodes to 0x2F, below 0x800, and is refused.
        if (whole && ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
                      (code >= 0xD800 && code <= 0xDFFF))) {
            whole = false;  // over-long or not a character
        }
        if (!whole) {
            // Only one byte is consumed, so the next is judged afresh: E2 followed by 1B shows
            // both, and the escape byte can't hide behind a broken lead.
            hex(c, 2, "\\x");
            ++i;
            continue;
        }
        if (code >= 0x80 && code <= 0x9F) {
            hex(code, 4, "\\u");
        } else {
            out.append(text, i, static_cast<std::size_t>(length));
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

std::string FormatReport(const PackReport& report, const std::string& packShown) {
    // Names come from the pack (a download's folder can be named with
    // terminal escapes): every string is shown with its control bytes escaped.
    std::string out = "ruskelt-sim check: " + VisibleText(packShown);
    if (!report.models.empty()) {
        out += " (model" + std::string(report.models.size() == 1 ? " " : "s ");
        for (std::size_t i = 0; i < report.models.size(); ++i)
            out += (i ? ", " : "") + std::to_string(report.models[i]);
        out += ")";
    }
    out += "\n";
    if (!report.sounds.empty()) {
        std::size_t width = 0;
        // Measured on the escaped name, since that is what gets printed: one control byte takes
        // four columns.
        for (const SoundFacts& s : report.sounds) width = std::max(width, VisibleText(s.file).size());
        out += "\nSounds\n";
        for (const SoundFacts& s : report.sounds) {
            const std::string file = VisibleText(s.file);
            char line[2048];
            // The temporary strings behind these c_str() calls live until the end of the
            // statement, so the pointers hold for the whole call.
            std::snprintf(line, sizeof line, "  %-*s  %-8s  %s %6d Hz %2d-bit%s  %7.3f s  peak %s  true peak %s  %s",
                          static_cast<int>(width), file.c_str(), s.loop ? "loop" : "one-shot",
                          s.channels == 1   ? "mono  "
                          : s.channels == 2 ? "stereo"
                                            : (std::to_string(s.channels) + " ch  ").c_str(),
                          s.sampleRate, s.bits, s.floatSamples ? " float" : "", s.seconds,
                          Level(s.peakDbfs, "dBFS").c_str(), Level(s.truePeakDbtp, "dBTP").c_str(),
                          Level(s.loudnessLufs, "LUFS").c_str());
            out += line;
            if (s.loop) out += "  range " + Format("%.1f", s.loudnessRangeLu) + " LU";
            // Zero means no pitch to show; the JSON writes null for it.
            if (s.fundamentalHz > 0.0) {
                out += "  pitch " + Format("%.1f", s.fundamentalHz) + " Hz";
                // Where the plugin will play it (check/pitch_range.h).
                if (s.role == "engine") {
                    out += " (plays " + Format("%.0f", s.fundamentalHz * kEngineLoopLowest) + "-" +
                           Format("%.0f", s.fundamentalHz * kEngineLoopHighest) + " Hz, " +
                           Format("%.0f", s.fundamentalHz * kGearDipLowest) + " Hz in a gear change's dip)";
                } else if (s.role == "idle") {
                    out += " (plays " + Format("%.0f", s.fundamentalHz * kIdleLoopLowest) + "-" +
                           Format("%.0f", s.fundamentalHz * kIdleLoopHighest) + " Hz standing)";
                }
            }
            out += "\n";
        }
    }
    if (report.logo) out += "\nLogo\n  fmod.txd  " + VisibleText(DescribeLogo(*report.logo)) + "\n";
    const int errors = CountSeverity(report.findings, "error");
    const int warnings = CountSeverity(report.findings, "warning");
    const int infos = CountSeverity(report.findings, "info");
    if (!report.findings.empty()) {
        out += "\nFindings\n";
        for (const Finding& f : report.findings) {
            char head[256];
            // Two spaces, seven columns of severity and two more spaces make 11, the indent given
            // to Wrapped, so messages line up under the code and end by column 100.
            std::snprintf(head, sizeof head, "  %-7s  %s  ", f.severity.c_str(), f.code.c_str());
            out += head + VisibleText(f.file) + "\n";
            out += Wrapped(VisibleText(f.message), 11, 89);
        }
    }
    out += "\n";
    if (report.findings.empty()) {
        out += "No problems found.\n";
    } else {
        out += Plural(errors, "error", "errors") + ", " + Plural(warnings, "warning", "warnings") + ", " +
               Plural(infos, "note", "notes") + ".\n";
    }
    return out;
}

// The texture name goes in raw, so a caller printing to a terminal must escape the result, as
// FormatReport does.
std::string DescribeLogo(const LogoFacts& logo) {
    std::string out = "the texture \"" + logo.name + "\", " + std::to_string(logo.width) + " x " +
                      std::to_string(logo.height) + " pixels";
    if (logo.textures > 1) out += ", the first of " + std::to_string(logo.textures) + " (the game shows the first)";
    out += ": shown on menu page 3";
    if (logo.width != 128 || logo.height != 64) out += ", scaled to 128 x 64";
    if (logo.name != "fmod") out += " (the game takes the first texture whatever its name; make-txd names it \"fmod\")";
    return out;
}

nlohmann::ordered_json FindingsJson(const std::vector<Finding>& findings) {
    auto out = nlohmann::ordered_json::array();
    for (const Finding& f : findings) {
        out.push_back({{"severity", f.severity}, {"code", f.code}, {"file", f.file}, {"message", f.message}});
    }
    return out;
}

// Object keys keep the order in which they are inserted here, so moving an assignment changes the
// output.
std::string FormatJson(const PackReport& report, const std::string& packShown) {
    nlohmann::ordered_json j;
    j["pack"] = packShown;
    j["models"] = report.models;
    j["findings"] = FindingsJson(report.findings);
    auto sounds = nlohmann::ordered_json::array();
    for (const SoundFacts& s : report.sounds) {
        nlohmann::ordered_json o;
        o["file"] = s.file;
        o["role"] = s.role;
        o["loop"] = s.loop;
        o["channels"] = s.channels;
        o["sampleRate"] = s.sampleRate;
        o["bits"] = s.bits;
        o["float"] = s.floatSamples;
        // Durations keep four decimals, finer than Number's two: 1.23456 becomes 1.2346.
        o["seconds"] = std::round(s.seconds * 1e4) / 1e4;
        o["peakDbfs"] = Number(s.peakDbfs);
        o["truePeakDbtp"] = Number(s.truePeakDbtp);
        o["loudnessLufs"] = Number(s.loudnessLufs);
        o["loudnessRangeLu"] = Number(s.loudnessRangeLu);
        o["fundamentalHz"] = s.fundamentalHz > 0.0 ? Number(s.fundamentalHz) : nullptr;
        sounds.push_back(std::move(o));
    }
    j["sounds"] = std::move(sounds);
    if (report.logo) {
        j["logo"] = {{"file", "fmod.txd"},
                     {"texture", report.logo->name},
                     {"width", report.logo->width},
                     {"height", report.logo->height},
                     {"textures", report.logo->textures}};
    } else {
        // The key is written even without a logo, so readers can rely on finding it.
        j["logo"] = nullptr;
    }
    j["errors"] = CountSeverity(report.findings, "error");
    j["warnings"] = CountSeverity(report.findings, "warning");
    j["infos"] = CountSeverity(report.findings, "info");
    // Paths and messages are ours or the pack's file names: replace bytes that
    // are not UTF-8 rather than fail on them.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace simcheck
