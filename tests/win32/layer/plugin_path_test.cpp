// The plugin's folder: the module that holds the win32 layer (here the test
// program itself, which links it), bounded at 260 characters in all.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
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

// The plugin's paths are in the ANSI code page, as the game's and the A
// functions of the system take them: HostPath must name the same file as
// GetFileAttributesA does, also for letters outside Latin-1 (in Windows-1252
// "\x8A" is S with caron, which a byte-for-byte reading takes for U+008A).
TEST(HostPathTest, NamesTheFileTheAnsiFunctionsNameForEveryLetterOfTheCodePage) {
    struct Row {
        const char* what;
        std::wstring name;
    };
    const Row rows[] = {
        {"Latin-1 letters", L"Jogos S\u00E3o Paulo"},
        {"Windows-1252 letters outside Latin-1", L"\u0160ibenik \u2013 \u0152uvres"},
        {"Cyrillic (Windows-1251)", L"\u0418\u0433\u0440\u044B"},
        {"Polish (Windows-1250)", L"\u0141\u00F3d\u017A"},
    };
    int checked = 0;
    for (const Row& row : rows) {
        char ansi[MAX_PATH] = {};
        BOOL lossy = FALSE;
        const int length =
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, row.name.c_str(), -1, ansi, sizeof ansi, nullptr, &lossy);
        if (length <= 0 || lossy) continue;  // not a name of this code page
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(CreateDirectoryW(row.name.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_NE(GetFileAttributesA(ansi), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(HostPath(ansi).wstring(), row.name);
        std::error_code error;
        EXPECT_TRUE(std::filesystem::is_directory(HostPath(ansi), error));
        RemoveDirectoryW(row.name.c_str());
        ++checked;
    }
    // Windows-1252 (the code page wine gives the tests) has the first two.
    EXPECT_GE(checked, 2);
}

}  // namespace
