// Follows the plugin's channels through the audio engine's journal, frame by
// frame: which sound each channel plays (by the bank key of its file:
// "idle", "engine", "wind", "shiftup", ...), the pitch and volume the plugin
// had set on it when the frame was mixed (after the frame's calls), and
// where it had placed it. A vehicle's channels are told apart by that position, which
// the plugin copies from the vehicle.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio/call_record.h"
#include "audio/engine.h"

namespace simdrive {

// The bank key of a sound file path: its last component ("\" or "/"
// separated) up to the last ".".
std::string SoundKeyOfPath(const std::string& path);

struct WatchedChannel {
    int id = 0;
    std::string key;
    std::optional<float> pitch;
    std::optional<float> volume;
    std::optional<FMOD_VECTOR> pos;
};

class ChannelWatch {
public:
    // Takes one frame's journal entries (in call order), as the calls left
    // them (simaudio::TakeRawJournal). One-shots started by them are the
    // frame's events until the next call.
    void Consume(const std::vector<simaudio::RawJournalEntry>& entries);

    // The "idle" or "engine" loop that was playing at the frame's mix and
    // placed at `pos`, if any (the newest one if several).
    std::optional<WatchedChannel> LoopAt(const FMOD_VECTOR& pos) const;
    // The "wind" channel that was playing at the frame's mix, placed at `pos`.
    std::optional<WatchedChannel> WindAt(const FMOD_VECTOR& pos) const;
    // Keys of the one-shots ("shiftup", "shiftdn", "backfire") started in the
    // last consumed frame and placed at `pos` (or never placed), in call order.
    std::vector<std::string> EventsAt(const FMOD_VECTOR& pos) const;

private:
    std::optional<WatchedChannel> Newest(const FMOD_VECTOR& pos, bool wind) const;

    std::map<int, std::string> soundKeys_;    // sound id -> key
    std::map<int, WatchedChannel> loops_;     // live loop and wind channels by id
    std::map<int, WatchedChannel> mixed_;     // loops_ as they stood at the last mix
    std::vector<WatchedChannel> frameShots_;  // one-shots of the last frame
};

}  // namespace simdrive
