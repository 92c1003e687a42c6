// The plugin's folder: the module that holds the win32 layer (here the test
// program itself, which links it), bounded at 260 characters in all.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/game_host.h"

namespace {

std::string OwnFolder() {
    char buffer[1024] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    std::string path(buffer, length);
    // The trailing separator stays, so a name can be appended directly. With no separator, npos +
    // 1 wraps to 0 and the folder is empty.
    return path.substr(0, path.find_last_of("\\/") + 1);
}

TEST(PluginFilePathTest, IsTheModulesFolderAndNameUpToTheLimitAndEmptyBeyond) {
    const std::string folder = OwnFolder();
    // Keeps the unsigned subtraction below from wrapping.
    ASSERT_LT(folder.size(), kPluginPathMax);
    // The longest name that still fits: a 20-character folder leaves 240, so 240 characters are
    // accepted and 241 give an empty path.
    const std::size_t room = kPluginPathMax - folder.size();
    struct Row {
        const char* what;
        std::string name;
        std::string expected;
    };
    const Row rows[] = {
        {"a plain name", "rskt", folder + "rskt"},
        {"no name", "", folder},
        {"exactly 260 characters", std::string(room, 'x'), folder + std::string(room, 'x')},
        {"261 characters", std::string(room + 1, 'x'), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(PluginFilePath(row.name.c_str()), row.expected);
    }
    // A null name counts as an empty one.
    EXPECT_EQ(PluginFilePath(nullptr), folder);
}

TEST(HostPathTest, KeepsTheGamesPathAsItIs) {
    // Compared as text, so a converted separator or altered drive prefix would fail here.
    EXPECT_EQ(HostPath("C:\\Games\\GTA\\rskt\\411\\idle.wav").string(), "C:\\Games\\GTA\\rskt\\411\\idle.wav");
}

}  // namespace
