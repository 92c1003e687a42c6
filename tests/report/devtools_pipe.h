// Headless Chromium driven over its DevTools protocol on a pipe
// (--remote-debugging-pipe: the browser reads commands from fd 3 and writes
// replies and events to fd 4, each message JSON ended by a NUL byte). A pipe
// needs no network port and no WebSocket client, only nlohmann-json.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace rtest {

// The chromium executable on PATH, if any.
std::optional<std::filesystem::path> FindChromium();

// Uncaught exceptions, console errors and assertions, and error log entries
// among a page's events, one line each.
std::vector<std::string> PageErrors(const std::vector<nlohmann::json>& events);

class DevToolsBrowser {
public:
    // Starts headless chromium with a fresh profile under `profileDir`; its
    // stderr goes to `logFile`. Throws std::runtime_error when it cannot start.
    DevToolsBrowser(const std::filesystem::path& chromium, const std::filesystem::path& profileDir,
                    const std::filesystem::path& logFile);
    ~DevToolsBrowser();
    DevToolsBrowser(const DevToolsBrowser&) = delete;
    DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

    // Opens a blank page and attaches to it; later page commands go to it.
    void OpenPage();
    // Sends a command (to the page once opened, unless `toBrowser`) and waits
    // for its reply; throws on an error reply or a timeout. Events that
    // arrive meanwhile are kept.
    nlohmann::json Call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                        bool toBrowser = false, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits for an event of the page by method name.
    nlohmann::json WaitEvent(const std::string& method, std::chrono::milliseconds timeout);
    // Evaluates an expression in the page (promises awaited), returning its value.
    nlohmann::json Eval(const std::string& expression, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Every event received so far.
    const std::vector<nlohmann::json>& Events() const { return events_; }

private:
    std::optional<nlohmann::json> Read(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int nextId_ = 1;
    std::string pending_;
    std::string sessionId_;
    std::vector<nlohmann::json> events_;
};

}  // namespace rtest
