// Loads the plugin module into the simulated game as a player installs the
// DLL beside the game: the module is copied into the game folder, the game's
// working directory becomes that folder (where the plugin's log lands), and
// the copy is opened. Opening runs the module's static construction (the
// plugin object attaches its handlers to the simulator's events); closing
// runs its static destruction (the audio shut-down).
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace simhost {

class PluginModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PluginModule {
public:
    // Copies modulePath into gameDir (created if missing), changes the
    // working directory to gameDir and opens the copy. Throws
    // PluginModuleError when the module is missing, the folder cannot be
    // made or entered, or the module does not open.
    static std::unique_ptr<PluginModule> Load(const std::filesystem::path& modulePath,
                                              const std::filesystem::path& gameDir);
    ~PluginModule();  // unloads if still loaded
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Closes the module and empties the events' handler lists (their code is
    // gone with it). Returns false when the module stayed mapped after
    // closing (its static destruction did not run); UnloadProblem() says why.
    bool Unload();
    bool Loaded() const { return handle_ != nullptr; }
    const std::string& UnloadProblem() const { return unloadProblem_; }
    // The copy in the game folder that was opened.
    const std::filesystem::path& InstalledPath() const { return installed_; }

private:
    PluginModule(void* handle, std::filesystem::path installed);
    void* handle_;
    std::filesystem::path installed_;
    std::string unloadProblem_;
};

// The module file name the plugin is installed under.
inline constexpr const char* kPluginModuleName = "libruskelt.so";

}  // namespace simhost
