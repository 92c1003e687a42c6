// Release of everything the plugin holds in the audio library, at unload.
#pragma once

// Releases every sound and bank, stops every instance channel, then closes and
// releases the audio system. Empties both tables; throws nothing.
//
// While the process is ending (ProcessExiting), it makes no call into the
// audio library at all: it logs that the library is left to the system and
// only forgets the plugin's own records of it.
void ShutdownAudio();
