// The plugin's process-wide tables for test programs that link the logic
// without the plugin object (whose constructor would start a log and attach
// handlers as soon as the test program starts). Tests set SoundRoot as needed.
#include "audio/sound_bank.h"
#include "core/frame_driver.h"

std::string SoundRoot;
BankMap BankCache;
InstanceMap InstanceTable;
