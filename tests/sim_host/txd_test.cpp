// The simulator's texture dictionary files and the game calls that load them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/txd_file.h"
#include "host/world.h"
#include "platform/game_host.h"

namespace fs = std::filesystem;

namespace {

struct ParseCase {
    const char* name;
    // A std::string rather than a C string, because the binary case holds zero bytes that would
    // end a C string early.
    std::string text;
    int textures;  // -1: unreadable
};

// The table pins the limits of the text form: fields are parted by exactly one space, a line may
// end in LF, CR LF or, if last, nothing, and a side runs from 1 to 65536, so 65536 passes and
// 65537 does not.
TEST(TxdParse, AcceptsTheFormatAndRefusesEverythingElse) {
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
        // An unreadable text gives no value at all, which is different from a readable one with
        // zero textures. The ASSERT in the other branch keeps the dereference of parsed from
        // running on an empty optional.
        if (c.textures < 0) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(static_cast<int>(parsed->size()), c.textures);
        }
    }
}

TEST(TxdParse, FormatRoundTrips) {
    // Width and height differ in both entries, so a writer or parser that swapped them would not
    // pass unnoticed.
    const std::vector<simhost::TxdTextureInfo> textures = {{"fmod", 128, 64}, {"other", 2, 3}};
    const auto parsed = simhost::ParseTxd(simhost::FormatTxd(textures));
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[1].name, "other");
    EXPECT_EQ((*parsed)[0].width, 128);
    EXPECT_EQ((*parsed)[0].height, 64);
}

// ---- the binary form ----

// The witness: dictionaries assembled here byte by byte from the layout of
// the game's files (RenderWare binary stream, PC / Direct3D 9), independently
// of the writer.
void U8(std::string& b, unsigned v) { b.push_back(static_cast<char>(v & 0xFF)); }
// Low byte first: 0x0102 is appended as 02 01. U8 masks its argument, so bits above the sixteenth
// are dropped.
void U16(std::string& b, unsigned v) {
    U8(b, v);
    U8(b, v >> 8);
}
// Low half first, and within it the low byte first: 0x1803FFFF becomes FF FF 03 18.
void U32(std::string& b, std::uint32_t v) {
    U16(b, v & 0xFFFF);
    U16(b, v >> 16);
}
// A section: type, size of what follows, the library stamp of RenderWare 3.6.0.3.
std::string Section(std::uint32_t type, const std::string& body) {
    // The size field counts the body alone, without the 12 bytes of this header. An empty section
    // is therefore 12 bytes long with size 0, and a section placed inside another adds its body
    // plus 12 to the outer size.
    std::string b;
    U32(b, type);
    U32(b, static_cast<std::uint32_t>(body.size()));
    U32(b, 0x1803FFFF);
    return b + body;
}
// The text must not be longer than n: the subtraction is unsigned and would wrap to a huge count,
// at which the string constructor throws.
std::string Padded(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), '\0'); }

// A Texture Native (0x15) of one 8888 level; `bgra` in memory order.
std::string WitnessTexture(const std::string& name, unsigned w, unsigned h, const std::string& bgra, unsigned flags) {
    std::string st;
    U32(st, 9);              // platform: Direct3D 9
    U32(st, 0x3302);         // filter linear (2), U and V clamped (3)
    st += Padded(name, 32);  // name
    st += Padded("", 32);    // mask name
    U32(st, 0x0500);         // raster format 8888
    U32(st, 21);             // D3DFMT_A8R8G8B8
    U16(st, w);
    U16(st, h);
    U8(st, 32);     // depth
    U8(st, 1);      // one mip level
    U8(st, 4);      // raster type: texture
    U8(st, flags);  // bit 0: has alpha
    // The fixed part adds up to 4 + 4 + 32 + 32 + 4 + 4 + 2 + 2 + 4 = 88 bytes. A name longer than
    // its field or a forgotten member would shift everything behind it.
    EXPECT_EQ(st.size(), 88u);
    U32(st, static_cast<std::uint32_t>(bgra.size()));
    st += bgra;
    // The level size and the pixels belong to the struct, the empty extension follows it. For 2 x
    // 2 pixels the struct body is 88 + 4 + 16 = 108 bytes and the texture body 12 + 108 + 12 =
    // 132.
    return Section(0x15, Section(0x01, st) + Section(0x03, ""));
}
std::string WitnessDictionary(const std::vector<std::string>& textures) {
    // Count and device id are 16 bits each and share the 4-byte body of the dictionary's struct,
    // which is why the cases below can change one without the other.
    std::string count;
    U16(count, static_cast<unsigned>(textures.size()));
    U16(count, 2);  // device id: Direct3D 9
    std::string body = Section(0x01, count);
    for (const std::string& t : textures) body += t;
    return Section(0x16, body + Section(0x03, ""));
}

// A 2 x 2 image, one pixel half transparent.
simhost::TxdImage SmallImage() {
    return {
        "fmod", 2, 2, {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0xFF, 0x70, 0x80, 0x90, 0x80, 0xA0, 0xB0, 0xC0, 0xFF}};
}
// The pixels of SmallImage with red and blue swapped: 10 20 30 FF there is 30 20 10 FF here. The
// two must be changed together, or the writer test compares different images.
const std::string kSmallBgra = std::string("\x30\x20\x10\xFF\x60\x50\x40\xFF\x90\x80\x70\x80\xC0\xB0\xA0\xFF", 16);
// The alpha flag is 1 because the third pixel has alpha 0x80.
std::string SmallWitness() { return WitnessDictionary({WitnessTexture("fmod", 2, 2, kSmallBgra, 1)}); }

// Offsets in the witness: dictionary header 0, its struct 12 (count at 24),
// texture native 28, its struct 40, native header 52 (platform 52, name 60,
// raster 124, width 132, height 134, levels 137), level size 140, pixels 144,
// texture extension 160, dictionary extension 172; 184 bytes in all.
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    // Overwrites four bytes in place, low byte first, and leaves the length as it is. The string
    // must already reach to at + 3.
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

TEST(TxdBinary, WriterMatchesTheWitnessByteForByte) {
    const std::string witness = SmallWitness();
    // The broken cases patch fixed offsets that hold only for this layout, so a change of its
    // length has to be noticed here first.
    ASSERT_EQ(witness.size(), 184u);
    EXPECT_EQ(simhost::WriteTxdBinary(SmallImage()), witness);
    // An opaque image clears the alpha flag and nothing else.
    simhost::TxdImage opaque = SmallImage();
    // Byte 11 is the alpha of the third pixel, the one that is not opaque. It has the same index
    // in both byte orders, since only red and blue trade places.
    opaque.rgba[11] = 0xFF;
    std::string bgra = kSmallBgra;
    bgra[11] = '\xFF';
    EXPECT_EQ(simhost::WriteTxdBinary(opaque), WitnessDictionary({WitnessTexture("fmod", 2, 2, bgra, 0)}));
}

TEST(TxdBinary, ReaderFindsTheTexturesOfWrittenAndWitnessFiles) {
    // An opaque image with unequal sides, so that mixed-up width and height would show.
    simhost::TxdImage wide{"fmod", 128, 64, std::vector<std::uint8_t>(128 * 64 * 4, 0xFF)};
    const auto written = simhost::ReadTxdBytes(simhost::WriteTxdBinary(wide));
    ASSERT_TRUE(written.Usable()) << written.reason;
    EXPECT_EQ(written.form, simhost::TxdForm::Binary);
    ASSERT_EQ(written.textures.size(), 1u);
    EXPECT_EQ(written.textures[0].name, "fmod");
    EXPECT_EQ(written.textures[0].width, 128);
    EXPECT_EQ(written.textures[0].height, 64);
    // A file from the writer must not draw a remark: its library stamp and device id are the ones
    // the reader takes as usual.
    EXPECT_TRUE(written.notes.empty());

    // The name field has 32 bytes including the closing zero, so 31 characters is the longest
    // name. The pixel strings are given with their length, 1 x 1 x 4 = 4 and 1 x 2 x 4 = 8 bytes,
    // because zero bytes would otherwise end them.
    const std::string two = WitnessDictionary({WitnessTexture("logo", 1, 1, std::string("\1\2\3\4", 4), 1),
                                               WitnessTexture(std::string(31, 'n'), 1, 2, std::string(8, '\0'), 1)});
    const auto read = simhost::ReadTxdBytes(two);
    ASSERT_TRUE(read.Usable()) << read.reason;
    ASSERT_EQ(read.textures.size(), 2u);
    EXPECT_EQ(read.textures[0].name, "logo");
    EXPECT_EQ(read.textures[1].name, std::string(31, 'n'));
    EXPECT_EQ(read.textures[1].height, 2);
}

struct UsableCase {
    const char* name;
    std::string bytes;
    int textures;
    const char* note;  // a word of the expected note, or "" for none
};

TEST(TxdBinary, FilesTheGameReadsDespiteOddities) {
    std::string stamp = SmallWitness();
    // Offset 8 is the stamp in the outermost header. The stamps of the inner sections stay as they
    // were.
    Put32(stamp, 8, 0x1003FFFF);
    std::string device = SmallWitness();
    // Offset 26 is the second half of the dictionary struct's body, right after the texture count
    // at 24.
    Put16(device, 26, 1);
    const UsableCase cases[] = {
        {"zero textures", WitnessDictionary({}), 0, ""},
        {"another library stamp", stamp, 1, "stamp"},
        {"another device id", device, 1, "device"},
        {"bytes after the dictionary", SmallWitness() + "junk", 1, "after the dictionary"},
        {"text form", "RSKT-TXD 1\ntexture fmod 128 64\n", 1, ""},
    };
    for (const UsableCase& c : cases) {
        const auto r = simhost::ReadTxdBytes(c.bytes);
        EXPECT_TRUE(r.Usable()) << c.name << ": " << r.reason;
        EXPECT_EQ(static_cast<int>(r.textures.size()), c.textures) << c.name;
        // An empty string stands for no note. Where a note is expected there must be exactly one,
        // and the ASSERT ends the test before notes[0] is read from an empty list.
        if (*c.note) {
            ASSERT_EQ(r.notes.size(), 1u) << c.name;
            EXPECT_NE(r.notes[0].find(c.note), std::string::npos) << c.name << ": " << r.notes[0];
        } else {
            EXPECT_TRUE(r.notes.empty()) << c.name;
        }
    }
}

struct BrokenCase {
    const char* name;
    // Damages the copy it is given. It may change the length as well as the bytes.
    std::function<void(std::string&)> breakIt;
    simhost::TxdProblem problem;
    const char* says;  // part of the reason
};

TEST(TxdBinary, BrokenFilesAreRefusedWithTheirReason) {
    using P = simhost::TxdProblem;
    // The cases work on the offsets listed above SmallWitness and mostly change one field, so that
    // the check meant is the one that answers. With count 2, for instance, the reader looks for a
    // second texture at 172 and finds the dictionary's extension there, which makes it a wrong
    // section and not a cut file.
    const BrokenCase cases[] = {
        {"empty", [](std::string& b) { b.clear(); }, P::Empty, "empty"},
        {"cut inside the first header", [](std::string& b) { b.resize(8); }, P::Truncated, "cut short"},
        {"cut one byte short", [](std::string& b) { b.pop_back(); }, P::Truncated, "cut short"},
        {"cut inside the pixels", [](std::string& b) { b.resize(150); }, P::Truncated, "cut short"},
        {"a texture native first", [](std::string& b) { Put32(b, 0, 0x15); }, P::WrongSection, "0x16"},
        {"a PNG renamed", [](std::string& b) { b = "\x89PNG\r\n\x1a\n" + std::string(40, '\0'); }, P::WrongSection,
         "texture dictionary"},
        {"dictionary struct of another type", [](std::string& b) { Put32(b, 12, 0x03); }, P::WrongSection, "struct"},
        {"texture of another type", [](std::string& b) { Put32(b, 28, 0x16); }, P::WrongSection, "0x15"},
        {"texture without its extension", [](std::string& b) { Put32(b, 160, 0x01); }, P::WrongSection, "extension"},
        {"count 2 with one texture", [](std::string& b) { Put16(b, 24, 2); }, P::WrongSection, "texture 2"},
        {"Direct3D 8 texture", [](std::string& b) { Put32(b, 52, 8); }, P::WrongPlatform, "platform 8"},
        {"PS2 texture", [](std::string& b) { Put32(b, 52, 0x00325350); }, P::WrongPlatform, "platform 3298128"},
        {"dictionary larger than its sections",
         [](std::string& b) {
             // The body grows from 172 to 176 bytes and the file by the same four. The file is
             // thus long enough and not reported as truncated; what is wrong is that the sections
             // inside fill only 172.
             Put32(b, 4, 176);
             b.append(4, '\0');
         },
         P::SizesDoNotNest, "holds 176 bytes"},
        {"texture one byte short", [](std::string& b) { Put32(b, 32, 131); }, P::SizesDoNotNest, "do not nest"},
        {"texture struct larger than header and pixels",
         [](std::string& b) {
             // Four bytes go in behind the pixels, and the struct (108 to 112), the texture (132
             // to 136) and the dictionary (172 to 176) are enlarged to match. The sections then
             // nest correctly and only the struct's own content, 88 + 4 + 16 bytes, falls short of
             // its size.
             Put32(b, 44, 112);
             b.insert(160, 4, '\0');
             Put32(b, 32, 136);
             Put32(b, 4, 176);
         },
         P::SizesDoNotNest, "more than its header and pixels"},
        {"texture struct smaller than its header", [](std::string& b) { Put32(b, 44, 40); }, P::SizesDoNotNest,
         "88-byte"},
        {"dictionary struct of 8 bytes", [](std::string& b) { Put32(b, 16, 8); }, P::SizesDoNotNest, "4"},
        {"level size not width x height x 4", [](std::string& b) { Put32(b, 140, 12); }, P::BadRaster, "take 16 bytes"},
        {"zero width", [](std::string& b) { Put16(b, 132, 0); }, P::BadRaster, "0 x 2"},
        {"no mip level", [](std::string& b) { b[137] = 0; }, P::BadRaster, "no mip level"},
        {"two levels, pixels for one", [](std::string& b) { b[137] = 2; }, P::SizesDoNotNest, "mip level 1"},
        {"text form with a bad line", [](std::string& b) { b = "RSKT-TXD 1\ntexture fmod 128\n"; }, P::BadText, "text"},
    };
    for (const BrokenCase& c : cases) {
        // A fresh witness for each case, so that damage does not add up.
        std::string bytes = SmallWitness();
        c.breakIt(bytes);
        const auto r = simhost::ReadTxdBytes(bytes);
        EXPECT_EQ(r.problem, c.problem) << c.name << ": " << r.reason;
        // A refused file hands out no textures, not even those read before the fault was met.
        EXPECT_TRUE(r.textures.empty()) << c.name;
        EXPECT_NE(r.reason.find(c.says), std::string::npos) << c.name << ": " << r.reason;
    }
}

// Every cut and every single-byte change of a two-texture file reads
// without running past the bytes (ASan builds watch), and what reads is whole.
TEST(TxdBinary, EveryCutAndByteChangeReadsSafely) {
    const std::string two = WitnessDictionary({WitnessTexture("a", 1, 1, std::string("\1\2\3\4", 4), 1),
                                               WitnessTexture("b", 2, 1, std::string(8, '\x7F'), 1)});
    // n stays below the full size, so each cut lacks at least one byte and has to be refused.
    for (std::size_t n = 0; n < two.size(); ++n) {
        // A string of its own with just n bytes: a view into two would still have the rest of the
        // file behind it, and a read past the end would go unseen.
        const std::string cut = two.substr(0, n);
        EXPECT_FALSE(simhost::ReadTxdBytes(std::string_view(cut)).Usable()) << "cut at " << n;
    }
    for (std::size_t at = 0; at < two.size(); ++at) {
        // The values lie at the edges of a byte read as signed or unsigned. Some equal the byte
        // already there or land in a name or in pixels, so the file may stay readable and both
        // outcomes are accepted below.
        for (const unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            std::string bytes = two;
            bytes[at] = static_cast<char>(value);
            const auto r = simhost::ReadTxdBytes(bytes);
            if (r.Usable()) {
                EXPECT_LE(r.textures.size(), 2u) << at;
            } else {
                EXPECT_FALSE(r.reason.empty()) << at;
                EXPECT_TRUE(r.textures.empty()) << at;
            }
        }
    }
}

TEST(TxdBinary, WriterRefusesWhatTheFormatCannotHold) {
    // Each image breaks one rule only. The nameless one has its 1 x 1 x 4 bytes, and the one of
    // height 0 has the zero bytes that fit it. A side of 65536 is fine in the text form but does
    // not fit the 16-bit field here.
    const struct {
        const char* name;
        simhost::TxdImage image;
    } cases[] = {
        {"no name", {"", 1, 1, std::vector<std::uint8_t>(4)}},
        {"32-character name", {std::string(32, 'x'), 1, 1, std::vector<std::uint8_t>(4)}},
        {"zero height", {"fmod", 1, 0, {}}},
        {"side over 65535", {"fmod", 65536, 1, std::vector<std::uint8_t>(65536 * 4)}},
        {"pixels short of the size", {"fmod", 2, 2, std::vector<std::uint8_t>(12)}},
    };
    for (const auto& c : cases) EXPECT_THROW(simhost::WriteTxdBinary(c.image), std::invalid_argument) << c.name;
}

// Gives each test a new world and an empty folder of its own. The process id in the folder's name
// keeps test processes that run side by side apart.
class TxdLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        simhost::ResetWorld();
        dir_ = fs::path(::testing::TempDir()) / ("ruskelt_txd_test_" + std::to_string(::getpid()));
        // Cleared before use too, since a run that died before TearDown may have left files under
        // the same name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void Write(const std::string& name, const std::string& text) {
        // The stream is a temporary and closes at the end of this statement, so the content is on
        // file before a loader opens it.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // The path as the plugin passes it: its folder and the name joined by "\".
    std::string GamePath(const std::string& name) const { return dir_.string() + "\\" + name; }
    fs::path dir_;
};

TEST_F(TxdLoadTest, LoadsFromABackslashPathAndHandsOutTheFirstTexture) {
    Write("fmod.txd", simhost::FormatTxd({{"logo", 128, 64}, {"second", 4, 4}}));
    // The folder part has forward slashes and the last separator is a backslash, which the host's
    // file system takes for an ordinary character. The load succeeds only if the separator is
    // translated.
    GameTxdDictionary* d = LoadTxdFile(GamePath("fmod.txd").c_str());
    ASSERT_NE(d, nullptr);
    GameTexture* t = GetDictionaryTexture(d);
    ASSERT_NE(t, nullptr);
    // The texture is the dictionary's own first element and not a copy, so the pointer is good
    // only as long as the dictionary is.
    EXPECT_EQ(t, &d->textures.front());
    EXPECT_TRUE(simhost::TheWorld().IsKnownRaster(t->raster));
    EXPECT_EQ(simhost::TheWorld().RenderValueId(t->raster), "raster#1");
    // The world notes the path as it was passed, backslash included.
    EXPECT_EQ(simhost::TheWorld().TxdLoads(), std::vector<std::string>{GamePath("fmod.txd")});
}

TEST_F(TxdLoadTest, LoadsTheGamesBinaryForm) {
    // The file name is the same as in the text test, so the form has to be told from the content.
    Write("fmod.txd", simhost::WriteTxdBinary(SmallImage()));
    GameTxdDictionary* d = LoadTxdFile(GamePath("fmod.txd").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->infos.size(), 1u);
    EXPECT_EQ(d->infos[0].name, "fmod");
    EXPECT_NE(GetDictionaryTexture(d), nullptr);
}

TEST_F(TxdLoadTest, DictionaryWithoutTextureLoadsButHasNoTexture) {
    Write("empty.txd", "RSKT-TXD 1\n");
    GameTxdDictionary* d = LoadTxdFile(GamePath("empty.txd").c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(GetDictionaryTexture(d), nullptr);
    // A dictionary without textures is a valid answer, and asking it for one is not counted as a
    // fault.
    EXPECT_TRUE(simhost::TheWorld().Faults().empty());
}

// The game's loader never answers null for a file: what it cannot read
// gives a new, empty dictionary.
TEST_F(TxdLoadTest, MissingOrMalformedFileGivesAnEmptyDictionary) {
    Write("bad.txd", "RSKT-TXD 1\ntexture logo 128\n");
    std::string cut = simhost::WriteTxdBinary(SmallImage());
    // Byte 100 lies within the 88-byte texture header at 52 to 139, so the sizes in front of it
    // promise more than the file has.
    cut.resize(100);
    Write("cut.txd", cut);
    for (const std::string& path : {GamePath("bad.txd"), GamePath("cut.txd"), GamePath("missing.txd"), dir_.string()}) {
        GameTxdDictionary* d = LoadTxdFile(path.c_str());
        ASSERT_NE(d, nullptr) << path;
        EXPECT_EQ(GetDictionaryTexture(d), nullptr) << path;
    }
    // Null comes back only for a null path here; the unreadable files above gave a dictionary.
    EXPECT_EQ(LoadTxdFile(nullptr), nullptr);
    EXPECT_TRUE(simhost::TheWorld().Faults().empty());
}

// Only a regular file is read, judged on the file opened (never a name
// looked at first): a FIFO would block the game's loader, /dev/zero never end.
TEST_F(TxdLoadTest, OnlyARegularFileIsReadAndTheReasonIsSaid) {
    // Opening a FIFO for reading without a writer normally waits, so a reader that got this wrong
    // would hang the test and not just fail it.
    ASSERT_EQ(::mkfifo((dir_ / "fifo.txd").c_str(), 0600), 0);
    // Links are judged by what they point to: this one is refused as a FIFO, the one to good.txd
    // below is read.
    fs::create_symlink(dir_ / "fifo.txd", dir_ / "link.txd");
    Write("good.txd", simhost::WriteTxdBinary(SmallImage()));
    fs::create_symlink(dir_ / "good.txd", dir_ / "good-link.txd");
    const std::pair<fs::path, std::string> cases[] = {
        {dir_ / "fifo.txd", "it is a FIFO, not a regular file"},
        {dir_ / "link.txd", "it is a FIFO, not a regular file"},
        {"/dev/zero", "it is a device, not a regular file"},
        {dir_, "it is a folder, not a regular file"},
        {dir_ / "missing.txd", "it does not exist"},
        {dir_ / "good-link.txd", ""},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.string());
        // ReadTxdFile is called directly because LoadTxdFile turns these failures into an empty
        // dictionary and the reason would be lost.
        const simhost::TxdReading r = simhost::ReadTxdFile(path);
        EXPECT_EQ(r.reason, reason);
        // An empty reason stands for a usable file, in the table as in the reading.
        EXPECT_EQ(r.Usable(), reason.empty());
        if (!reason.empty()) {
            EXPECT_EQ(r.problem, simhost::TxdProblem::Unreadable);
        }
    }
}

}  // namespace
