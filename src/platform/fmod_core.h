// The audio library seam: the subset of the FMOD Core API (2.03) that the
// plugin uses, declared by us from its published behaviour.
//
// The classes are opaque handles: they have no data members and the plugin
// only ever holds pointers handed out by the library. Which library stands
// behind them is decided at link time: the software audio engine in sim/audio
// on Linux, the run-time binding to fmod.dll in src/platform/win32 on Windows.
//
// Behaviour the plugin relies on:
//  - every call returns an FMOD_RESULT; FMOD_OK (0) is success, anything else
//    a failure;
//  - a channel whose sound has ended, or that was stopped, stays safe to call:
//    the call answers an error result and changes nothing;
//  - getVolume delivers a volume only together with FMOD_OK;
//  - isPlaying: a channel counts as stopped only on FMOD_OK with false;
//  - a channel started paused is silent until setPaused(false), and settings
//    made meanwhile hold from its first sample;
//  - System::update is the only call that advances the library.
#pragma once

#include <cstdint>

#include "platform/host_api.h"

using FMOD_RESULT = int;
using FMOD_MODE = unsigned int;
using FMOD_INITFLAGS = unsigned int;

// Result codes: FMOD's published values, so that a log line "r=%d" reads the
// same whichever library answered. Only FMOD_ERR_DLL_MISSING is ours.
enum : FMOD_RESULT {
    FMOD_OK = 0,
    FMOD_ERR_BADCOMMAND = 1,        // call not valid in this state (e.g. after close)
    FMOD_ERR_CHANNEL_ALLOC = 2,     // no free channel: the init() channel limit is reached
    FMOD_ERR_CHANNEL_STOLEN = 3,    // the channel's slot was handed to a newer channel
    FMOD_ERR_FILE_BAD = 13,         // the file could be opened but is not a sound we decode
    FMOD_ERR_FILE_NOTFOUND = 18,    // the file could not be opened
    FMOD_ERR_FORMAT = 19,           // a format or codec we do not decode
    FMOD_ERR_HEADER_MISMATCH = 20,  // FMOD_System_Create with a header version we don't serve
    FMOD_ERR_INITIALIZED = 27,      // init() called twice
    FMOD_ERR_INTERNAL = 28,         // injected or unexpected failure inside the library
    FMOD_ERR_INVALID_FLOAT = 29,    // a float argument that is NaN or infinite
    FMOD_ERR_INVALID_HANDLE = 30,   // a stale channel, or an object already released
    FMOD_ERR_INVALID_PARAM = 31,    // a null or out-of-range argument
    FMOD_ERR_MEMORY = 38,           // the library could not allocate
    FMOD_ERR_NEEDS3D = 40,          // a 3D call on a 2D channel
    FMOD_ERR_NOTREADY = 46,         // init() has not been called
    FMOD_ERR_UNINITIALIZED = 67,    // operation needs an initialised system
    FMOD_ERR_UNSUPPORTED = 68,      // operation not supported by this object
    FMOD_ERR_DLL_MISSING = 1001,    // ours: fmod.dll (or one of its functions) not found
};

// The mode bits the plugin uses.
enum : FMOD_MODE {
    FMOD_DEFAULT = 0x0,
    FMOD_LOOP_OFF = 0x1,
    FMOD_LOOP_NORMAL = 0x2,
    FMOD_2D = 0x8,
    FMOD_3D = 0x10,
    FMOD_CREATESAMPLE = 0x100,
};

enum : FMOD_INITFLAGS {
    FMOD_INIT_NORMAL = 0x0,
};

// Header version of FMOD 2.03.09, passed to FMOD_System_Create.
inline constexpr unsigned int FMOD_VERSION = 0x00020309;

struct FMOD_VECTOR {
    float x;
    float y;
    float z;
};

// Never filled by the plugin; declared so that createSound has its real shape.
struct FMOD_CREATESOUNDEXINFO;

namespace FMOD {

class Sound;
class Channel;
class ChannelGroup;

class RUSKELT_HOST_API System {
public:
    FMOD_RESULT init(int maxChannels, FMOD_INITFLAGS flags, void* extraDriverData);
    FMOD_RESULT createSound(const char* nameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound);
    FMOD_RESULT playSound(Sound* sound, ChannelGroup* channelGroup, bool paused, Channel** channel);
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                        const FMOD_VECTOR* forward, const FMOD_VECTOR* up);
    FMOD_RESULT update();
    FMOD_RESULT close();
    FMOD_RESULT release();

    System() = delete;
    System(const System&) = delete;
    System& operator=(const System&) = delete;
};

class RUSKELT_HOST_API Sound {
public:
    FMOD_RESULT setMode(FMOD_MODE mode);
    FMOD_RESULT setLoopCount(int loopCount);
    FMOD_RESULT release();

    Sound() = delete;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
};

class RUSKELT_HOST_API ChannelControl {
public:
    FMOD_RESULT setMode(FMOD_MODE mode);
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel);
    FMOD_RESULT set3DMinMaxDistance(float minDistance, float maxDistance);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    FMOD_RESULT setPitch(float pitch);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT isPlaying(bool* isPlaying);
    FMOD_RESULT stop();

    ChannelControl() = delete;
    ChannelControl(const ChannelControl&) = delete;
    ChannelControl& operator=(const ChannelControl&) = delete;
};

class RUSKELT_HOST_API Channel : public ChannelControl {
public:
    FMOD_RESULT setLoopCount(int loopCount);

    Channel() = delete;
};

}  // namespace FMOD

RUSKELT_HOST_API FMOD_RESULT FMOD_System_Create(FMOD::System** system, unsigned int headerVersion);
