// Release of everything the plugin holds in the audio library, at unload.
#pragma once

void ShutdownAudio();
