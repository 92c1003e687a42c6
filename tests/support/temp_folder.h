// A fresh, empty folder for one test, made the working directory while it
// lives (so that the plugin's log lands in it) and removed afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "support/file_io.h"  // WriteFile, for the tests that make files in the folder

namespace rtest {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace rtest
