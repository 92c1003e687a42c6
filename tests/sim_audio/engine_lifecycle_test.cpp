// System life: creation, init, the channel limit, close and release, and the
// live counts going back to zero.
#include <cmath>

#include "engine_fixture.h"

namespace enginetest {
namespace {

class LifecycleTest : public EngineTest {};

TEST_F(LifecycleTest, CreateChecksTheHeaderVersion) {
    // Starts as a non-null junk pointer so that the check below can tell whether the failed create
    // really wrote null to it.
    FMOD::System* system = reinterpret_cast<FMOD::System*>(0x1234);
    // One below the 0x20309 that FMOD_VERSION stands for, so even the smallest difference in
    // version is refused.
    EXPECT_EQ(FMOD_System_Create(&system, 0x20308), FMOD_ERR_HEADER_MISMATCH);
    EXPECT_EQ(system, nullptr);
    EXPECT_EQ(FMOD_System_Create(nullptr, FMOD_VERSION), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(simaudio::LiveSystems(), 0);
    ASSERT_EQ(FMOD_System_Create(&system, FMOD_VERSION), FMOD_OK);
    // The two refused creates used up no id: the first system that exists is number 1.
    EXPECT_EQ(simaudio::SystemId(system), 1);
    EXPECT_EQ(simaudio::LiveSystems(), 1);
}

TEST_F(LifecycleTest, CallsBeforeInitAnswerUninitialised) {
    const std::string path = MonoWav("a.wav", Ramp(10));
    FMOD::System* system = nullptr;
    ASSERT_EQ(FMOD_System_Create(&system, FMOD_VERSION), FMOD_OK);
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(system->createSound(path.c_str(), FMOD_3D, nullptr, &sound), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(system->update(), FMOD_ERR_UNINITIALIZED);

    // A refused init leaves the system uninitialised, which is why the next init can still
    // succeed.
    EXPECT_EQ(system->init(0, 0, nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(system->init(4, 0, nullptr), FMOD_OK);
    EXPECT_EQ(system->init(4, 0, nullptr), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(simaudio::InspectSystem(system)->maxChannels, 4);
    ASSERT_EQ(system->createSound(path.c_str(), FMOD_3D, nullptr, &sound), FMOD_OK);

    // Closing returns to the uninitialised state; the sound stays.
    ASSERT_EQ(system->close(), FMOD_OK);
    FMOD::Channel* channel = nullptr;
    // The sound is still valid here, so the refusal comes from the system's state and not from the
    // sound.
    EXPECT_EQ(system->playSound(sound, nullptr, false, &channel), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(channel, nullptr);
    EXPECT_EQ(simaudio::LiveSounds(), 1);
    // The sound goes on accepting its own calls while its system is closed.
    EXPECT_EQ(sound->setLoopCount(0), FMOD_OK);
}

TEST_F(LifecycleTest, ChannelLimitCountsLiveChannelsOnly) {
    NewSystem(3);
    // Looping keeps these channels alive until they are stopped, so the count cannot drop by
    // itself.
    FMOD::Sound* loop = Load(MonoWav("loop.wav", Ramp(100)), FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Channel* a = Play(loop);
    // A paused channel takes up a place in the limit just like a running one.
    Play(loop, true);
    Play(loop);
    FMOD::Channel* refused = reinterpret_cast<FMOD::Channel*>(0x1234);
    EXPECT_EQ(system_->playSound(loop, nullptr, false, &refused), FMOD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(simaudio::LiveChannels(), 3);
    // A stopped channel frees its place.
    ASSERT_EQ(a->stop(), FMOD_OK);
    // This takes the place that was freed, so the limit of three is reached again and the next
    // play is refused.
    Play(loop);
    EXPECT_EQ(system_->playSound(loop, nullptr, false, &refused), FMOD_ERR_CHANNEL_ALLOC);

    // So does a one-shot that has ended.
    simaudio::ResetEngine();
    // The reset discards the earlier system, so a new one is needed, this time with room for a
    // single channel.
    NewSystem(1);
    FMOD::Sound* shot = Load(MonoWav("shot.wav", Ramp(10)), FMOD_2D);
    Play(shot);
    EXPECT_EQ(system_->playSound(shot, nullptr, false, &refused), FMOD_ERR_CHANNEL_ALLOC);
    // 960 frames are well past the 10 samples of the shot, so its channel ends and gives its place
    // back.
    Update(960);
    Play(shot);
}

TEST_F(LifecycleTest, PlaySoundRefusesBadArguments) {
    NewSystem();
    FMOD::Sound* sound = Load(MonoWav("a.wav", Ramp(10)), FMOD_2D);
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(system_->playSound(nullptr, nullptr, false, &channel), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(system_->playSound(sound, nullptr, false, nullptr), FMOD_ERR_INVALID_PARAM);
    auto* group = reinterpret_cast<FMOD::ChannelGroup*>(0x10);
    // The sound and the output pointer are good here, so the group alone causes the refusal.
    // Passing null for the group is the accepted form.
    EXPECT_EQ(system_->playSound(sound, group, false, &channel), FMOD_ERR_UNSUPPORTED);
    ASSERT_EQ(sound->release(), FMOD_OK);
    // A released sound gives an invalid handle, while a null sound gives an invalid parameter.
    EXPECT_EQ(system_->playSound(sound, nullptr, false, &channel), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel, nullptr);
    EXPECT_EQ(simaudio::LiveChannels(), 0);
}

TEST_F(LifecycleTest, ShutDownInThePluginsOrderLeavesNothingAlive) {
    FMOD::System* system = NewSystem();
    FMOD::Sound* loop = Load(MonoWav("loop.wav", Ramp(100)), FMOD_3D | FMOD_LOOP_NORMAL);
    FMOD::Sound* shot = Load(MonoWav("shot.wav", Ramp(100)), FMOD_3D);
    FMOD::Channel* a = Play(loop);
    FMOD::Channel* b = Play(shot);
    Update(960);  // the one-shot ends
    EXPECT_EQ(simaudio::LiveSystems(), 1);
    // The shot's channel has ended but its sound still counts: a sound lives until it or its
    // system is released.
    EXPECT_EQ(simaudio::LiveSounds(), 2);
    EXPECT_EQ(simaudio::LiveChannels(), 1);

    // Sounds first (their channels stop with them), then the channels, then the system.
    EXPECT_EQ(loop->release(), FMOD_OK);
    EXPECT_EQ(shot->release(), FMOD_OK);
    // Both handles are stale for different reasons: a was stopped by the release of its sound, b
    // had already ended. Stopping them late is answered with an error and changes no count.
    EXPECT_EQ(a->stop(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(b->stop(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(system->close(), FMOD_OK);
    EXPECT_EQ(system->release(), FMOD_OK);
    EXPECT_EQ(simaudio::LiveSystems(), 0);
    EXPECT_EQ(simaudio::LiveSounds(), 0);
    EXPECT_EQ(simaudio::LiveChannels(), 0);

    // A released system answers every call with an invalid handle.
    FMOD::Sound* sound = nullptr;
    FMOD::Channel* channel = nullptr;
    const FMOD_VECTOR v{1, 2, 3};
    EXPECT_EQ(system->init(8, 0, nullptr), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(system->createSound(Path("loop.wav").c_str(), FMOD_3D, nullptr, &sound), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(system->playSound(loop, nullptr, false, &channel), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(system->set3DListenerAttributes(0, &v, &v, &v, &v), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(system->update(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(system->close(), FMOD_ERR_INVALID_HANDLE);
    // A second release is refused like the other calls, and the counts stay at zero.
    EXPECT_EQ(system->release(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(simaudio::LiveSounds(), 0);
    EXPECT_FALSE(simaudio::InspectListener(system).has_value());
}

TEST_F(LifecycleTest, ReleasingTheSystemTakesItsSoundsAndChannels) {
    FMOD::System* system = NewSystem();
    FMOD::Sound* loop = Load(MonoWav("loop.wav", Ramp(100)), FMOD_3D | FMOD_LOOP_NORMAL);
    Play(loop);
    Play(loop, true);
    // No close, stop or sound release comes first: releasing the system takes down the running
    // channel, the paused one and their sound.
    ASSERT_EQ(system->release(), FMOD_OK);
    EXPECT_EQ(simaudio::LiveSystems(), 0);
    EXPECT_EQ(simaudio::LiveSounds(), 0);
    EXPECT_EQ(simaudio::LiveChannels(), 0);
    EXPECT_EQ(loop->release(), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(LifecycleTest, ListenerZeroOnlyAndNullVectorsKeepTheirPart) {
    FMOD::System* system = NewSystem();
    EXPECT_FALSE(simaudio::InspectListener()->everSet);
    const FMOD_VECTOR pos{1, 2, 3}, vel{4, 5, 6}, fwd{0, 1, 0}, up{0, 0, 1};
    // The vectors are all valid, so the listener index is the sole cause of the refusal, and
    // everSet stays false.
    EXPECT_EQ(system->set3DListenerAttributes(1, &pos, &vel, &fwd, &up), FMOD_ERR_INVALID_PARAM);
    EXPECT_FALSE(simaudio::InspectListener()->everSet);
    ASSERT_EQ(system->set3DListenerAttributes(0, &pos, &vel, &fwd, &up), FMOD_OK);
    const FMOD_VECTOR moved{9, 9, 9};
    // With null for the other three, just the position is replaced. The checks below expect 9 from
    // this call and the velocity, forward and up values from the call before.
    ASSERT_EQ(system->set3DListenerAttributes(0, &moved, nullptr, nullptr, nullptr), FMOD_OK);
    const auto listener = simaudio::InspectListener(system);
    ASSERT_TRUE(listener.has_value());
    EXPECT_TRUE(listener->everSet);
    EXPECT_EQ(listener->pos.x, 9.0f);
    EXPECT_EQ(listener->vel.z, 6.0f);
    EXPECT_EQ(listener->forward.y, 1.0f);
    EXPECT_EQ(listener->up.z, 1.0f);
    const FMOD_VECTOR bad{0, NAN, 0};
    EXPECT_EQ(system->set3DListenerAttributes(0, &pos, &bad, nullptr, nullptr), FMOD_ERR_INVALID_FLOAT);
    // The position passed with the bad velocity was valid, yet x is still 9 and not 1: a refused
    // call changes nothing, not even the parts that were good.
    EXPECT_EQ(simaudio::InspectListener()->pos.x, 9.0f);
}

}  // namespace
}  // namespace enginetest
