#include "core/plugin.h"

#include "audio/audio_system.h"
#include "core/frame_driver.h"
#include "core/log.h"
#include "core/muting.h"
#include "core/shutdown.h"
#include "platform/game_host.h"

RuskeltPlugin::RuskeltPlugin() {
    // The log comes first, so that every later line follows its "Log started".
    StartLog();
    Events::onStartup.after += OnStartupHandler;
    Events::onFrame.after += OnFrameHandler;
    Events::onPauseAllSounds.before += OnPauseAllSoundsHandler;
    Events::onMenuFrame.after += OnMenuFrameHandler;
    Log("RuskeltPlugin constructed (menu/pause handlers attached)");
}

// The handlers stay attached: the events outlive the module only in a host
// that is itself going away.
RuskeltPlugin::~RuskeltPlugin() {
    ShutdownAudio();
    Log("RuskeltPlugin destructed");
}

void OnStartupHandler() {
    // Start-up must never let an exception into the game's own start-up code.
    try {
        InitFMOD();
    } catch (...) {
    }
}

void OnFrameHandler() {
    // An exception must never reach the game's frame processing: whatever
    // the frame driver lets out ends this frame's work; the next frame tries
    // again.
    try {
        OnProcess();
    } catch (...) {
    }
}
