// Ruskelt-Studio.html in headless Chromium (the project's DevTools client):
//   ready:  from opening the page to driving with the demo pack (the live
//           session started and the engine heard), over fresh pages;
//   render: the demo drive rendered in the page beside `ruskelt-sim render`
//           of the same drive, pack and frame rate (x real time, and the
//           page's time over the native one);
//   live:   the CPU time of the page's real-time audio thread (the worklet:
//           the engine and the plugin) per second of driving at one vehicle;
//   memory: the renderer's proportional set size and the JS heap with the
//           demo pack loaded and driving.
// Run on two cores as bench/run.sh does: taskset -c 0,1 build/linux/bench/studio_bench
//   studio_bench [--page Ruskelt-Studio.html] [--runs N]
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/devtools_pipe.h"
#include "support/file_io.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Sleep(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// The processes whose command line names `needle` (our browser's profile folder).
std::vector<pid_t> ProcessesNaming(const std::string& needle) {
    std::vector<pid_t> out;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmd = rtest::ReadFile(e.path() / "cmdline");
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        if (cmd.find(needle) != std::string::npos) out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

// CPU seconds (user + system) of every thread whose name starts with `prefix`
// in the given processes.
double ThreadCpu(const std::vector<pid_t>& pids, const std::string& prefix) {
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double total = 0.0;
    for (pid_t pid : pids) {
        std::error_code ec;
        for (const fs::directory_entry& t :
             fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
            std::string comm = rtest::ReadFile(t.path() / "comm");
            if (comm.rfind(prefix, 0) != 0) continue;
            const std::string stat = rtest::ReadFile(t.path() / "stat");
            std::istringstream in(stat.substr(stat.rfind(')') + 2));
            std::string field;
            std::vector<std::string> f;
            while (in >> field) f.push_back(field);
            if (f.size() > 12) total += (std::stod(f[11]) + std::stod(f[12])) / tick;  // utime, stime
        }
    }
    return total;
}

// The renderer's (the page's process) memory in MB: its proportional set
// size, and its private part (pages no other process maps). The first counts
// a share of the pages of Chromium's own code, which moves with how many
// Chromium processes run on the machine; the second is the page's own.
struct RendererMemory {
    double pss = 0.0;
    double priv = 0.0;
};
RendererMemory RendererMb(const std::vector<pid_t>& pids) {
    RendererMemory best;
    for (pid_t pid : pids) {
        std::string cmd = rtest::ReadFile(fs::path("/proc") / std::to_string(pid) / "cmdline");
        if (cmd.find("--type=renderer") == std::string::npos) continue;
        std::istringstream in(rtest::ReadFile(fs::path("/proc") / std::to_string(pid) / "smaps_rollup"));
        std::string key, rest;
        RendererMemory m;
        double kb = 0.0;
        while (in >> key) {
            if (key == "Pss:" && in >> kb) m.pss = kb / 1024.0;
            else if ((key == "Private_Clean:" || key == "Private_Dirty:") && in >> kb) m.priv += kb / 1024.0;
            std::getline(in, rest);
        }
        if (m.pss > best.pss) best = m;
    }
    return best;
}

// The main thread's JS heap in use, in MB.
double JsHeapUsedMb(rtest::DevToolsBrowser& b) {
    const json metrics = b.Call("Performance.getMetrics");
    for (const json& m : metrics["metrics"]) {
        if (m["name"] == "JSHeapUsedSize") return m["value"].get<double>() / 1048576.0;
    }
    return 0.0;
}

struct Browser {
    Browser(const fs::path& chromium, const fs::path& dir, const std::string& url)
        : profile(dir / "profile"), b(chromium, profile, dir / "chromium.log") {
        b.OpenPage();
        b.Call("Runtime.enable");
        b.Call("Page.enable");
        b.Call("Performance.enable");
        b.Call("Page.navigate", {{"url", url}});
        b.WaitEvent("Page.loadEventFired", std::chrono::seconds(60));
    }
    json Eval(const std::string& e, int s = 120) { return b.Eval(e, std::chrono::seconds(s)); }
    fs::path profile;
    rtest::DevToolsBrowser b;
};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it is measured
    fs::path page = fs::path(RUSKELT_SOURCE_DIR) / "build" / "web" / "Ruskelt-Studio.html";
    int runs = 5;
    int driveSeconds = 10;  // --drive 600: ten minutes of driving, for dropouts
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--page") page = argv[i + 1];
        else if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--drive") driveSeconds = std::max(1, std::atoi(argv[i + 1]));
    }
    const auto chromium = rtest::FindChromium();
    if (!chromium) {
        std::cerr << "studio_bench: chromium not found\n";
        return 1;
    }
    if (!fs::is_regular_file(page)) {
        std::cerr << "studio_bench: " << page << " missing (cmake --build --preset web)\n";
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("ruskelt-studio-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string url = "file://" + fs::absolute(page).string();
    const std::string sim = rtest::ShellQuote(RUSKELT_SIM_EXE);
    const fs::path drive = fs::path(RUSKELT_SOURCE_DIR) / "examples" / "drives" / "demo.toml";
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ::sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("page %s (%.2f MB), cores %d\n", page.c_str(), static_cast<double>(fs::file_size(page)) / 1e6,
                CPU_COUNT(&cpus));

    // Ready to drive: navigation start to the live session running with the
    // engine heard (performance.now() counts from the navigation's start).
    std::vector<double> loaded, ready, heard;
    for (int r = 0; r < runs; ++r) {
        fs::remove_all(dir / "profile");
        Browser br(*chromium, dir, url);
        const json t = br.Eval(R"((async () => {
            const loaded = performance.now();
            RuskeltStudio.ignoreFocusLoss();
            await RuskeltStudio.start();
            const started = performance.now();
            for (;;) {
              const l = await RuskeltStudio.levels();
              const loud = l.find((x) => x[1] > -60);
              if (loud) {
                // The block's audio time on the page's clock: the main thread may be busy (the check) meanwhile.
                const now = performance.now(), audioNow = RuskeltStudio.telemetry().audioTime;
                return {loaded, ready: started, heard: now - (audioNow - loud[0]) * 1000};
              }
              await new Promise((ok) => setTimeout(ok, 5));
            } })())");
        loaded.push_back(t["loaded"].get<double>());
        ready.push_back(t["ready"].get<double>());
        heard.push_back(t["heard"].get<double>());
    }
    std::printf("page_loaded_ms median=%.0f\n", Median(loaded));
    std::printf("ready_to_drive_ms median=%.0f max=%.0f (heard: median=%.0f max=%.0f; limit 1000)\n", Median(ready),
                *std::max_element(ready.begin(), ready.end()), Median(heard),
                *std::max_element(heard.begin(), heard.end()));

    // The render, the page beside the native command, same drive, pack, fps.
    const fs::path pack = dir / "demo";
    if (rtest::Shell(sim + " make-demo-pack " + rtest::ShellQuote(pack.string()) + " > /dev/null") != 0) return 1;
    // Side by side: each round one native render, then one in the page, so
    // that both see the same load on the machine.
    {
        fs::remove_all(dir / "profile");
        Browser br(*chromium, dir, url);
        br.Eval("RuskeltStudio.loadDemoPack()");
        std::vector<double> native, inPage;
        for (int r = 0; r < runs + 1; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            if (rtest::Shell(sim + " render " + rtest::ShellQuote(drive.string()) + " --pack " +
                             rtest::ShellQuote(pack.string()) + " --fps 30 --out " +
                             rtest::ShellQuote((dir / "native.wav").string()) + " > /dev/null") != 0) {
                return 1;
            }
            const double n = Seconds(std::chrono::steady_clock::now() - t0);
            const double p = br.Eval(
                                   "(async () => { const t0 = performance.now();"
                                   " await RuskeltStudio.render(RuskeltStudioData.drives['demo.toml'], {fps: 30});"
                                   " return (performance.now() - t0) / 1000; })()",
                                   600)
                                 .get<double>();
            if (r == 0) continue;  // the first round warms both up
            native.push_back(n);
            inPage.push_back(p);
        }
        const double driveSeconds = 29.0;
        std::printf(
            "render_demo_drive page_s=%.3f native_s=%.3f page_x_realtime=%.0f native_x_realtime=%.0f "
            "page_over_native=%.2f (limits: x_realtime >= 100, page_over_native <= 3)\n",
            Median(inPage), Median(native), driveSeconds / Median(inPage), driveSeconds / Median(native),
            Median(inPage) / Median(native));
    }

    // Live: the real-time audio thread's CPU over 10 s of driving, and memory.
    {
        fs::remove_all(dir / "profile");
        Browser br(*chromium, dir, url);
        br.Eval(
            "(async () => { RuskeltStudio.ignoreFocusLoss(); await RuskeltStudio.start(); RuskeltStudio.throttle(0.7); })()");
        Sleep(2.0);
        const std::vector<pid_t> pids = ProcessesNaming(br.profile.string());
        const double cpu0 = ThreadCpu(pids, "Realtime AudioW");
        const json w0 = br.Eval("RuskeltStudio.telemetry()");
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < driveSeconds; ++i) {
            Sleep(1.0);
            // Up and down through the gears: full throttle, lift, brake.
            br.Eval(i % 20 < 8    ? "RuskeltStudio.brake(0), RuskeltStudio.throttle(1)"
                    : i % 20 < 12 ? "RuskeltStudio.throttle(0.3)"
                    : i % 20 < 15 ? "RuskeltStudio.throttle(0), RuskeltStudio.brake(0.6)"
                                  : "RuskeltStudio.brake(0), RuskeltStudio.throttle(0.7)");
            // The growth over a long drive, to tell what keeps memory from what is garbage.
            if (driveSeconds >= 60 && (i + 1) % 30 == 0) {
                const json t = br.Eval("RuskeltStudio.telemetry()");
                const RendererMemory m = RendererMb(pids);
                std::printf(
                    "memory_while_driving s=%d renderer_pss_mb=%.0f private_mb=%.0f js_heap_used_mb=%.1f "
                    "engine_mb=%.0f late_blocks=%d\n",
                    i + 1, m.pss, m.priv, JsHeapUsedMb(br.b), t.value("engineMemory", 0.0) / 1048576.0,
                    t["lateBlocks"].get<int>() - w0["lateBlocks"].get<int>());
                std::fflush(stdout);
            }
        }
        const double wall = Seconds(std::chrono::steady_clock::now() - t0);
        const double cpu = ThreadCpu(pids, "Realtime AudioW") - cpu0;
        const json w1 = br.Eval("RuskeltStudio.telemetry()");
        const double inProcess = (w1["work"]["ms"].get<double>() - w0["work"]["ms"].get<double>()) /
                                 (w1["work"]["audioMs"].get<double>() - w0["work"]["audioMs"].get<double>());
        std::printf(
            "live_one_vehicle drive_s=%.0f audio_thread_cpu=%.1f%% of one core (limit 5%%), in live.process %.1f%%, "
            "late blocks while driving %d\n",
            wall, 100.0 * cpu / wall, 100.0 * inProcess, w1["lateBlocks"].get<int>() - w0["lateBlocks"].get<int>());
        // What the page holds, and the same once the main thread's garbage is
        // collected (V8 collects lazily while memory is plentiful).
        const RendererMemory before = RendererMb(pids);
        br.b.Call("HeapProfiler.collectGarbage");
        Sleep(0.5);
        const json metrics = br.b.Call("Performance.getMetrics");
        double heap = 0.0;
        for (const json& m : metrics["metrics"]) {
            if (m["name"] == "JSHeapTotalSize") heap = m["value"].get<double>() / 1e6;
        }
        const RendererMemory after = RendererMb(pids);
        std::printf(
            "memory renderer_pss_mb=%.0f private_mb=%.0f (before collecting garbage: %.0f, %.0f) js_heap_mb=%.0f "
            "(limit 200 MB)\n",
            after.pss, after.priv, before.pss, before.priv, heap);
    }
    fs::remove_all(dir);
    return 0;
}
