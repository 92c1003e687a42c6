// The FMOD logo on menu page 3.
#pragma once

#include "platform/game_layout.h"

extern bool logoLoaded;
extern GameTxdDictionary* logoDictionary;
extern GameTexture* logoTexture;

void LoadFMODLogo();
void DrawFMODLogo();

float ScaleToScreen(float value);
float FromScreenBottom(float value);
