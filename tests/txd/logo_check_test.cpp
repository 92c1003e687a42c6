// The pack check judges fmod.txd as the game reads it: the texture the game
// finds and its size, or why it finds none, in the report and in its JSON.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/check_output.h"
#include "check/pack_check.h"
#include "host/txd_file.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

class LogoCheck : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("ruskelt_logo_check_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "rskt");
    }
    void TearDown() override { fs::remove_all(dir_); }
    void WriteTxd(const std::string& bytes) { rtest::WriteFile(dir_ / "fmod.txd", bytes); }
    simcheck::PackReport Check() { return simcheck::CheckPackReport(dir_, {}); }
    // The findings about fmod.txd only (the pack has no sounds).
    static std::vector<simcheck::Finding> LogoFindings(const simcheck::PackReport& r) {
        std::vector<simcheck::Finding> out;
        std::copy_if(r.findings.begin(), r.findings.end(), std::back_inserter(out),
                     [](const simcheck::Finding& f) { return f.file == "fmod.txd"; });
        return out;
    }
    fs::path dir_;
};

simhost::TxdImage Image(const std::string& name, int w, int h) {
    return {name, w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), 0x80)};
}

TEST_F(LogoCheck, AReadableDictionaryGivesTheTextureAndItsSize) {
    WriteTxd(simhost::WriteTxdBinary(Image("fmod", 128, 64)));
    const auto report = Check();
    EXPECT_TRUE(LogoFindings(report).empty());
    ASSERT_TRUE(report.logo.has_value());
    EXPECT_EQ(report.logo->name, "fmod");
    EXPECT_EQ(report.logo->width, 128);
    EXPECT_EQ(report.logo->height, 64);
    const std::string text = simcheck::FormatReport(report, dir_.string());
    EXPECT_NE(text.find("Logo\n  fmod.txd  the texture \"fmod\", 128 x 64 pixels: shown on menu page 3\n"),
              std::string::npos)
        << text;
    const auto json = nlohmann::json::parse(simcheck::FormatJson(report, dir_.string()));
    EXPECT_EQ(json["logo"]["texture"], "fmod");
    EXPECT_EQ(json["logo"]["width"], 128);

    // Another name and size: still shown (the game takes the first texture), and said so.
    WriteTxd(simhost::WriteTxdBinary(Image("logo", 256, 256)));
    const std::string other = simcheck::FormatReport(Check(), dir_.string());
    EXPECT_NE(
        other.find("\"logo\", 256 x 256 pixels: shown on menu page 3, scaled to 128 x 64 (the game takes the first "
                   "texture whatever its name"),
        std::string::npos)
        << other;

    // A name is the file's own bytes: a terminal control in it is shown, not obeyed.
    WriteTxd(simhost::WriteTxdBinary(Image("a\x1B[2Jb", 128, 64)));
    const std::string escaped = simcheck::FormatReport(Check(), dir_.string());
    EXPECT_NE(escaped.find("the texture \"a\\x1B[2Jb\""), std::string::npos) << escaped;
}

TEST_F(LogoCheck, WhatStopsTheGameIsTheFinding) {
    std::string platform8 = simhost::WriteTxdBinary(Image("fmod", 2, 2));
    platform8[52] = 8;
    std::string stamp = simhost::WriteTxdBinary(Image("fmod", 2, 2));
    stamp[10] = 0x00;
    const struct {
        const char* name;
        std::string bytes;
        const char* code;
        const char* says;
    } cases[] = {
        {"cut short", simhost::WriteTxdBinary(Image("fmod", 2, 2)).substr(0, 60), "fmod-txd-unreadable", "cut short"},
        {"another platform", platform8, "fmod-txd-unreadable", "wrong platform"},
        {"a PNG renamed", "\x89PNG\r\n\x1a\n and more bytes", "fmod-txd-unreadable", "wrong section type"},
        {"empty file", "", "fmod-txd-unreadable", "empty"},
        {"text form", "RSKT-TXD 1\ntexture fmod 128 64\n", "fmod-txd-text-form", "only the simulator reads"},
        {"another library stamp", stamp, "fmod-txd-unusual", "library stamp"},
    };
    for (const auto& c : cases) {
        WriteTxd(c.bytes);
        const auto report = Check();
        const auto findings = LogoFindings(report);
        ASSERT_EQ(findings.size(), 1u) << c.name;
        EXPECT_EQ(findings[0].code, c.code) << c.name;
        EXPECT_NE(findings[0].message.find(c.says), std::string::npos) << c.name << ": " << findings[0].message;
        EXPECT_NE(findings[0].message.find("make-txd"), std::string::npos) << c.name;
        // Only a dictionary the game reads has a logo.
        EXPECT_EQ(report.logo.has_value(), std::string(c.code) == "fmod-txd-unusual") << c.name;
    }
}

// An fmod.txd that is there but is no file (a folder, a FIFO) is one the
// game cannot read, not a missing one; reading it must not block on the FIFO.
TEST_F(LogoCheck, AnFmodTxdThatIsNoFileIsUnreadableNotMissing) {
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        const char* says;
    } cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "a folder, not a regular file"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_ / "fmod.txd");
        c.make(dir_ / "fmod.txd");
        const auto findings = LogoFindings(Check());
        ASSERT_EQ(findings.size(), 1u) << c.name;
        EXPECT_EQ(findings[0].code, "fmod-txd-unreadable") << c.name;
        EXPECT_NE(findings[0].message.find(c.says), std::string::npos) << c.name << ": " << findings[0].message;
    }
}

}  // namespace
