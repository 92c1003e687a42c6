/*
 * Loads a texture dictionary, keeps its texture and draws it as a four-vertex fan near the bottom
 * left of one menu page. The loaders fill the three globals and DrawFMODLogo reads them, with
 * logoLoaded as the gate. Exceptions stop here, so a failing logo disturbs neither the audio
 * start-up nor the menu.
 */
#include "audio/logo.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"
#include "platform/game_host.h"

bool logoLoaded = false;
GameTxdDictionary* logoDictionary = nullptr;
GameTexture* logoTexture = nullptr;

namespace {

constexpr int kLogoMenuPage = 3;
constexpr float kLogoWidth = 128.0f;
constexpr float kLogoHeight = 64.0f;
constexpr float kLogoLeft = 50.0f;
constexpr float kLogoAboveBottom = 150.0f;
constexpr int kTextureRasterState = 1;
constexpr int kTriangleFan = 5;
constexpr GameColor kWhite{255, 255, 255, 255};

// Resets all three together, so a load that threw halfway leaves DrawFMODLogo nothing to use.
void ForgetLogo() {
    Log("LoadFMODLogo: excecao ao carregar logo.txd");
    logoDictionary = nullptr;
    logoTexture = nullptr;
    logoLoaded = false;
}

}  // namespace

float ScaleToScreen(float value) {
    const float shorter = static_cast<float>(std::min(ScreenWidth(), ScreenHeight()));
    // Sizes are meant for a shorter side of 1080 and cut to whole pixels: at 1280x720, 50 gives
    // 33.33 and so 33.
    return std::trunc(value * shorter / 1080.0f);
}

float FromScreenBottom(float value) { return static_cast<float>(ScreenHeight()) - ScaleToScreen(value); }

void LoadFMODLogo() {
    std::string path;
    try {
        path = PluginFilePath("fmod.txd");
    } catch (...) {
        ForgetLogo();
        return;
    }
    LoadFMODLogoFrom(path);
}

void LoadFMODLogoFrom(const std::string& path) {
    try {
        logoDictionary = LoadTxdFile(path.c_str());
        if (logoDictionary == nullptr) {
            Log("LoadFMODLogo: logo.txd nao encontrado em %s", path.c_str());
            return;
        }
        logoTexture = GetDictionaryTexture(logoDictionary);
        // The flag goes up only with a texture in hand, which is why DrawFMODLogo can use
        // logoTexture without a null check.
        if (logoTexture != nullptr) {
            logoLoaded = true;
            Log("LoadFMODLogo: loaded logo.txd");
        } else {
            // Windows-1252: 0xE3 is the a with tilde.
            Log("LoadFMODLogo: txd carregado mas texture n\xE3"
                "o encontrada");
        }
    } catch (...) {
        ForgetLogo();
    }
}

void DrawFMODLogo() {
    if (!logoLoaded) return;
    try {
        if (CurrentMenuPage() != kLogoMenuPage) return;
        SetRenderState(kTextureRasterState, logoTexture->raster);
        const float x = ScaleToScreen(kLogoLeft);
        const float y = FromScreenBottom(kLogoAboveBottom);
        GameRect rect{};
        // The position scales with the screen but the size does not: at 1280x720 the logo spans y
        // 620 to 684.
        BuildRect(&rect, x, y, x + kLogoWidth, y + kLogoHeight);
        SetSpriteVertices(&rect, kWhite, kWhite, kWhite, kWhite);
        DrawScreenPrimitive(kTriangleFan, SpriteVertices(), 4);
        // Cleared, not put back: the menu's next drawing sets its own.
        SetRenderState(kTextureRasterState, nullptr);
    } catch (...) {
    }
}
