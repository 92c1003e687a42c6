// A fresh, empty folder for one test, made the working directory while it
// lives (so that the plugin's log lands in it) and removed afterwards.
#pragma once

#include <filesystem>
#include <string>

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

// Writes a file (creating its folders), replacing any existing one.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace rtest
