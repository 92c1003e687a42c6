// Fault injection: which call fails, on which object, on which matching call,
// and how (a result, an exception, or a made-up answer).
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using simaudio::Fault;
using simaudio::FaultAction;
using simaudio::FaultWhen;

// Sets up one system, one looping sound and two channels playing it. The base SetUp must run
// first, since it resets the engine and makes the folder that the WAV is written to.
class FaultTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        NewSystem();
        loop_ = Load(MonoWav("loop.wav", Ramp(100)), FMOD_3D | FMOD_LOOP_NORMAL);
        // The order matters: a_ is started first and gets id 1, b_ gets id 2, and some tests name
        // these ids directly.
        a_ = Play(loop_);
        b_ = Play(loop_);
    }

    // Results of `calls` setVolume calls on a channel.
    std::vector<FMOD_RESULT> SetVolumes(FMOD::Channel* channel, int calls) {
        std::vector<FMOD_RESULT> results;
        // Each call sets another volume (0.1, 0.2, 0.3 and so on), and its result is kept in call
        // order.
        for (int i = 0; i < calls; ++i) results.push_back(channel->setVolume(0.1f * static_cast<float>(i + 1)));
        return results;
    }

    FMOD::Sound* loop_ = nullptr;
    FMOD::Channel* a_ = nullptr;
    FMOD::Channel* b_ = nullptr;
};

TEST_F(FaultTest, WhenRulesPickTheMatchingCalls) {
    // Also the result a fault gives when none is named, as in the faults injected below.
    constexpr FMOD_RESULT F = FMOD_ERR_INTERNAL;
    struct Case {
        const char* name;
        FaultWhen when;
        int n;
        std::vector<FMOD_RESULT> results;
    };
    // Of four calls, Nth with n = 2 fails the second alone, and FromNth with n = 3 fails the third
    // and the fourth.
    const Case cases[] = {
        {"Always", FaultWhen::Always, 1, {F, F, F, F}},
        {"Nth", FaultWhen::Nth, 2, {FMOD_OK, F, FMOD_OK, FMOD_OK}},
        {"FromNth", FaultWhen::FromNth, 3, {FMOD_OK, FMOD_OK, F, F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the Always fault of the first case would go on failing the calls of the
        // later ones.
        simaudio::ClearFaults();
        simaudio::InjectFault({.call = "ChannelControl::setVolume", .when = c.when, .n = c.n});
        EXPECT_EQ(SetVolumes(a_, 4), c.results);
    }
}

TEST_F(FaultTest, AFailedCallChangesNothingAndIsMarkedInjected) {
    ASSERT_EQ(a_->setVolume(0.7f), FMOD_OK);
    simaudio::InjectFault({.call = "ChannelControl::setVolume", .result = FMOD_ERR_INVALID_HANDLE});
    EXPECT_EQ(a_->setVolume(0.2f), FMOD_ERR_INVALID_HANDLE);
    // Exact comparison is fine here: 0.7f is stored and read back without arithmetic.
    EXPECT_EQ(simaudio::InspectChannel(a_)->volume, 0.7f);
    EXPECT_TRUE(simaudio::Journal().back().injected);
    EXPECT_EQ(simaudio::Journal().back().result, FMOD_ERR_INVALID_HANDLE);
    // Other calls are untouched.
    EXPECT_EQ(a_->setPitch(1.5f), FMOD_OK);
    EXPECT_FALSE(simaudio::Journal().back().injected);
}

TEST_F(FaultTest, TargetsOneObjectById) {
    simaudio::InjectFault({.call = "ChannelControl::setVolume", .objectId = simaudio::ChannelId(b_)});
    EXPECT_EQ(a_->setVolume(0.5f), FMOD_OK);
    EXPECT_EQ(b_->setVolume(0.5f), FMOD_ERR_INTERNAL);
    // Counting is per matching call: calls on the other channel do not count.
    simaudio::ClearFaults();
    // The three calls on a_ leave the count at zero, so b_ fails on its own second call.
    simaudio::InjectFault({.call = "ChannelControl::setVolume", .objectId = 2, .when = FaultWhen::Nth, .n = 2});
    EXPECT_EQ(SetVolumes(a_, 3), (std::vector<FMOD_RESULT>{FMOD_OK, FMOD_OK, FMOD_OK}));
    EXPECT_EQ(SetVolumes(b_, 3), (std::vector<FMOD_RESULT>{FMOD_OK, FMOD_ERR_INTERNAL, FMOD_OK}));
}

TEST_F(FaultTest, ThrowLeavesTheCallWithAnExceptionAndNoChange) {
    // With n left out, Nth fires on the first matching call, so the second stop() below works
    // normally.
    simaudio::InjectFault({.call = "ChannelControl::stop", .action = FaultAction::Throw, .when = FaultWhen::Nth});
    EXPECT_THROW(a_->stop(), std::runtime_error);
    // The stop that threw did not take effect, so the channel can still be inspected; after the
    // real stop its handle finds nothing.
    EXPECT_TRUE(simaudio::InspectChannel(a_).has_value());
    EXPECT_TRUE(simaudio::Journal().back().threw);
    EXPECT_EQ(simaudio::Journal().back().result, FMOD_ERR_INTERNAL);
    EXPECT_EQ(a_->stop(), FMOD_OK);
    EXPECT_FALSE(simaudio::InspectChannel(a_).has_value());
}

TEST_F(FaultTest, MadeUpAnswersForIsPlayingAndGetVolume) {
    simaudio::InjectFault(
        {.call = "ChannelControl::isPlaying", .action = FaultAction::ReportNotPlaying, .objectId = 1});
    // Names no object, so it answers for either channel; b_ is asked below, though its real volume
    // is still 1.0.
    simaudio::InjectFault({.call = "ChannelControl::getVolume", .action = FaultAction::ReportVolume, .volume = 0.6f});
    // Starts as true, so the false seen below must have come from the call.
    bool playing = true;
    EXPECT_EQ(a_->isPlaying(&playing), FMOD_OK);
    EXPECT_FALSE(playing);
    // The journal records the made-up answer that the caller got, not the channel's true state.
    EXPECT_EQ(simaudio::Journal().back().outputs.at(0).value, "false");
    EXPECT_TRUE(simaudio::InspectChannel(a_)->playing);  // the channel itself plays on
    EXPECT_EQ(b_->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);

    float volume = 0.0f;
    EXPECT_EQ(b_->getVolume(&volume), FMOD_OK);
    EXPECT_EQ(volume, 0.6f);
    EXPECT_EQ(simaudio::InspectChannel(b_)->volume, 1.0f);
}

// Call 1 fires neither fault. On call 2 both are due and the one injected first decides, giving
// FMOD_ERR_MEMORY. On call 3 the Nth fault is spent, so FromNth answers with FMOD_ERR_BADCOMMAND.
TEST_F(FaultTest, FirstFiringFaultDecidesAndAllCount) {
    simaudio::InjectFault({.call = "System::update", .result = FMOD_ERR_MEMORY, .when = FaultWhen::Nth, .n = 2});
    simaudio::InjectFault(
        {.call = "System::update", .result = FMOD_ERR_BADCOMMAND, .when = FaultWhen::FromNth, .n = 2});
    EXPECT_EQ(system_->update(), FMOD_OK);
    EXPECT_EQ(system_->update(), FMOD_ERR_MEMORY);
    EXPECT_EQ(system_->update(), FMOD_ERR_BADCOMMAND);
    // Only the first of the three calls counted as an update, since an injected failure does none
    // of the call's work.
    EXPECT_EQ(simaudio::InspectSystem(system_)->updates, 1u);
    simaudio::ClearFaults();
    EXPECT_EQ(system_->update(), FMOD_OK);
}

TEST_F(FaultTest, CreationCanFail) {
    simaudio::InjectFault({.call = "FMOD_System_Create", .result = FMOD_ERR_MEMORY, .when = FaultWhen::Nth});
    FMOD::System* system = nullptr;
    EXPECT_EQ(FMOD_System_Create(&system, FMOD_VERSION), FMOD_ERR_MEMORY);
    EXPECT_EQ(system, nullptr);
    EXPECT_EQ(FMOD_System_Create(&system, FMOD_VERSION), FMOD_OK);
    // The fixture's own system and the one just created; the failed attempt added none.
    EXPECT_EQ(simaudio::LiveSystems(), 2);
}

}  // namespace
}  // namespace enginetest
