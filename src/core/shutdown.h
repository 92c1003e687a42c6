// Release of everything the plugin holds in the audio library, at unload.
#pragma once

// Releases every sound and bank, stops every instance channel, then closes and
// releases the audio system. Empties both tables; throws nothing.
void ShutdownAudio();
