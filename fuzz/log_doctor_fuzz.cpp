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

bool CleanUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return false;
    }
    // nlohmann's strict writer is the UTF-8 check.
    try {
        (void)nlohmann::json(std::string(text)).dump();
    } catch (const nlohmann::json::exception&) {
        return false;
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
