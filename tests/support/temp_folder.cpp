/*
 * Construction creates the folder before entering it, and destruction steps back out before
 * deleting it.
 */
#include "support/temp_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace rtest {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ruskelt-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` must be writable and afterwards holds the
    // real name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace rtest
