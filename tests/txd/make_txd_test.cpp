// `ruskelt-sim make-txd` as a user runs it: PNG images of every kind in, the
// game's dictionary out (its pixels where the layout puts them), and the
// images and outputs it refuses, each with its reason.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/txd_file.h"
#include "support/file_io.h"
#include "support/png_fixture.h"

namespace fs = std::filesystem;

namespace {

// A PNG of `pixels` in libpng's `format` (PNG_FORMAT_RGBA, _GRAY, ...).
std::string Png(int w, int h, std::uint32_t format, const std::vector<std::uint8_t>& pixels) {
    // Nothing here checks the length of the vector, so each caller must supply all w * h pixels in
    // the given format: 3 x 2 in RGBA takes 24 bytes.
    return rtest::SimplifiedPng(w, h, format, pixels.data());
}

struct SimRun {
    // Starts at a value no test accepts, so a result that was never filled in cannot pass for a
    // successful run.
    int status = -1;
    std::string out, err;
};

class MakeTxd : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. Tests within one
        // process share the path, so the folder is emptied before each test as well as after it.
        dir_ = fs::path(::testing::TempDir()) / ("ruskelt_make_txd_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Pastes `args` into the shell command as it stands, so paths in it must already be quoted,
    // which At does. The two streams go to separate files because the tests make claims about each
    // on its own, such as an empty stderr on a run without notes. The next run overwrites both
    // files.
    SimRun Sim(const std::string& args) {
        SimRun r;
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        r.status = rtest::Shell(rtest::ShellQuote(RUSKELT_SIM_EXE) + " make-txd " + args + " >" +
                                rtest::ShellQuote(out.string()) + " 2>" + rtest::ShellQuote(err.string()));
        r.out = rtest::ReadFile(out);
        r.err = rtest::ReadFile(err);
        return r;
    }
    // The result is quoted for the shell and fits only in a command line; calls that open files
    // take dir_ / name instead.
    std::string At(const std::string& name) const { return rtest::ShellQuote((dir_ / name).string()); }
    fs::path dir_;
};

TEST_F(MakeTxd, WritesTheImageAsTheGamesDictionary) {
    // 3 x 2, one pixel transparent.
    const std::vector<std::uint8_t> rgba = {1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  0,
                                            10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 128};
    rtest::WriteFile(dir_ / "logo.png", Png(3, 2, PNG_FORMAT_RGBA, rgba));
    const SimRun r = Sim(At("logo.png") + " --out " + At("fmod.txd"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("the texture \"fmod\", 3 x 2 pixels, 32-bit with transparency"), std::string::npos) << r.out;
    // A note on stderr does not make the run a failure: the status is still 0 for an image that is
    // not 128 x 64.
    EXPECT_NE(r.err.find("draws the logo 128 x 64"), std::string::npos) << r.err;

    const std::string txd = rtest::ReadFile(dir_ / "fmod.txd");
    // The host's own reader judges the structure first; the byte checks further down then pin the
    // layout without relying on that reader.
    const simhost::TxdReading read = simhost::ReadTxdBytes(txd);
    ASSERT_TRUE(read.Usable()) << read.reason;
    ASSERT_EQ(read.textures.size(), 1u);
    EXPECT_EQ(read.textures[0].name, "fmod");
    EXPECT_EQ(read.textures[0].width, 3);
    EXPECT_EQ(read.textures[0].height, 2);
    // The one level's pixels follow its size at byte 144, in the order B, G, R, A.
    ASSERT_EQ(txd.size(), 144u + 24 + 24);
    // Red and blue change places and alpha stays last, so the first pixel 1, 2, 3, 255 is expected
    // as 3, 2, 1, 255.
    std::vector<std::uint8_t> bgra;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        bgra.insert(bgra.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
    // 3 x 2 pixels at 4 bytes each fill bytes 144 to 167. The 24 bytes after them count towards
    // the size but are not compared.
    EXPECT_EQ(std::vector<std::uint8_t>(txd.begin() + 144, txd.begin() + 168), bgra);
    EXPECT_EQ(static_cast<std::uint8_t>(txd[139]), 1);  // has alpha
}

TEST_F(MakeTxd, ReadsGreyAndRgbPngsAsOpaqueColour) {
    // Covers both ends of the range and two values between; each must arrive unchanged in all
    // three colour channels.
    const std::vector<std::uint8_t> grey = {0, 64, 128, 255};
    rtest::WriteFile(dir_ / "grey.png", Png(4, 1, PNG_FORMAT_GRAY, grey));
    const SimRun r = Sim(At("grey.png") + " --out " + At("fmod.txd"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("without transparency"), std::string::npos) << r.out;
    const std::string txd = rtest::ReadFile(dir_ / "fmod.txd");
    ASSERT_EQ(txd.size(), 144u + 16 + 24);
    for (int i = 0; i < 4; ++i) {
        // The cast matters where char is signed: a stored 255 would otherwise compare as -1. For i
        // = 1, bytes 148 to 150 must be 64 and byte 151 must be 255.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<std::uint8_t>(txd[144 + 4 * i + c]), grey[i]) << i;
        EXPECT_EQ(static_cast<std::uint8_t>(txd[144 + 4 * i + 3]), 255) << i;
    }
    EXPECT_EQ(static_cast<std::uint8_t>(txd[139]), 0);

    // A 128 x 64 image: no note about scaling.
    rtest::WriteFile(dir_ / "full.png", Png(128, 64, PNG_FORMAT_RGB, std::vector<std::uint8_t>(128 * 64 * 3, 200)));
    // Writes over the dictionary of the run above, so this also shows that an existing output file
    // is replaced.
    const SimRun full = Sim(At("full.png") + " --out " + At("fmod.txd"));
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.err, "");
    EXPECT_TRUE(simhost::ReadTxdFile(dir_ / "fmod.txd").Usable());
}

TEST_F(MakeTxd, Takes16BitSamplesAsSrgbUnlessTheFileStatesAGamma) {
    // Two pixels: a mid grey half transparent, a dark red opaque.
    const std::vector<std::uint16_t> rgba = {0x8000, 0x8000, 0x8000, 0x8000, 0x2000, 0x0100, 0x0000, 0xFFFF};
    // Both cases start from the same samples and differ in how the file describes them. Red of the
    // second pixel is 0x2000, an eighth of full scale: taken as sRGB it becomes 8192 / 257,
    // rounded to 32, while as linear light it is encoded to 99.
    const struct {
        const char* name;
        std::string png;
        std::vector<int> bgra;  // the texture's pixels
    } cases[] = {
        // No colour-space chunk: sRGB, as browsers and editors take it; each sample to the nearest 8-bit one.
        {"no colour space", rtest::Png16NoColourSpace(2, 1, rgba), {128, 128, 128, 128, 0, 1, 32, 255}},
        // The simplified writer states a linear gamma (and takes linear samples premultiplied: the first
        // pixel is white): converted to sRGB, not read as sRGB.
        {"linear gamma",
         rtest::SimplifiedPng(2, 1, PNG_FORMAT_LINEAR_RGB_ALPHA, rgba.data()),
         {255, 255, 255, 128, 0, 20, 99, 255}},
    };
    for (const auto& c : cases) {
        rtest::WriteFile(dir_ / "deep.png", c.png);
        const SimRun r = Sim(At("deep.png") + " --out " + At("fmod.txd"));
        // Has to stop the test on failure: fmod.txd from the previous case is still there and
        // would be read as this one's result.
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const std::string txd = rtest::ReadFile(dir_ / "fmod.txd");
        ASSERT_EQ(txd.size(), 144u + 8 + 24) << c.name;
        std::vector<int> bgra;
        // Two pixels of 4 bytes, 144 to 151, widened through unsigned char so that values above
        // 127 stay positive.
        for (std::size_t i = 144; i < 152; ++i) bgra.push_back(static_cast<std::uint8_t>(txd[i]));
        EXPECT_EQ(bgra, c.bgra) << c.name;
    }
}

TEST_F(MakeTxd, RefusesWhatItCannotMakeAndLeavesTheOldFile) {
    const std::string good = Png(2, 2, PNG_FORMAT_GRAY, {1, 2, 3, 4});
    rtest::WriteFile(dir_ / "good.png", good);
    // A PNG ends with a 12-byte IEND chunk, so losing 20 bytes also takes 8 from the chunk before
    // it. The signature at the front is intact, which is why the expected message is about
    // decoding and not about the file type.
    rtest::WriteFile(dir_ / "cut.png", good.substr(0, good.size() - 20));
    rtest::WriteFile(dir_ / "notpng.png", "GIF89a not a png at all");
    // One pixel over the limit in width and a single row high, so the length of one side is enough
    // to be refused, however few pixels there are.
    rtest::WriteFile(dir_ / "huge.png", Png(4097, 1, PNG_FORMAT_GRAY, std::vector<std::uint8_t>(4097, 0)));
    fs::create_directories(dir_ / "folder.png");
    // `says` is a fragment looked for in stderr, not the whole message. The folder "no" in the
    // last case is never created.
    const struct {
        const char* name;
        std::string args;
        const char* says;
    } cases[] = {
        {"missing image", At("none.png") + " --out " + At("fmod.txd"), "does not exist"},
        {"a folder", At("folder.png") + " --out " + At("fmod.txd"), "not a regular file"},
        {"not a PNG", At("notpng.png") + " --out " + At("fmod.txd"), "is not a PNG image"},
        {"cut short", At("cut.png") + " --out " + At("fmod.txd"), "cannot be decoded"},
        {"larger than 4096", At("huge.png") + " --out " + At("fmod.txd"),
         "4097 x 1 pixels, larger than make-txd takes"},
        {"output over the input", At("good.png") + " --out " + At("good.png"), "is the input"},
        {"output folder missing", At("good.png") + " --out " + At("no/fmod.txd"), "cannot write"},
    };
    for (const auto& c : cases) {
        // Written afresh for each case, so damage done by one case cannot show up as a failure of
        // the next.
        rtest::WriteFile(dir_ / "fmod.txd", "old");
        const SimRun r = Sim(c.args);
        // Every refusal shares this status; only the text on stderr tells them apart.
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(rtest::ReadFile(dir_ / "fmod.txd"), "old") << c.name;
        // Matters most for the case that names the input as its output: the image must survive
        // byte for byte.
        EXPECT_EQ(rtest::ReadFile(dir_ / "good.png"), good) << c.name;
    }
    EXPECT_EQ(Sim(At("good.png")).status, 2);  // no --out
}

}  // namespace
