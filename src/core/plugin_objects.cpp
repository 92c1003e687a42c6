// The process-wide objects of the plugin module, in the order they must be
// built (one translation unit, so the order is the order of definition) and
// torn down (the reverse).
#include "audio/sound_bank.h"
#include "core/frame_driver.h"
#include "core/plugin.h"
#include "platform/game_host.h"

std::string SoundRoot = PluginFilePath("rskt");
BankMap BankCache;
InstanceMap InstanceTable;

namespace {
RuskeltPlugin ThePlugin;
}  // namespace
