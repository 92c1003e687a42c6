// The FMOD logo on menu page 3.
#pragma once

#include <string>

#include "platform/game_layout.h"

extern bool logoLoaded;
extern GameTxdDictionary* logoDictionary;
extern GameTexture* logoTexture;

// Loads "fmod.txd" beside the plugin (once per audio start-up).
void LoadFMODLogo();
// The same from a given dictionary file (LoadFMODLogo passes the plugin's own).
void LoadFMODLogoFrom(const std::string& path);
void DrawFMODLogo();

float ScaleToScreen(float value);
float FromScreenBottom(float value);
