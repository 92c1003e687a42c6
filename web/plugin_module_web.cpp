// The plugin module in the browser. The plugin is linked into the same
// WebAssembly module as the host, and one instance of that module is one run
// of the plugin: instantiating it runs the plugin's static construction (as
// dlopen does natively), and unloading runs the plugin's static destruction,
// in reverse order, as dlclose does.
//
// The plugin's sources are compiled with -fno-use-cxa-atexit, so each of its
// static objects registers its destruction with atexit(); everything else
// (the host, the C++ library) registers with __cxa_atexit(). This file
// defines both: the first list is what Unload runs; the second is never run,
// since an instance is dropped, never exited.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <system_error>
#include <utility>

#include "host/events.h"
#include "host/plugin_module.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPluginExits = 1024;
constinit std::array<void (*)(), kMaxPluginExits> pluginExits{};
constinit std::size_t pluginExitCount = 0;
constinit bool pluginUnloaded = false;

}  // namespace

extern "C" int atexit(void (*function)()) {
    if (pluginExitCount == kMaxPluginExits) return -1;
    pluginExits[pluginExitCount++] = function;
    return 0;
}

extern "C" int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

namespace simhost {

PluginModule::PluginModule(void* handle, fs::path installed) : handle_(handle), installed_(std::move(installed)) {}

std::unique_ptr<PluginModule> PluginModule::Load(const fs::path& modulePath, const fs::path& gameDir) {
    // The plugin was built when this instance started, in the game folder
    // the page had laid out; a second run needs a fresh instance.
    if (pluginUnloaded) throw PluginModuleError("the plugin has already run in this instance");
    std::error_code ec;
    const fs::path dir = fs::absolute(gameDir, ec);
    if (ec || ::chdir(dir.c_str()) != 0) {
        throw PluginModuleError("cannot enter the game folder " + gameDir.string());
    }
    static int anchor = 0;
    return std::unique_ptr<PluginModule>(new PluginModule(&anchor, modulePath));
}

PluginModule::~PluginModule() {
    if (handle_ != nullptr) Unload();
}

bool PluginModule::Unload() {
    if (handle_ == nullptr) return unloadProblem_.empty();
    handle_ = nullptr;
    pluginUnloaded = true;
    while (pluginExitCount > 0) pluginExits[--pluginExitCount]();
    // The handlers the plugin attached belong to a plugin that is gone.
    ClearAllHandlers();
    return true;
}

}  // namespace simhost
