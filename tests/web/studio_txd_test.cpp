// fmod.txd made in Ruskelt-Studio.html (the browser decodes the PNG, the
// module's writer makes the file) against `ruskelt-sim make-txd` on the same
// PNG: the same bytes, and a refusal with the same reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/base64.h"
#include "support/file_io.h"
#include "support/png_fixture.h"
#include "web/studio_page.h"

namespace fs = std::filesystem;
using nlohmann::json;
using rtest::ShellQuote;

namespace {

// Makes a texture file from the same PNG twice, once by running the native command through the
// shell and once inside a headless Chromium page, and compares the two results. The fixture gives
// a test a scratch folder for its PNGs and the native output, and a page to drive. A test writes
// its PNGs first, runs the native command for the expected bytes or refusal, then asks the page,
// either through its script API or through the file input, and reads the answer back from the DOM.
// Teardown also fails a test whose page logged errors or made requests outside itself.
const std::string kSim = ShellQuote(RUSKELT_SIM_EXE);

// Packs three bytes into 24 bits and writes them as four 6-bit digits, padding a tail of one or
// two bytes with '='. The single byte 'M' (0x4D) becomes v = 0x4D0000, whose digits 19 and 16 give
// "TQ==". Empty input gives an empty string, as neither tail case matches.
std::string Base64(const std::string& bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep a negative char from sign-extending over its neighbours' bits, and v
        // stays below 2^24, so v >> 18 needs no mask.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
    }
    return out;
}

class StudioTxd : public ::testing::Test {
protected:
    // Either macro returns from SetUp, so the test body does not run but TearDown still does;
    // page_ is then empty and dir_ an empty path.
    void SetUp() override {
        bool fail = false;
        // The call sets fail, which decides whether a missing prerequisite counts as a failure or
        // only as a skip.
        if (const std::optional<std::string> why = rtest::StudioUnavailable(fail)) {
            if (fail) FAIL() << *why;
            GTEST_SKIP() << *why;
        }
        const std::optional<fs::path> chromium = rtest::FindChromium();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The process id and the test name keep parallel runs out of each other's folder.
        dir_ = fs::path(::testing::TempDir()) / ("ruskelt-studio-txd-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // This folder lies outside dir_, so the screenshot written here outlives TearDown.
        fs::create_directories(fs::path(RUSKELT_BINARY_DIR) / "test-artefacts");
        page_.emplace(*chromium, dir_, "studio-txd-" + name + "-chromium.log");
    }
    // The checks are non-fatal on purpose: a fatal one would return before the page is closed and
    // the folder removed. The page has to be asked while it is open, and it is destroyed before
    // the folder it was given goes away.
    void TearDown() override {
        if (page_) {
            for (const std::string& e : page_->Errors()) ADD_FAILURE() << e;
            for (const std::string& r : page_->OutsideRequests()) ADD_FAILURE() << "a request outside the page: " << r;
            EXPECT_EQ(page_->Eval("RuskeltStudio.errors()"), json::array());
            page_.reset();
        }
        fs::remove_all(dir_);
    }
    // make-txd run in the scratch folder on `png` (a name there): status, stderr's first line, the file.
    struct Native {
        // The tests expect 0 when the file was made and 2 when the command refused.
        int status;
        // txd stays empty when the command wrote no file.
        std::string err, txd;
    };
    Native MakeTxd(const std::string& png) {
        const fs::path out = dir_ / "native.txd";
        // Without this, a refused image would be reported with the file left by the call before
        // it.
        fs::remove(out);
        Native n;
        // Running inside dir_ lets the command take the bare file name, the name the file input
        // also shows the page, so messages that name the image can be compared word for word.
        n.status = rtest::Shell("cd " + ShellQuote(dir_.string()) + " && " + kSim + " make-txd " + ShellQuote(png) +
                                " --out native.txd > /dev/null 2> err.txt");
        n.err = rtest::ReadFile(dir_ / "err.txt");
        // If there is no newline, find gives npos and the whole text is kept.
        n.err = n.err.substr(0, n.err.find('\n'));
        if (fs::exists(out)) n.txd = rtest::ReadFile(out);
        return n;
    }
    fs::path dir_;
    std::optional<rtest::StudioPage> page_;
};

TEST_F(StudioTxd, MakesTheBytesMakeTxdMakesFromTheSamePng) {
    // Partial alpha is where a premultiplying decoder rounds colours.
    std::vector<std::uint8_t> rgba, ga;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            // Wraps to a byte, so the products below scatter over 0 to 255.
            const auto b = [](int v) { return static_cast<std::uint8_t>(v & 255); };
            // Alpha is 255 where x + y divides by 3 and varies elsewhere: (1, 2) is opaque, (1, 1)
            // has 20 and (4, 15) wraps to 0, so opaque, partial and fully transparent pixels are
            // all present.
            rgba.insert(rgba.end(),
                        {b(x * 37 + y * 11), b(x * 5 + y * 90), b(x * 200 + y), b((x + y) % 3 ? x * 4 + y * 16 : 255)});
            ga.insert(ga.end(), {b(x * 4 + y), b(x * 3 + y * 7)});
        }
    rtest::WriteFile(dir_ / "alpha.png", rtest::SimplifiedPng(64, 16, PNG_FORMAT_RGBA, rgba.data()));
    rtest::WriteFile(dir_ / "grey-alpha.png", rtest::SimplifiedPng(64, 16, PNG_FORMAT_GA, ga.data()));
    fs::copy_file(fs::path(RUSKELT_SOURCE_DIR) / "examples" / "placeholder-logo.png", dir_ / "placeholder-logo.png");

    for (const char* png : {"placeholder-logo.png", "alpha.png", "grey-alpha.png"}) {
        SCOPED_TRACE(png);
        const Native native = MakeTxd(png);
        ASSERT_EQ(native.status, 0) << native.err;
        // Bytes cross into the page and back as base64, since the script is text and the result
        // comes back as JSON. fromCharCode.apply passes each byte as an argument, which suits only
        // small textures like these.
        const json made =
            page_->Eval("RuskeltStudio.makeTxd(Uint8Array.from(atob('" + Base64(rtest::ReadFile(dir_ / png)) +
                        "'), (c) => c.charCodeAt(0))).then((t) => btoa(String.fromCharCode.apply(null, t)))");
        const std::optional<std::string> bytes = rtest::DecodeBase64(made.get<std::string>());
        ASSERT_TRUE(bytes.has_value()) << made;
        // Equal sizes are required before the loop below indexes both strings with one counter.
        ASSERT_EQ(bytes->size(), native.txd.size());
        // The pixels are the file's last bytes but 24 (two empty extensions).
        std::size_t first = 0;
        while (first < bytes->size() && (*bytes)[first] == native.txd[first]) ++first;
        // Comparing inside EXPECT_TRUE makes a failure print the first differing offset instead of
        // two binary dumps.
        EXPECT_TRUE(*bytes == native.txd) << "the page's fmod.txd differs from make-txd's first at byte " << first;
    }

    // Through the page as a player uses it: picked, then downloaded.
    page_->Click("#tabs [data-tab=logo]");
    page_->SetInputFiles("txd-file", {(dir_ / "placeholder-logo.png").string()});
    ASSERT_TRUE(page_->WaitFor("document.getElementById('txd-download')", 20));
    // 128 x 64 pixels at 4 bytes take 32768 bytes; with the 24 at the end, that leaves 144 of the
    // 32936 in front of the pixels.
    EXPECT_EQ(page_->Eval("document.getElementById('txd-ok').textContent").get<std::string>(),
              "fmod.txd: the texture \"fmod\", 128 x 64 pixels, 32-bit without transparency, 32936 bytes.");
    EXPECT_EQ(page_->Eval("document.getElementById('txd-download').download").get<std::string>(), "fmod.txd");
    const json shot = page_->Browser().Call("Page.captureScreenshot", {{"format", "png"}});
    const std::optional<std::string> screenshot = rtest::DecodeBase64(shot["data"].get<std::string>());
    ASSERT_TRUE(screenshot.has_value());
    rtest::WriteFile(fs::path(RUSKELT_BINARY_DIR) / "test-artefacts" / "studio-txd.png", *screenshot);
}

TEST_F(StudioTxd, SaysWhereTheBrowsersDecodingCannotEqualLibpngs) {
    std::vector<std::uint16_t> deep;
    // 1024 pixels of 16-bit samples. The second channel wraps (i = 68 gives 66436 - 65536 = 900),
    // and each third pixel is opaque.
    for (int i = 0; i < 64 * 16; ++i)
        deep.insert(deep.end(),
                    {static_cast<std::uint16_t>(i * 61), static_cast<std::uint16_t>(i * 977),
                     static_cast<std::uint16_t>(65535 - i * 13), static_cast<std::uint16_t>(i % 3 ? i * 50 : 65535)});
    rtest::WriteFile(dir_ / "deep.png", rtest::Png16NoColourSpace(64, 16, deep));
    rtest::WriteFile(dir_ / "linear.png", rtest::SimplifiedPng(64, 16, PNG_FORMAT_LINEAR_RGB_ALPHA, deep.data()));
    const struct {
        const char* png;
        int maxStep;       // the largest difference from make-txd's bytes, -1 for any
        const char* note;  // what the page tells the player
    } cases[] = {
        // The browser keeps a sample's high byte, libpng rounds it to the nearest.
        {"deep.png", 1, "16 bits a colour"},
        // 'none' leaves a stated gamma unapplied; libpng converts to sRGB.
        {"linear.png", -1, "states its own gamma (1.0000)"},
    };
    page_->Click("#tabs [data-tab=logo]");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.png);
        const Native native = MakeTxd(c.png);
        ASSERT_EQ(native.status, 0) << native.err;
        // With -1 the bytes are not compared at all, only the note is checked.
        if (c.maxStep >= 0) {
            const json made =
                page_->Eval("RuskeltStudio.makeTxd(Uint8Array.from(atob('" + Base64(rtest::ReadFile(dir_ / c.png)) +
                            "'), (c) => c.charCodeAt(0))).then((t) => btoa(String.fromCharCode.apply(null, t)))");
            const std::string bytes = rtest::DecodeBase64(made.get<std::string>()).value_or("");
            ASSERT_EQ(bytes.size(), native.txd.size());
            // Rounding can go either way by one: 4863 has the high byte 18 but 4863 / 257 = 18.92
            // rounds to 19, while 51200 has 200 and rounds to 199. The casts below matter too, as
            // signed chars would make 0xFF and 0x00 look one apart.
            int worst = 0;
            for (std::size_t i = 0; i < bytes.size(); ++i)
                worst = std::max(
                    worst, std::abs(static_cast<std::uint8_t>(bytes[i]) - static_cast<std::uint8_t>(native.txd[i])));
            EXPECT_LE(worst, c.maxStep);
        }
        // Clears the last result, or the wait below would be met at once by the previous case's
        // download link.
        page_->Eval("document.getElementById('txd-result').innerHTML = ''");
        page_->SetInputFiles("txd-file", {(dir_ / c.png).string()});
        ASSERT_TRUE(page_->WaitFor("document.getElementById('txd-download')", 20));
        const std::string notes =
            page_->Eval("[...document.querySelectorAll('.txd-note')].map((n) => n.textContent).join('\\n')")
                .get<std::string>();
        EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
    }

    // A browser without WebGL: the 2D canvas's premultiplied pixels, and the page says so.
    std::vector<std::uint8_t> rgba;
    // Alpha runs from 1 to 64, where premultiplying loses most: blue 200 at alpha 1 is stored as 1
    // and comes back as 255.
    for (int i = 0; i < 64; ++i)
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i * 4), 7, 200, static_cast<std::uint8_t>(i + 1)});
    rtest::WriteFile(dir_ / "faint.png", rtest::SimplifiedPng(8, 8, PNG_FORMAT_RGBA, rgba.data()));
    // Returns null for 'webgl' and passes other kinds on with the canvas as this. The patch stays
    // for the life of the page, so this part comes last in the test.
    page_->Eval(
        "(() => { const get = HTMLCanvasElement.prototype.getContext;"
        " HTMLCanvasElement.prototype.getContext = function (k, o) { return k === 'webgl' ? null : get.call(this, k, o); }; })()");
    page_->Eval("document.getElementById('txd-result').innerHTML = ''");
    page_->SetInputFiles("txd-file", {(dir_ / "faint.png").string()});
    ASSERT_TRUE(page_->WaitFor("document.getElementById('txd-download')", 20));
    EXPECT_NE(
        page_->Eval("document.getElementById('txd-result').textContent").get<std::string>().find("through a 2D canvas"),
        std::string::npos);
}

TEST_F(StudioTxd, RefusesWhatMakeTxdRefusesWithItsReason) {
    // One pixel more than the 4096 allowed on a side.
    const std::vector<std::uint8_t> wide(4097, 0);
    rtest::WriteFile(dir_ / "huge.png", rtest::SimplifiedPng(4097, 1, PNG_FORMAT_GRAY, wide.data()));
    rtest::WriteFile(dir_ / "logo.png", "GIF89a, renamed");
    // One byte over 64 MiB, and without a PNG signature, so both sides must also agree on which
    // reason they give.
    rtest::WriteFile(dir_ / "big.png", std::string((64u << 20) + 1, '\0'));
    page_->Click("#tabs [data-tab=logo]");
    for (const char* png : {"huge.png", "logo.png", "big.png"}) {
        SCOPED_TRACE(png);
        const Native native = MakeTxd(png);
        ASSERT_EQ(native.status, 2);
        const std::string prefix = "ruskelt-sim: make-txd refused: ";
        // rfind at position 0 is a starts-with test; the substr below relies on the prefix being
        // there.
        ASSERT_EQ(native.err.rfind(prefix, 0), 0u) << native.err;
        page_->Eval("document.getElementById('txd-result').innerHTML = ''");
        page_->SetInputFiles("txd-file", {(dir_ / png).string()});
        ASSERT_TRUE(page_->WaitFor("document.getElementById('txd-error')", 20));
        EXPECT_EQ(page_->Eval("document.getElementById('txd-error').textContent").get<std::string>(),
                  "Not made: " + native.err.substr(prefix.size()));
        EXPECT_FALSE(page_->Eval("!!document.getElementById('txd-download')").get<bool>());
    }
    // The API rejects with the same reason, naming the image as it is given none.
    const json api = page_->Eval(
        "RuskeltStudio.makeTxd(new TextEncoder().encode('not a png')).then(() => 'made', (e) => e.message)");
    EXPECT_EQ(api, "the image is not a PNG image (it does not start with the PNG signature)");

    // The module's own checks on what a script hands it.
    const struct {
        const char* image;
        const char* says;
    } pixels[] = {
        {"{width: 2, height: 2, rgba: new Uint8Array(15)}",
         "logo: 15 bytes of pixels for 2 x 2 pixels, which take 16 (4 a pixel: R, G, B, A)"},
        {"{width: 1.5, height: 2, rgba: new Uint8Array(12)}", "logo: the width and height are whole numbers of pixels"},
        {"{width: 0, height: 2}", "logo is 0 x 2 pixels: an image has at least one pixel on each side"},
        {"{width: 2 ** 32 + 2, height: 2}",
         "logo is 4294967298 x 2 pixels, larger than make-txd takes (4096 on a side)"},
    };
    for (const auto& c : pixels) {
        const json said =
            page_->Eval(std::string("RuskeltCore.load().then((core) => core.makeTxd(Object.assign({name: 'logo'}, ") +
                        c.image + "))).then(() => 'made', (e) => e.message)");
        // Only the start of the message is compared; an accepted image yields 'made' and fails
        // here.
        EXPECT_EQ(said.get<std::string>().rfind(c.says, 0), 0u) << c.image << ": " << said;
    }
}

}  // namespace
