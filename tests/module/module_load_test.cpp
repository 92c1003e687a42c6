// The real plugin module, loaded into this process as the simulator loads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "host/events.h"
#include "host/plugin_module.h"
#include "host/world.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

using rtest::ReadFile;

// The log's lines, each with its CR LF end checked and removed.
std::vector<std::string> LogLines(const fs::path& path) {
    const std::string text = ReadFile(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each pass takes the text up to the next LF: "a\r\nb\r\n" gives "a" and "b", and an empty log
    // gives no lines. Text after the last LF is reported as a failure and left out of the result.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "last log line has no line end: " << text.substr(start);
            break;
        }
        std::string line = text.substr(start, end - start);
        // A missing CR fails the test but does not stop it; the line is still added, so the
        // callers' line counts hold.
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "line without CR LF: " << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// "<asctime stamp> : <message>" with the message returned, or "" when the
// stamp is not of the asctime form.
std::string MessageOf(const std::string& line) {
    // Built once, on the first call. Groups 1 and 2 are the day and month names, so the message is
    // group 3. The day of the month is padded with a space, " 5" or "15". The dot does not match a
    // CR, so the line must come from LogLines with its CR already removed.
    static const std::regex stamped(
        R"(^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
        R"([ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4} : (.*)$)");
    std::smatch m;
    return std::regex_match(line, m, stamped) ? m[3].str() : std::string();
}

class ModuleLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // World and engine are shared by the whole process, so handlers, faults and journal
        // entries of an earlier test would otherwise be counted in this one.
        simhost::ResetWorld();
        simaudio::ResetEngine();
        dir_ = fs::path(::testing::TempDir()) /
               ("ruskelt_module_" + std::to_string(::getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The folder is only cleared, not made: Load has to create it.
        fs::remove_all(dir_);
    }
    // Kept after a failure, to look at.
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(ModuleLoadTest, LoadAndUnloadWithNoEventWritesExactlyThreeLines) {
    auto module = simhost::PluginModule::Load(RUSKELT_PLUGIN_MODULE, dir_);
    EXPECT_TRUE(fs::exists(dir_ / "libruskelt.so"));
    EXPECT_EQ(fs::current_path(), fs::absolute(dir_));
    // Unload comes before the log is read, because the third line is written only as the plugin is
    // destroyed.
    ASSERT_TRUE(module->Unload()) << module->UnloadProblem();

    const std::vector<std::string> lines = LogLines(dir_ / "Ruskelt_log.txt");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(MessageOf(lines[0]), "Log started") << lines[0];
    EXPECT_EQ(MessageOf(lines[1]), "RuskeltPlugin constructed (menu/pause handlers attached)") << lines[1];
    EXPECT_EQ(MessageOf(lines[2]), "RuskeltPlugin destructed") << lines[2];
    // No audio object existed, so the shut-down made no audio call.
    EXPECT_TRUE(simaudio::Journal().empty());
}

TEST_F(ModuleLoadTest, HandlersAreAttachedAtLoadAndClearedAtUnload) {
    auto module = simhost::PluginModule::Load(RUSKELT_PLUGIN_MODULE, dir_);
    // These counts are read through the test's own Events objects, so they also show that the
    // module attached to those and not to a copy of its own.
    EXPECT_EQ(Events::onStartup.after.Size(), 1u);
    EXPECT_EQ(Events::onFrame.after.Size(), 1u);
    EXPECT_EQ(Events::onPauseAllSounds.before.Size(), 1u);
    EXPECT_EQ(Events::onMenuFrame.after.Size(), 1u);
    EXPECT_TRUE(Events::onMenuFrame.HookInstalled());

    // Raised as the game raises them, with the plugin running inside.
    simhost::World& world = simhost::TheWorld();
    world.RaiseStartup();
    for (int i = 0; i < 3; ++i) world.RaiseFrame();
    // The counterpart of the load without events: here startup and frames must have led to audio
    // calls.
    EXPECT_FALSE(simaudio::Journal().empty());
    EXPECT_TRUE(world.Faults().empty());

    ASSERT_TRUE(module->Unload()) << module->UnloadProblem();
    // A handler left behind would point into code that may no longer be mapped, and the next event
    // raised would call it.
    for (Events::HostEvent* e :
         {&Events::onStartup, &Events::onFrame, &Events::onPauseAllSounds, &Events::onMenuFrame}) {
        EXPECT_TRUE(e->before.Empty());
        EXPECT_TRUE(e->after.Empty());
    }
    // Frames after the unload reach no plugin code.
    world.RaiseFrame();
    EXPECT_TRUE(world.Faults().empty());
}

TEST_F(ModuleLoadTest, ASecondLoadStartsAFreshLog) {
    auto first = simhost::PluginModule::Load(RUSKELT_PLUGIN_MODULE, dir_);
    // The pause adds one line to the three of a plain load and unload, hence 4 below. Were the
    // second load to append, the log would then hold 7 lines, not 3.
    simhost::TheWorld().RaisePauseAllSounds();
    ASSERT_TRUE(first->Unload()) << first->UnloadProblem();
    ASSERT_EQ(LogLines(dir_ / "Ruskelt_log.txt").size(), 4u);

    auto second = simhost::PluginModule::Load(RUSKELT_PLUGIN_MODULE, dir_);
    ASSERT_TRUE(second->Unload()) << second->UnloadProblem();
    const std::vector<std::string> lines = LogLines(dir_ / "Ruskelt_log.txt");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(MessageOf(lines[0]), "Log started");
}

TEST_F(ModuleLoadTest, RefusesAMissingModuleAndAGameFolderThatCannotBeMade) {
    EXPECT_THROW(simhost::PluginModule::Load(dir_ / "no-such-module.so", dir_), simhost::PluginModuleError);
    fs::create_directories(dir_);
    // A regular file stands where a parent folder is needed, so "file/game" cannot be made
    // whatever the user's permissions are.
    std::ofstream(dir_ / "file") << "x";
    EXPECT_THROW(simhost::PluginModule::Load(RUSKELT_PLUGIN_MODULE, dir_ / "file" / "game"),
                 simhost::PluginModuleError);
}

}  // namespace
