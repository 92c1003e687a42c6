#include "drive/channel_watch.h"

#include <cstring>

namespace simdrive {
namespace {

using RawEntry = simaudio::RawJournalEntry;

// A value of the entry by name (an output as well as an argument: the two
// never share a name). The values are read as passed, never through text.
const simaudio::JournalArg* Value(const RawEntry& e, const char* name, bool output) {
    if (output) {
        return e.hasOutput && std::strcmp(e.output.name, name) == 0 ? &e.output.value : nullptr;
    }
    for (std::size_t i = 0; i < e.argCount; ++i) {
        if (std::strcmp(e.args[i].name, name) == 0) return &e.args[i].value;
    }
    return nullptr;
}

std::optional<int> IntValue(const RawEntry& e, const char* name, bool output = false) {
    const simaudio::JournalArg* v = Value(e, name, output);
    if (v == nullptr) return std::nullopt;
    const std::optional<long long> n = v->AsInt();
    return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

std::optional<float> FloatValue(const RawEntry& e, const char* name) {
    const simaudio::JournalArg* v = Value(e, name, false);
    return v != nullptr ? v->AsFloat() : std::nullopt;
}

// A null vector (or any other kind of value): none.
std::optional<FMOD_VECTOR> VectorValue(const RawEntry& e, const char* name) {
    const simaudio::JournalArg* v = Value(e, name, false);
    return v != nullptr ? v->AsVector() : std::nullopt;
}

bool Is(const RawEntry& e, const char* call) { return std::strcmp(e.call, call) == 0; }

bool Same(const FMOD_VECTOR& a, const FMOD_VECTOR& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool IsLoopKey(const std::string& key) { return key == "idle" || key == "engine" || key == "wind"; }
bool IsShotKey(const std::string& key) { return key == "shiftup" || key == "shiftdn" || key == "backfire"; }

}  // namespace

std::string SoundKeyOfPath(const std::string& path) {
    std::string::size_type slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string::size_type dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void ChannelWatch::Consume(const std::vector<simaudio::RawJournalEntry>& entries) {
    frameShots_.clear();
    for (const RawEntry& e : entries) {
        if (Is(e, "System::createSound")) {
            std::optional<int> sound = IntValue(e, "sound", true);
            const simaudio::JournalArg* name = Value(e, "name", false);
            if (e.result == FMOD_OK && sound && name != nullptr) {
                soundKeys_[*sound] = SoundKeyOfPath(name->Render(e.text));
            }
            continue;
        }
        if (Is(e, "System::playSound")) {
            std::optional<int> channel = IntValue(e, "channel", true);
            std::optional<int> sound = IntValue(e, "sound");
            if (e.result != FMOD_OK || !channel || !sound) {
                continue;
            }
            auto key = soundKeys_.find(*sound);
            if (key == soundKeys_.end()) {
                continue;
            }
            if (IsLoopKey(key->second)) {
                loops_[*channel] = WatchedChannel{*channel, key->second, {}, {}, {}};
            } else if (IsShotKey(key->second)) {
                frameShots_.push_back(WatchedChannel{*channel, key->second, {}, {}, {}});
            }
            continue;
        }
        if (e.kind != simaudio::ObjectKind::Channel) {
            continue;
        }
        WatchedChannel* watched = nullptr;
        auto loop = loops_.find(e.objectId);
        if (loop != loops_.end()) {
            watched = &loop->second;
        } else {
            for (WatchedChannel& shot : frameShots_) {
                if (shot.id == e.objectId) {
                    watched = &shot;
                }
            }
        }
        if (watched == nullptr) {
            continue;
        }
        // A stopped channel, or one that answers as stale, is gone.
        if (Is(e, "ChannelControl::stop") || e.result == FMOD_ERR_INVALID_HANDLE ||
            e.result == FMOD_ERR_CHANNEL_STOLEN) {
            if (loop != loops_.end()) {
                loops_.erase(loop);
            }
            continue;
        }
        // A 2D channel (the wind) refuses a position, but the plugin still
        // says which vehicle it belongs to by placing it there.
        const bool placedIn2D = e.result == FMOD_ERR_NEEDS3D && Is(e, "ChannelControl::set3DAttributes");
        if (e.result != FMOD_OK && !placedIn2D) {
            continue;
        }
        if (Is(e, "ChannelControl::setPitch")) {
            watched->pitch = FloatValue(e, "pitch");
        } else if (Is(e, "ChannelControl::setVolume")) {
            watched->volume = FloatValue(e, "volume");
        } else if (Is(e, "ChannelControl::set3DAttributes")) {
            if (std::optional<FMOD_VECTOR> pos = VectorValue(e, "pos")) {
                watched->pos = pos;
            }
        }
    }
    // The library mixes once the frame's calls are made, on its own clock:
    // every volume and pitch of the frame (a menu's mute included) is heard
    // in it, whether or not the plugin called System::update.
    mixed_ = loops_;
}

std::optional<WatchedChannel> ChannelWatch::Newest(const FMOD_VECTOR& pos, bool wind) const {
    std::optional<WatchedChannel> found;
    for (const auto& [id, ch] : mixed_) {
        if ((ch.key == "wind") == wind && ch.pos && Same(*ch.pos, pos)) {
            found = ch;  // ascending ids: the last match is the newest
        }
    }
    return found;
}

std::optional<WatchedChannel> ChannelWatch::LoopAt(const FMOD_VECTOR& pos) const { return Newest(pos, false); }
std::optional<WatchedChannel> ChannelWatch::WindAt(const FMOD_VECTOR& pos) const { return Newest(pos, true); }

std::vector<std::string> ChannelWatch::EventsAt(const FMOD_VECTOR& pos) const {
    std::vector<std::string> keys;
    for (const WatchedChannel& shot : frameShots_) {
        if (!shot.pos || Same(*shot.pos, pos)) {
            keys.push_back(shot.key);
        }
    }
    return keys;
}

}  // namespace simdrive
