// Ruskelt-Studio.html in headless Chromium, opened from file:// as a user
// opens it, driven through the DevTools protocol: the page's inputs (the
// folder input, keys, clicks) and window.RuskeltStudio.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "report/devtools_pipe.h"

namespace rtest {

// build/web/Ruskelt-Studio.html (the web preset's page).
std::filesystem::path StudioHtml();

// Why the page cannot be tested here, or nothing. `fail` is set when a
// missing page must fail the test rather than skip it: scripts/test.sh builds
// the page, then runs the page's tests with RUSKELT_REQUIRE_WEB set.
std::optional<std::string> StudioUnavailable(bool& fail);

class StudioPage {
public:
    // Starts chromium and opens the page from file://; `dir` is a scratch folder.
    StudioPage(const std::filesystem::path& chromium, const std::filesystem::path& dir, const std::string& logName);

    DevToolsBrowser& Browser() { return browser_; }
    nlohmann::json Eval(const std::string& expression, int timeoutSeconds = 60) {
        return browser_.Eval(expression, std::chrono::seconds(timeoutSeconds));
    }
    // Sets the files of an <input type=file> (a folder for the folder input).
    void SetInputFiles(const std::string& elementId, const std::vector<std::string>& paths);
    // Clicks an element at its centre with the mouse (a user gesture).
    void Click(const std::string& selector);
    // A key as the keyboard sends it: "w", "Escape", ...
    void KeyDown(const std::string& key);
    void KeyUp(const std::string& key);
    // Waits until `expression` is true (checked every 20 ms); false on a timeout.
    bool WaitFor(const std::string& expression, double seconds);

    // Console errors, uncaught exceptions, error log entries.
    std::vector<std::string> Errors() const;
    // Every request the page made other than its own file and data: URLs.
    std::vector<std::string> OutsideRequests() const;

private:
    DevToolsBrowser browser_;
    std::string url_;
};

}  // namespace rtest
