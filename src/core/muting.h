// Muting and restoring every instance's channels (pause, pause-all-sounds, menu).
#pragma once

// Mutes (true) or restores (false) every instance. Holds AudioMutex throughout.
void SetAllInstancesMuted(bool mute);

// Handler of Events::onPauseAllSounds (before-list).
void OnPauseAllSoundsHandler();
// Handler of Events::onMenuFrame (after-list).
void OnMenuFrameHandler();
