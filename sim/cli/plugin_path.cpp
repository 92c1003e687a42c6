#include <system_error>

#include "host/plugin_module.h"
#include "verbs.h"

namespace simcli {

std::filesystem::path DefaultPluginPath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return simhost::kPluginModuleName;
    return exe.parent_path() / simhost::kPluginModuleName;
}

}  // namespace simcli
