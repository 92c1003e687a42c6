/*
 * Loads the built page into Chromium, acts on it through DevTools calls and reads back what
 * happened. The constructor returns only once the page's script object exists, so the other
 * methods can take a loaded page for granted. It does not look for the page's file itself, so
 * StudioUnavailable is to be asked first. Files, clicks and keys go in through the browser's own
 * input calls, and WaitFor polls for their effect. Errors and OutsideRequests go through the
 * events the browser has gathered.
 */
#include "web/studio_page.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace rtest {

fs::path StudioHtml() { return fs::path(RUSKELT_STUDIO_HTML); }

// A missing Chromium leaves `fail` false even when RUSKELT_REQUIRE_WEB is set; only a missing page
// can turn it true.
std::optional<std::string> StudioUnavailable(bool& fail) {
    fail = false;
    if (!FindChromium()) return "chromium is not installed (scripts/setup.sh installs it)";
    if (fs::is_regular_file(StudioHtml())) return std::nullopt;
    // Only the variable's presence counts, so an empty value also makes a missing page a failure.
    fail = std::getenv("RUSKELT_REQUIRE_WEB") != nullptr;
    if (fail) return StudioHtml().string() + " is missing: build the web preset (cmake --build --preset web)";
    return StudioHtml().string() + " is not built (cmake --preset web && cmake --build --preset web)";
}

StudioPage::StudioPage(const fs::path& chromium, const fs::path& dir, const std::string& logName)
    : browser_(chromium, dir / "profile", fs::path(RUSKELT_BINARY_DIR) / "test-artefacts" / logName) {
    url_ = "file://" + StudioHtml().string();
    browser_.OpenPage();
    // Enabled before navigating, because a domain reports events only once it is on; later, errors
    // and requests made during loading could be missed.
    for (const char* domain : {"Runtime.enable", "Log.enable", "Page.enable", "Network.enable", "DOM.enable"}) {
        browser_.Call(domain);
    }
    // A fixed window at scale 1 keeps the layout, and with it click positions and screenshots,
    // independent of the machine.
    browser_.Call("Emulation.setDeviceMetricsOverride",
                  {{"width", 1500}, {"height", 1000}, {"deviceScaleFactor", 1}, {"mobile", false}});
    browser_.Call("Page.navigate", {{"url", url_}});
    browser_.WaitEvent("Page.loadEventFired", std::chrono::seconds(60));
    // The load event also fires when the page's script has failed, so the object itself is
    // checked.
    if (!WaitFor("typeof window.RuskeltStudio === 'object'", 10))
        throw std::runtime_error("the page has no RuskeltStudio");
}

void StudioPage::SetInputFiles(const std::string& elementId, const std::vector<std::string>& paths) {
    // Evaluated for a handle to the element, not its value. A missing element gives null, which
    // has no objectId.
    const json r = browser_.Call("Runtime.evaluate", {{"expression", "document.getElementById('" + elementId + "')"}});
    if (!r["result"].contains("objectId")) throw std::runtime_error("no element #" + elementId);
    browser_.Call("DOM.setFileInputFiles", {{"files", paths}, {"objectId", r["result"]["objectId"]}});
}

void StudioPage::Click(const std::string& selector) {
    // Dumping the selector as JSON makes it a quoted script string, so quotes inside it survive.
    // Scrolling comes before measuring because mouse events take coordinates within the visible
    // window.
    const json box = Eval("(() => { const e = document.querySelector(" + json(selector).dump() +
                          "); e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
                          " return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()");
    for (const char* type : {"mousePressed", "mouseReleased"}) {
        browser_.Call("Input.dispatchMouseEvent",
                      {{"type", type}, {"x", box["x"]}, {"y", box["y"]}, {"button", "left"}, {"clickCount", 1}});
    }
}

namespace {
// For "w" this gives code "KeyW", key code 87 and, on keyDown only, the text "w". Longer names
// other than "Escape" carry just the type and key.
json KeyParams(const std::string& type, const std::string& key) {
    json p{{"type", type}, {"key", key}};
    if (key == "Escape") {
        p["code"] = "Escape";
        p["windowsVirtualKeyCode"] = 27;
    } else if (key.size() == 1) {
        p["code"] = std::string("Key") + static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        p["windowsVirtualKeyCode"] = std::toupper(static_cast<unsigned char>(key[0]));
        if (type == "keyDown") p["text"] = key;
    }
    return p;
}
}  // namespace

void StudioPage::KeyDown(const std::string& key) { browser_.Call("Input.dispatchKeyEvent", KeyParams("keyDown", key)); }
void StudioPage::KeyUp(const std::string& key) { browser_.Call("Input.dispatchKeyEvent", KeyParams("keyUp", key)); }

bool StudioPage::WaitFor(const std::string& expression, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Boolean() lets an expression yield an element or a number. The check precedes the
        // deadline test, so even zero seconds gets one try.
        if (Eval("Boolean(" + expression + ")") == true) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> StudioPage::Errors() const { return rtest::PageErrors(browser_.Events()); }

std::vector<std::string> StudioPage::OutsideRequests() const {
    std::vector<std::string> out;
    for (const json& e : browser_.Events()) {
        if (e.value("method", "") != "Network.requestWillBeSent") continue;
        // The page's own address must match exactly; rfind with position 0 tests for a prefix.
        // Repeated requests are listed each time.
        const std::string url = e["params"]["request"].value("url", "");
        // The page itself, and what it holds or makes in memory (the worklet's data: URL, a render's blob:).
        if (url == url_ || url.rfind("data:", 0) == 0 || url.rfind("blob:", 0) == 0) continue;
        out.push_back(url);
    }
    return out;
}

}  // namespace rtest
