// Finding fmod.dll and its functions.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/fmod_core.h"
#include "platform/win32/fmod_library.h"

namespace {

std::string ExeFolder() {
    char buffer[1024] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    std::string path(buffer, length);
    return path.substr(0, path.find_last_of("\\/") + 1);
}

// export_probe.dll exports one __stdcall function of 8 bytes of arguments
// as "PlainProbe", "_UnderProbe@8" and "BareProbe@8".
TEST(FindExportTest, FindsEachFormOfAStdcallName) {
    HMODULE probe = LoadLibraryA((ExeFolder() + "export_probe.dll").c_str());
    ASSERT_NE(probe, nullptr);
    struct Row {
        const char* name;
        unsigned bytes;
        bool found;
    };
    const Row rows[] = {
        {"PlainProbe", 8, true},   // as written
        {"UnderProbe", 8, true},   // "_name@N"
        {"BareProbe", 8, true},    // "name@N"
        {"BareProbe", 12, false},  // another argument size is another function
        {"Missing", 8, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + "@" + std::to_string(row.bytes));
        void* found = FmodLibrary::FindExport(probe, row.name, row.bytes);
        EXPECT_EQ(found != nullptr, row.found);
        if (found != nullptr) {
            EXPECT_EQ(reinterpret_cast<int(__stdcall*)(int, int)>(found)(2, 3), 5);
        }
    }
    EXPECT_EQ(FmodLibrary::FindExport(nullptr, "PlainProbe", 8), nullptr);
}

// This test program stands where a plugin would, with no fmod.dll beside it
// nor beside the executable.
TEST(FmodLibraryTest, WithoutFmodDllCreationFailsWithDllMissingEveryTime) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        FMOD::System* system = nullptr;
        EXPECT_EQ(FMOD_System_Create(&system, FMOD_VERSION), FMOD_ERR_DLL_MISSING);
        EXPECT_EQ(system, nullptr);
        EXPECT_EQ(FmodLibrary::Get(), nullptr);
    }
}

}  // namespace
