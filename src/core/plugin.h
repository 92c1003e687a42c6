// The one plugin object: its constructor starts the log and wires the
// handlers, its destructor shuts the audio down.
#pragma once

class RuskeltPlugin {
public:
    RuskeltPlugin();
    ~RuskeltPlugin();
    RuskeltPlugin(const RuskeltPlugin&) = delete;
    RuskeltPlugin& operator=(const RuskeltPlugin&) = delete;
};

// The four handlers, in the order they are attached (the other two are in
// muting.h). None lets an exception into the game.
void OnStartupHandler();
void OnFrameHandler();
