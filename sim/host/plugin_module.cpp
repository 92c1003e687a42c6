/*
 * Installs, opens and closes the plugin's shared library. Load does its work in a fixed order:
 * check the module, make the folder, copy, change directory, open. An object exists only once the
 * library is open, and it then owns the handle until Unload or the destructor gives it up. The
 * change of working directory is not undone.
 */
#include "host/plugin_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "host/events.h"

namespace fs = std::filesystem;

namespace simhost {

PluginModule::PluginModule(void* handle, fs::path installed) : handle_(handle), installed_(std::move(installed)) {}

std::unique_ptr<PluginModule> PluginModule::Load(const fs::path& modulePath, const fs::path& gameDir) {
    std::error_code ec;
    if (!fs::is_regular_file(modulePath, ec)) {
        throw PluginModuleError("plugin module not found: " + modulePath.string());
    }
    fs::create_directories(gameDir, ec);
    if (ec || !fs::is_directory(gameDir)) {
        throw PluginModuleError("cannot create the game folder " + gameDir.string() +
                                (ec ? ": " + ec.message() : std::string()));
    }
    // Made absolute before chdir, since a relative path would point elsewhere afterwards.
    const fs::path dir = fs::absolute(gameDir, ec);
    if (ec) throw PluginModuleError("cannot resolve the game folder " + gameDir.string() + ": " + ec.message());
    const fs::path installed = dir / kPluginModuleName;
    // Installing the module onto itself (it already lies in the game folder) is no copy.
    if (!(fs::exists(installed, ec) && fs::equivalent(installed, modulePath, ec))) {
        fs::copy_file(modulePath, installed, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            throw PluginModuleError("cannot install the plugin module into " + dir.string() + ": " + ec.message());
        }
    }
    if (::chdir(dir.c_str()) != 0) {
        throw PluginModuleError("cannot enter the game folder " + dir.string());
    }
    // Clears any older error, so that the text read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes a missing symbol fail here and not in the middle of a run.
    void* handle = ::dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw PluginModuleError("cannot load the plugin module " + installed.string() + ": " +
                                (why != nullptr ? why : "unknown error"));
    }
    return std::unique_ptr<PluginModule>(new PluginModule(handle, installed));
}

PluginModule::~PluginModule() {
    if (handle_ != nullptr) Unload();
}

bool PluginModule::Unload() {
    if (handle_ == nullptr) return unloadProblem_.empty();
    // Giving up the handle first means that a second call, or the destructor, does not close it
    // again; a repeated call reports the first outcome.
    void* handle = std::exchange(handle_, nullptr);
    const int closed = ::dlclose(handle);
    // The handlers the module attached point into code that is gone now.
    ClearAllHandlers();
    if (closed != 0) {
        const char* why = dlerror();
        unloadProblem_ = std::string("dlclose failed: ") + (why != nullptr ? why : "unknown error");
        return false;
    }
    // RTLD_NOLOAD succeeds only if the library is still resident. Success adds a reference, which
    // is dropped at once.
    if (void* still = ::dlopen(installed_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(still);
        unloadProblem_ = "the plugin module stayed loaded after dlclose (its static destruction did not run)";
        return false;
    }
    return true;
}

}  // namespace simhost
