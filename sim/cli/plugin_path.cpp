#include <system_error>

#include "host/plugin_module.h"
#include "verbs.h"

namespace simcli {

std::filesystem::path DefaultPluginPath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return simhost::kPluginModuleName;
    // In the build tree the module lies beside ruskelt-sim; installed
    // (cmake --install), in PREFIX/lib/ruskelt beside PREFIX/bin.
    const std::filesystem::path beside = exe.parent_path() / simhost::kPluginModuleName;
    const std::filesystem::path installed =
        exe.parent_path().parent_path() / "lib" / "ruskelt" / simhost::kPluginModuleName;
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) return installed;
    return beside;
}

}  // namespace simcli
