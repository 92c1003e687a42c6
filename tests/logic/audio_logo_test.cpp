// The FMOD logo: loading it, and drawing it on menu page 3 at its scaled place.
#include <gtest/gtest.h>

#include "audio/logo.h"
#include "host/txd_file.h"
#include "platform/game_host.h"
#include "support/plugin_fixture.h"

namespace {

using rtest::LogMessages;

// Writes small texture dictionaries to disk, loads them through the logo code and reads back what
// the simulated host recorded. Loading sets logoDictionary, logoTexture and logoLoaded; drawing
// then depends on that outcome and on World().currentMenuPage being 3. The host's draw and
// render-state records grow with each draw, so a test either counts from a mark or expects them to
// stay empty.
class LogoTest : public rtest::PluginTest {
protected:
    std::string WriteTxd(const std::vector<simhost::TxdTextureInfo>& textures) {
        const auto path = Dir() / "fmod.txd";
        rtest::WriteFile(path, simhost::FormatTxd(textures));
        return path.string();
    }
};

TEST_F(LogoTest, TheRectangleKeepsItsSizeAndMovesWithTheScreen) {
    LoadFMODLogoFrom(WriteTxd({{"fmod", 128, 64}}));
    ASSERT_TRUE(logoLoaded);
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"LoadFMODLogo: loaded logo.txd"});
    struct Case {
        int width, height;
        float left, top, right, bottom;
    };
    // The expected numbers fit a scale of the shorter side over 1080, applied to the margins
    // alone. For 800x600 that is 600/1080 = 0.556: left is 50 * 0.556 = 27.8, cut to 27, and top
    // is 600 minus 150 * 0.556 = 83.3, cut to 83, giving 517. Right and bottom then add the
    // unscaled texture size, 128 and 64.
    const Case cases[] = {
        {1920, 1080, 50, 930, 178, 994},
        {1280, 720, 33, 620, 161, 684},
        {800, 600, 27, 517, 155, 581},
        {1080, 1920, 50, 1770, 178, 1834},  // taller than wide: the width scales
    };
    World().currentMenuPage = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        World().screenWidth = c.width;
        World().screenHeight = c.height;
        // Both records still hold the entries of earlier rows, so the counts taken here mark where
        // this row's entries begin.
        const std::size_t draws = World().Draws().size();
        const std::size_t states = World().RenderStates().size();
        DrawFMODLogo();
        ASSERT_EQ(World().Draws().size(), draws + 1);
        const simhost::PrimitiveDraw& draw = World().Draws().back();
        EXPECT_EQ(draw.type, 5);
        EXPECT_EQ(draw.count, 4);
        EXPECT_TRUE(draw.spriteVertices);
        EXPECT_EQ(draw.raster, "raster#1");
        EXPECT_EQ(draw.left, c.left);
        EXPECT_EQ(draw.top, c.top);
        EXPECT_EQ(draw.right, c.right);
        EXPECT_EQ(draw.bottom, c.bottom);
        // The texture is bound before and cleared (not put back) after.
        ASSERT_EQ(World().RenderStates().size(), states + 2);
        EXPECT_EQ(World().RenderStates()[states].state, 1);
        EXPECT_EQ(World().RenderStates()[states].value, "raster#1");
        EXPECT_EQ(World().RenderStates()[states + 1].state, 1);
        EXPECT_EQ(World().RenderStates()[states + 1].value, "0");
    }
    // White corners.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(World().SpriteVerticesArray()[i].colour, 0xFFFFFFFFu);
    EXPECT_TRUE(World().Faults().empty());
}

TEST_F(LogoTest, OnlyPageThreeShowsTheLogo) {
    LoadFMODLogoFrom(WriteTxd({{"fmod", 128, 64}}));
    // 2 and 4 are the direct neighbours of the logo's page, so a range check in place of an exact
    // one would show up here.
    for (int page : {-1, 0, 2, 4, 42}) {
        SCOPED_TRACE(page);
        World().currentMenuPage = static_cast<int8_t>(page);
        DrawFMODLogo();
    }
    EXPECT_TRUE(World().Draws().empty());
    // The page is tested before the texture is bound: even the render state stays untouched on
    // other pages.
    EXPECT_TRUE(World().RenderStates().empty());
}

TEST_F(LogoTest, WithoutFmodTxdBesideThePluginNothingIsEverDrawn) {
    LoadFMODLogo();
    const std::string path = PluginFilePath("fmod.txd");
    EXPECT_EQ(World().TxdLoads(), std::vector<std::string>{path});
    // As in the game: a missing file gives an empty dictionary, never null.
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"LoadFMODLogo: txd carregado mas texture n\xE3o encontrada"});
    // The dictionary pointer is set although there is no logo, so it cannot serve as the sign that
    // drawing is possible; logoLoaded is that sign.
    EXPECT_NE(logoDictionary, nullptr);
    EXPECT_FALSE(logoLoaded);
    World().currentMenuPage = 3;
    DrawFMODLogo();
    EXPECT_TRUE(World().Draws().empty());
    EXPECT_TRUE(World().RenderStates().empty());
}

TEST_F(LogoTest, ADictionaryWithoutTextureStaysLoadedWithoutLogoAndSaysSoInWindows1252) {
    LoadFMODLogoFrom(WriteTxd({}));
    EXPECT_FALSE(logoLoaded);
    EXPECT_NE(logoDictionary, nullptr);
    EXPECT_EQ(logoTexture, nullptr);
    // The raw bytes are compared because the encoding matters: the letter must be the single byte
    // E3, where UTF-8 would write C3 A3, and the line must end in CR LF.
    const std::string bytes = rtest::ReadLogBytes();
    EXPECT_NE(bytes.find(" : LoadFMODLogo: txd carregado mas texture n\xE3"
                         "o encontrada\r\n"),
              std::string::npos);
    World().currentMenuPage = 3;
    DrawFMODLogo();
    EXPECT_TRUE(World().Draws().empty());
}

}  // namespace
