#include "drive/channel_watch.h"

#include <cstdlib>

namespace simdrive {
namespace {

const std::string* Value(const std::vector<simaudio::JournalValue>& values, const char* name) {
    for (const simaudio::JournalValue& v : values) {
        if (v.name == name) {
            return &v.value;
        }
    }
    return nullptr;
}

std::optional<int> IntValue(const std::vector<simaudio::JournalValue>& values, const char* name) {
    const std::string* v = Value(values, name);
    if (v == nullptr || v->empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    long n = std::strtol(v->c_str(), &end, 10);
    return *end == '\0' ? std::optional<int>(static_cast<int>(n)) : std::nullopt;
}

std::optional<float> FloatValue(const std::vector<simaudio::JournalValue>& values, const char* name) {
    const std::string* v = Value(values, name);
    if (v == nullptr || v->empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    float f = std::strtof(v->c_str(), &end);
    return *end == '\0' ? std::optional<float>(f) : std::nullopt;
}

// "x,y,z" as the journal writes vectors; "null" or anything else: none.
std::optional<FMOD_VECTOR> VectorValue(const std::vector<simaudio::JournalValue>& values, const char* name) {
    const std::string* v = Value(values, name);
    if (v == nullptr) {
        return std::nullopt;
    }
    const char* p = v->c_str();
    char* end = nullptr;
    float xyz[3];
    for (int i = 0; i < 3; ++i) {
        xyz[i] = std::strtof(p, &end);
        if (end == p || (i < 2 && *end != ',') || (i == 2 && *end != '\0')) {
            return std::nullopt;
        }
        p = end + 1;
    }
    return FMOD_VECTOR{xyz[0], xyz[1], xyz[2]};
}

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

void ChannelWatch::Consume(const std::vector<simaudio::JournalEntry>& entries) {
    frameShots_.clear();
    for (const simaudio::JournalEntry& e : entries) {
        if (e.call == "System::createSound") {
            std::optional<int> sound = IntValue(e.outputs, "sound");
            const std::string* name = Value(e.args, "name");
            if (e.result == FMOD_OK && sound && name != nullptr) {
                soundKeys_[*sound] = SoundKeyOfPath(*name);
            }
            continue;
        }
        if (e.call == "System::playSound") {
            std::optional<int> channel = IntValue(e.outputs, "channel");
            std::optional<int> sound = IntValue(e.args, "sound");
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
        if (e.call == "ChannelControl::stop" || e.result == FMOD_ERR_INVALID_HANDLE ||
            e.result == FMOD_ERR_CHANNEL_STOLEN) {
            if (loop != loops_.end()) {
                loops_.erase(loop);
            }
            continue;
        }
        // A 2D channel (the wind) refuses a position, but the plugin still
        // says which vehicle it belongs to by placing it there.
        const bool placedIn2D = e.result == FMOD_ERR_NEEDS3D && e.call == "ChannelControl::set3DAttributes";
        if (e.result != FMOD_OK && !placedIn2D) {
            continue;
        }
        if (e.call == "ChannelControl::setPitch") {
            watched->pitch = FloatValue(e.args, "pitch");
        } else if (e.call == "ChannelControl::setVolume") {
            watched->volume = FloatValue(e.args, "volume");
        } else if (e.call == "ChannelControl::set3DAttributes") {
            if (std::optional<FMOD_VECTOR> pos = VectorValue(e.args, "pos")) {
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
