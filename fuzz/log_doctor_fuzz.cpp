// Feeds arbitrary bytes to the log doctor, as a player's log could hold them
// (any editor, any folder name), in two pieces split where the input's first
// byte says. The sanitizers catch bad reads and undefined behaviour; the
// checks below catch what would reach a player wrongly: a JSON writer's
// error, text that is no UTF-8, a control byte that would reach a terminal or
// a page, and findings that depend on how the file arrived.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "logdoc/log_doctor.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "log_doctor_fuzz: invariant broken: %s\n", what);
        std::abort();
    }
}

// Well-formed UTF-8 (no overlong form, no surrogate) without a control byte
// but the line end and tab.
bool CleanUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return false;
            ++at;
            continue;
        }
        const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || at + n > text.size()) return false;
        uint32_t u = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (std::size_t i = 1; i < n; ++i) {
            const unsigned char b = static_cast<unsigned char>(text[at + i]);
            if ((b & 0xC0) != 0x80) return false;
            u = (u << 6) | (b & 0x3F);
        }
        if ((n == 3 && u < 0x800) || (n == 4 && (u < 0x10000 || u > 0x10FFFF)) || (u >= 0xD800 && u <= 0xDFFF))
            return false;
        at += n;
    }
    return true;
}

std::string Findings(std::string_view bytes, std::size_t split, std::string* text, std::string* html) {
    logdoc::LogDoctor doctor("fuzz.txt");
    doctor.Feed(bytes.substr(0, split));
    doctor.Feed(bytes.substr(split));
    const logdoc::Report r = doctor.Finish();
    if (text != nullptr) *text = logdoc::FormatText(r);
    if (html != nullptr) *html = logdoc::FormatHtml(r);
    return logdoc::FormatJson(r);  // throws on a JSON writer's error: the fuzzer reports it
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    std::string text, html;
    const std::string json = Findings(bytes, split, &text, &html);
    Check(!nlohmann::json::parse(json).is_discarded(), "the JSON parses back");
    Check(CleanUtf8(text), "the text is UTF-8 without control bytes");
    Check(CleanUtf8(html), "the page is UTF-8 without control bytes");
    Check(Findings(bytes, bytes.size(), nullptr, nullptr) == json, "the same findings whatever the pieces");
    return 0;
}
