/*
 * Runs a browser as a child process and trades NUL-terminated JSON messages with it over two
 * pipes. Call writes a numbered command, then takes messages from Read until the reply with that
 * number arrives; events that turn up meanwhile go into events_, where WaitEvent looks first and
 * which PageErrors can filter afterwards. Read is where bytes leave the pipe, and pending_ carries
 * whatever follows the message it returns. OpenPage has to run before commands meant for a page,
 * because it stores the session id that Call attaches to them.
 */
#include "report/devtools_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;
using nlohmann::json;

namespace rtest {

std::optional<fs::path> FindChromium() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        // The last entry has no colon after it, so npos is clamped to the size. For "/a:/b" the
        // entries are [0,2) and [3,5), then from becomes 6 and the loop ends. An empty entry
        // yields a bare name, looked up in the current directory.
        const std::size_t to = std::min(dirs.find(':', from), dirs.size());
        for (const char* name : {"chromium", "chromium-browser"}) {
            const fs::path candidate = fs::path(dirs.substr(from, to - from)) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        from = to + 1;
    }
    return std::nullopt;
}

DevToolsBrowser::DevToolsBrowser(const fs::path& chromium, const fs::path& profileDir, const fs::path& logFile) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args{chromium.string(),
                                  "--headless",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--disable-extensions",
                                  "--autoplay-policy=no-user-gesture-required",
                                  "--remote-debugging-pipe",
                                  "--user-data-dir=" + profileDir.string()};
    if (::geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses to run as root
    args.push_back("about:blank");

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // fd 3 must end up the read end of `in` and fd 4 the write end of
        // `out`; move them clear of 3 and 4 first.
        const int r = ::fcntl(in[0], F_DUPFD, 10);
        const int w = ::fcntl(out[1], F_DUPFD, 10);
        ::dup2(r, 3);
        ::dup2(w, 4);
        // If the log cannot be opened, the child keeps the output streams it inherited.
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        // Drops the child's copies of all the pipe ends. If it kept the write end of its own
        // command pipe, it would never see end of file when the parent closes.
        for (int fd = 5; fd < 1024; ++fd) ::close(fd);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        // execv needs the closing null and returns only on failure. The child then exits with 127,
        // which the parent notices as a closed pipe when it next talks to the browser.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent has closed the child's ends, so a browser that exits gives end of file here. With
    // SIGPIPE ignored, writing to a dead browser fails with an error that Call throws, instead of
    // killing the test process.
    toBrowser_ = in[1];
    fromBrowser_ = out[0];
    ::signal(SIGPIPE, SIG_IGN);
}

DevToolsBrowser::~DevToolsBrowser() {
    if (pid_ > 0) {
        // An exception must not leave a destructor, and a browser that has already died makes this
        // call throw.
        try {
            Call("Browser.close", json::object(), true, std::chrono::seconds(5));
        } catch (const std::exception&) {
        }
        // Up to 50 checks 100 ms apart, about five seconds, for the browser to exit by itself.
        // After that it is killed and reaped with a blocking wait.
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            ::usleep(100000);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    if (toBrowser_ >= 0) ::close(toBrowser_);
    if (fromBrowser_ >= 0) ::close(fromBrowser_);
}

std::optional<json> DevToolsBrowser::Read(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // A message already buffered is returned even when the deadline has passed; the time is
        // checked only before waiting for more bytes.
        const std::size_t end = pending_.find('\0');
        if (end != std::string::npos) {
            json message = json::parse(pending_.substr(0, end));
            pending_.erase(0, end + 1);
            return message;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fromBrowser_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // A signal cut the wait short; the next round works out the remaining time afresh.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buf[65536];
        const ssize_t n = ::read(fromBrowser_, buf, sizeof buf);
        if (n <= 0) throw std::runtime_error("the browser closed its pipe");
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

json DevToolsBrowser::Call(const std::string& method, const json& params, bool toBrowser,
                           std::chrono::milliseconds timeout) {
    const int id = nextId_++;
    json message{{"id", id}, {"method", method}, {"params", params}};
    // Without the session id a command addresses the browser itself, as Target.createTarget needs.
    if (!toBrowser && !sessionId_.empty()) message["sessionId"] = sessionId_;
    const std::string text = message.dump() + '\0';
    // A pipe may accept only part of a long message, so the rest is sent from where the last write
    // stopped.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(toBrowser_, text.data() + done, text.size() - done);
        if (n <= 0) throw std::runtime_error("cannot write to the browser");
        done += static_cast<std::size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::optional<json> reply = Read(deadline);
        if (!reply) throw std::runtime_error("no reply to " + method);
        // A reply with another id, such as one to a call that timed out earlier, is dropped.
        if (reply->contains("id") && (*reply)["id"] == id) {
            if (reply->contains("error")) throw std::runtime_error(method + ": " + (*reply)["error"].dump());
            return (*reply)["result"];
        }
        if (reply->contains("method")) events_.push_back(*reply);
    }
}

json DevToolsBrowser::WaitEvent(const std::string& method, std::chrono::milliseconds timeout) {
    // Matches stay in events_, so waiting twice for the same method returns the first one again at
    // once.
    for (const json& e : events_) {
        if (e["method"] == method) return e;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::optional<json> message = Read(deadline);
        if (!message) throw std::runtime_error("no event " + method);
        if (!message->contains("method")) continue;
        events_.push_back(*message);
        if ((*message)["method"] == method) return *message;
    }
}

void DevToolsBrowser::OpenPage() {
    const json target = Call("Target.createTarget", {{"url", "about:blank"}}, true);
    const json attached = Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, true);
    sessionId_ = attached["sessionId"];
}

json DevToolsBrowser::Eval(const std::string& expression, std::chrono::milliseconds timeout) {
    const json r = Call("Runtime.evaluate",
                        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, false, timeout);
    if (r.contains("exceptionDetails")) throw std::runtime_error("page script failed: " + r["exceptionDetails"].dump());
    // An expression that yields undefined has no "value" member and comes back as JSON null.
    return r["result"].value("value", json());
}

std::vector<std::string> PageErrors(const std::vector<json>& events) {
    std::vector<std::string> errors;
    for (const json& e : events) {
        const std::string method = e.value("method", "");
        // The conditional makes a temporary, which this reference keeps alive for the whole
        // iteration.
        const json& p = e.contains("params") ? e["params"] : json::object();
        if (method == "Runtime.exceptionThrown") {
            errors.push_back("exception: " + p["exceptionDetails"].dump());
        } else if (method == "Runtime.consoleAPICalled" && (p["type"] == "error" || p["type"] == "assert")) {
            errors.push_back("console." + p["type"].get<std::string>() + ": " + p["args"].dump());
        } else if (method == "Log.entryAdded" && p["entry"]["level"] == "error") {
            errors.push_back("log: " + p["entry"].dump());
        }
    }
    return errors;
}

}  // namespace rtest
