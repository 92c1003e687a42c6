// The simulator's texture dictionary files and the game calls that load them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host/txd_file.h"
#include "host/world.h"
#include "platform/game_host.h"

namespace fs = std::filesystem;

namespace {

struct ParseCase {
    const char* name;
    // A std::string, so that the binary row can pass its length 4 and keep the NUL bytes.
    std::string text;
    int textures;  // -1: unreadable
};

TEST(TxdParse, AcceptsTheFormatAndRefusesEverythingElse) {
    // The first line must match exactly. Each further line is the word texture, a name, a width
    // and a height with single spaces between them. Both sizes run from 1 to 65536: the row with
    // 65536 is accepted and the one with 65537 refused. Zero textures is a valid file, unlike -1.
    const ParseCase cases[] = {
        {"one texture", "RSKT-TXD 1\ntexture fmod 128 64\n", 1},
        {"no texture", "RSKT-TXD 1\n", 0},
        {"no texture, no line end", "RSKT-TXD 1", 0},
        {"two textures, CR LF", "RSKT-TXD 1\r\ntexture a 1 1\r\ntexture b 65536 2\r\n", 2},
        {"last line without line end", "RSKT-TXD 1\ntexture a 4 4", 1},
        {"empty file", "", -1},
        {"wrong magic", "RSKT-TXD 2\n", -1},
        {"magic with trailing space", "RSKT-TXD 1 \n", -1},
        {"game's binary format", std::string("\x16\x00\x00\x00", 4), -1},
        {"blank line", "RSKT-TXD 1\n\n", -1},
        {"missing height", "RSKT-TXD 1\ntexture fmod 128\n", -1},
        {"extra field", "RSKT-TXD 1\ntexture fmod 128 64 1\n", -1},
        {"zero width", "RSKT-TXD 1\ntexture fmod 0 64\n", -1},
        {"negative height", "RSKT-TXD 1\ntexture fmod 128 -64\n", -1},
        {"too large", "RSKT-TXD 1\ntexture fmod 65537 64\n", -1},
        {"not a number", "RSKT-TXD 1\ntexture fmod 12x 64\n", -1},
        {"double space", "RSKT-TXD 1\ntexture  fmod 128 64\n", -1},
        {"unknown line", "RSKT-TXD 1\nraster fmod 128 64\n", -1},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = simhost::ParseTxd(c.text);
        if (c.textures < 0) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            // An empty optional must not be dereferenced on the next line. The assertion ends the
            // whole test, not just this row.
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(static_cast<int>(parsed->size()), c.textures);
        }
    }
}

TEST(TxdParse, FormatRoundTrips) {
    // Two entries with different sizes, so that a swap of order or of width and height would show.
    const std::vector<simhost::TxdTextureInfo> textures = {{"fmod", 128, 64}, {"other", 2, 3}};
    const auto parsed = simhost::ParseTxd(simhost::FormatTxd(textures));
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[1].name, "other");
    EXPECT_EQ((*parsed)[0].width, 128);
    EXPECT_EQ((*parsed)[0].height, 64);
}

class TxdLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts the raster numbers, the list of loads and the faults afresh; the tests below
        // expect raster#1 and empty fault lists.
        simhost::ResetWorld();
        dir_ = fs::path(::testing::TempDir()) / ("ruskelt_txd_test_" + std::to_string(::getpid()));
        // Clears what an earlier run that ended before TearDown may have left under the same
        // process id.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode writes the text byte for byte, and the file is closed when the statement ends,
    // so it can be loaded at once.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // The path as the plugin passes it: its folder and the name joined by "\".
    std::string GamePath(const std::string& name) const { return dir_.string() + "\\" + name; }
    fs::path dir_;
};

TEST_F(TxdLoadTest, LoadsFromABackslashPathAndHandsOutTheFirstTexture) {
    Write("fmod.txd", simhost::FormatTxd({{"logo", 128, 64}, {"second", 4, 4}}));
    // The folder part has forward slashes and the last separator is a backslash. On a POSIX system
    // a backslash is an ordinary character in a file name, so the loader has to convert it to find
    // the file.
    GameTxdDictionary* d = LoadTxdFile(GamePath("fmod.txd").c_str());
    ASSERT_NE(d, nullptr);
    GameTexture* t = GetDictionaryTexture(d);
    ASSERT_NE(t, nullptr);
    // Compared by address: the call gives the dictionary's own entry, not a copy.
    EXPECT_EQ(t, &d->textures.front());
    EXPECT_TRUE(simhost::TheWorld().IsKnownRaster(t->raster));
    EXPECT_EQ(simhost::TheWorld().RenderValueId(t->raster), "raster#1");
    // The list keeps the path as the caller gave it, backslash included, not the converted one.
    EXPECT_EQ(simhost::TheWorld().TxdLoads(), std::vector<std::string>{GamePath("fmod.txd")});
}

TEST_F(TxdLoadTest, DictionaryWithoutTextureLoadsButHasNoTexture) {
    Write("empty.txd", "RSKT-TXD 1\n");
    // This file is well formed and just has no entries, so the null texture below comes from an
    // empty dictionary and not from a failed read.
    GameTxdDictionary* d = LoadTxdFile(GamePath("empty.txd").c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(GetDictionaryTexture(d), nullptr);
    EXPECT_TRUE(simhost::TheWorld().Faults().empty());
}

// The game's loader never answers null for a file: what it cannot read
// gives a new, empty dictionary.
TEST_F(TxdLoadTest, MissingOrMalformedFileGivesAnEmptyDictionary) {
    Write("bad.txd", "RSKT-TXD 1\ntexture logo 128\n");
    // Three ways to fail: a line without a height, a file that does not exist, and a folder in
    // place of a file.
    for (const std::string& path : {GamePath("bad.txd"), GamePath("missing.txd"), dir_.string()}) {
        GameTxdDictionary* d = LoadTxdFile(path.c_str());
        ASSERT_NE(d, nullptr) << path;
        EXPECT_EQ(GetDictionaryTexture(d), nullptr) << path;
    }
    // A null path differs from an unreadable file: here the dictionary itself is null.
    EXPECT_EQ(LoadTxdFile(nullptr), nullptr);
    // None of these failures counts as a fault of the caller, not even the null path.
    EXPECT_TRUE(simhost::TheWorld().Faults().empty());
}

}  // namespace
