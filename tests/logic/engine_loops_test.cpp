// The idle and engine loops: choice, start and switch, pitch targets and
// smoothing, the gear-change drop's fade, volume, 3D placement and the
// restart of a loop that stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/playback.h"
#include "engine/engine_loops.h"
#include "engine/throttle_gear.h"
#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;
using rtest::CountMessages;
using rtest::CountMessagesStartingWith;

// The speed limit is strict: 0.01 still means idle, while the next float above it means engine
// even with the pedal up. At standstill the throttle alone is enough.
TEST(WantedLoopTest, EngineWhenMovingOrUnderThrottleIdleOtherwise) {
    const struct {
        float speed;
        bool accel;
        const char* loop;
    } rows[] = {
        {0.0f, false, "idle"},  {0.01f, false, "idle"},  {std::nextafter(0.01f, 1.0f), false, "engine"},  // coasting
        {0.0f, true, "engine"}, {50.0f, true, "engine"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("speed " + std::to_string(row.speed) + (row.accel ? " accel" : ""));
        EXPECT_STREQ(WantedLoop(row.speed, row.accel), row.loop);
    }
}

TEST(PitchTargetsTest, FollowGearAndSpeedRatio) {
    const struct {
        const char* name;
        int gearIndex;
        float ratio;
        float engine;
        float idle;
    } rows[] = {
        {"gear 1 at half ratio: idle 0.64 raised to the floor", 1, 0.5f, 0.8f, 0.7f},
        {"gear 3 at full ratio", 3, 1.0f, 1.06f, 0.82f},
        {"gear 5 at full ratio", 5, 1.0f, 1.04f, 0.944f},
        {"gear 1 standing", 1, 0.0f, 0.6f, 0.7f},
        {"gear 2 standing", 2, 0.0f, 0.68f, 0.7f},
        {"gear 3 standing", 3, 0.0f, 0.76f, 0.76f},
        {"gear 4 standing", 4, 0.0f, 0.84f, 0.84f},
        {"gear 5 standing", 5, 0.0f, 0.92f, 0.92f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PitchTargets t = ComputePitchTargets(row.gearIndex, row.ratio);
        EXPECT_NEAR(t.engine, row.engine, 1e-6f);
        EXPECT_NEAR(t.idle, row.idle, 1e-6f);
    }
    // At ratio 0 the engine pitch is the base pitch itself, not a near value.
    for (int gear = 1; gear <= 5; ++gear) EXPECT_EQ(ComputePitchTargets(gear, 0.0f).engine, GearBasePitch[gear]);
}

// A step of 0.1 gives 0.55; 1.0 would give 5.5 and is held at 1. A negative step gives 0, so
// smoothing can't push a value away from its target.
TEST(SmoothingFactorTest, FivePointFiveTimesTheStepWithinZeroToOne) {
    const struct {
        float step;
        float k;
    } rows[] = {{1.0f / 5.5f, 1.0f}, {1.0f, 1.0f}, {0.1f, 0.55f}, {0.0f, 0.0f}, {-1.0f, 0.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE("time step " + std::to_string(row.step));
        EXPECT_NEAR(SmoothingFactor(row.step), row.k, 1e-6f);
    }
    // Asked for exactly, because the tolerance above would let through a k just off 1, and the
    // test of landing on the targets runs at this step.
    EXPECT_EQ(SmoothingFactor(1.0f / 5.5f), 1.0f);
}

// The share left is ((700 - elapsed) / 700) squared: after 350 ms that is 0.25, so -0.2 becomes
// -0.05. A clock behind the start needs its own case, since 900 - 1000 in unsigned arithmetic
// wraps to over four billion and would end the fade at once.
TEST(GearDropFadeTest, FadesWithTheSquareOfTheTimeLeftAndClearsAt700ms) {
    const struct {
        const char* name;
        uint32_t now;
        float added;
        bool cleared;
    } rows[] = {
        {"at the start", 1000, -0.2f, false},
        {"a clock behind the start counts as the start", 900, -0.2f, false},
        {"after 350 ms a quarter", 1350, -0.05f, false},
        {"after 699 ms", 1699, -0.2f * (1.0f / 700.0f) * (1.0f / 700.0f), false},
        {"at 700 ms nothing, and cleared", 1700, 0.0f, true},
        {"later, nothing", 5000, 0.0f, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AudioInstance instance;
        instance.gearDrop = -0.2f;
        instance.gearDropStart = 1000;
        // The tolerance is finer than the value left after 699 ms, about -4.1e-7, so that row can
        // be told from zero.
        EXPECT_NEAR(FadeGearDrop(instance, row.now), row.added, 1e-7f);
        // Drop and start time are cleared together, and not before the 700 ms are over.
        EXPECT_EQ(instance.gearDrop == 0.0f, row.cleared);
        EXPECT_EQ(instance.gearDropStart == 0, row.cleared);
    }
    AudioInstance none;
    EXPECT_EQ(FadeGearDrop(none, 1234), 0.0f);
}

class LoopTest : public EngineTest {
protected:
    // What the channel really plays. It differs from inst.pitch by the fading gear-change drop,
    // which is added only on the way to the channel. Both helpers need a live loop, as they read
    // the optional without asking whether it holds a value.
    float ChannelPitch() const { return simaudio::InspectChannel(inst.loopChannel)->pitch; }
    float ChannelVolume() const { return simaudio::InspectChannel(inst.loopChannel)->volume; }
};

TEST_F(LoopTest, AtALargeTimeStepThePitchAndTheVolumeLandOnTheirTargetsWithoutPassingThem) {
    Start({"idle.wav", "engine.wav"});
    World().frameTimeStep = 1.0f / 5.5f;
    Drive(3, 10.0f);  // ratio 1: engine pitch 1.06, idle pitch 0.82
    Throttle(1.0f);
    UpdateAt(1000);  // the loop starts at 0.76; k x 1.2 is capped at the whole gap
    EXPECT_EQ(inst.pitchMode, 1);
    EXPECT_EQ(inst.targetPitch, ComputePitchTargets(3, 1.0f).engine);
    // Uncapped, 1.2 times the gap of 0.30 would carry the pitch from 0.76 to 1.12, past the target
    // of 1.06.
    EXPECT_FLOAT_EQ(inst.pitch, inst.targetPitch);
    EXPECT_EQ(ChannelPitch(), inst.pitch);
    EXPECT_NEAR(inst.volume, 1.0f, 1e-6f);
    EXPECT_EQ(ChannelVolume(), inst.volume);
    UpdateAt(1020);
    EXPECT_FLOAT_EQ(inst.pitch, inst.targetPitch);

    // Released: k x 1.8 is capped too, so the pitch lands on 0.82 and stays.
    Throttle(0.0f);
    // Several updates, because an overshoot would show as a swing: 1.8 times the gap from 1.06 to
    // 0.82 would aim at 0.628, below the target, and the next update would push back up.
    for (uint32_t t = 1040; t <= 1120; t += 20) {
        UpdateAt(t);
        EXPECT_EQ(inst.pitchMode, 2);
        EXPECT_FLOAT_EQ(inst.pitch, ComputePitchTargets(3, 1.0f).idle);
    }
    EXPECT_EQ(SoundOf(inst.loopChannel), SoundIdOf("engine"));  // coasting keeps the engine loop
}

TEST_F(LoopTest, BelowTheCapThePitchMovesItsRateTimesKOfTheGap) {
    Start({"engine.wav"});
    World().frameTimeStep = 0.1f;  // k = 0.55
    Drive(3, 10.0f);
    Throttle(1.0f);
    UpdateAt(1000);  // starts at 0.76, aims at 1.06
    // 0.55 x 1.2 is 0.66 of the 0.30 gap, so 0.76 becomes 0.958.
    EXPECT_NEAR(inst.pitch, 0.76f + 0.55f * 1.2f * (1.06f - 0.76f), 1e-5f);
    const float before = inst.pitch;
    Throttle(0.0f);  // aims at 0.82 with k x 1.8 = 0.99
    UpdateAt(1020);
    // Going 0.99 of the way from 0.958 to 0.82 leaves about 0.8214, still just above the target.
    EXPECT_NEAR(inst.pitch, before + 0.99f * (0.82f - before), 1e-5f);
    EXPECT_GT(inst.pitch, 0.82f);
}

// Between k = 1/1.8 and k = 1 the pitch's factor is capped at the whole gap
// while k itself is not: the volume must still move by k of its gap.
TEST_F(LoopTest, WhenThePitchCapBitesTheVolumeKeepsItsOwnFactor) {
    struct Row {
        const char* name;
        float step;
        float throttle;
    };
    const Row rows[] = {
        {"coasting, k = 0.66 (x 1.8 capped)", 0.12f, 0.0f},
        {"under throttle, k = 0.88 (x 1.2 capped)", 0.16f, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start({"engine.wav"});
        World().frameTimeStep = row.step;
        Drive(3, 10.0f);  // ratio 1: volume target 1.0
        Throttle(row.throttle);
        UpdateAt(1000);
        const float k = SmoothingFactor(row.step);
        // With k at 1 the volume would land on its target as well, and the two factors couldn't be
        // told apart.
        ASSERT_LT(k, 1.0f);
        EXPECT_FLOAT_EQ(inst.pitch, inst.targetPitch);  // the capped pitch lands on its target
        // From 0.45 towards 1.0 this is 0.813 at k = 0.66 and 0.934 at k = 0.88. The capped pitch
        // factor would give 1.0 in both rows.
        EXPECT_NEAR(inst.volume, 0.45f + k * (1.0f - 0.45f), 1e-6f);
        EXPECT_EQ(ChannelVolume(), inst.volume);
        TearDown();
        SetUp();
    }
}

// The throttle let go at speed: the pitch target falls from the engine pitch
// to the idle pitch while the speed runs down. At every real frame rate k is
// 1; the pitch heard must come down to its target from above, never dipping
// below it and swinging back (an audible flutter).
TEST_F(LoopTest, AfterALiftOffThePitchApproachesItsTargetFromOneSideAtEveryFrameRate) {
    for (const int fps : {30, 60, 144}) {
        SCOPED_TRACE(std::to_string(fps) + " fps");
        Start({"idle.wav", "engine.wav"});
        // The steps are about 1.67, 0.83 and 0.35 for the three frame rates; times 5.5 each is
        // above 1, so k is at its cap throughout.
        World().frameTimeStep = 50.0f / static_cast<float>(fps);  // 1.0 is 20 ms
        const uint32_t frameMs = 1000u / static_cast<uint32_t>(fps);
        uint32_t now = 1000;
        Drive(3, 9.0f);
        Throttle(1.0f);
        // Updates under throttle bring the pitch to the engine target before the pedal is let go.
        for (int i = 0; i < 10; ++i, now += frameMs) UpdateAt(now);

        Throttle(0.0f);
        float speed = 9.0f;
        std::vector<std::string> crossings;
        for (int i = 0; i < fps; ++i, now += frameMs) {  // one second of coasting
            // Losing two percent a frame keeps the target moving down, so the pitch has a new gap
            // to close each time. Even after 144 frames the speed is near 0.49, enough to keep the
            // engine loop wanted.
            speed *= 0.98f;
            Drive(3, speed);
            UpdateAt(now);
            // A rounding step of the smoothing is no crossing.
            const float gap = ChannelPitch() - inst.targetPitch;
            // Collected instead of asserted one by one, so a failure prints every frame that
            // dipped and how far.
            if (gap < -1e-6f) crossings.push_back("frame " + std::to_string(i) + ": " + std::to_string(gap));
        }
        EXPECT_EQ(crossings, std::vector<std::string>{});
        EXPECT_EQ(inst.pitchMode, 2);
        TearDown();
        SetUp();
    }
}

TEST_F(LoopTest, WithoutATimeStepNothingIsSmoothedButTheDropStillFadesOnTheClock) {
    // Both steps give k = 0: pitch and volume get no smoothing, which leaves the clock as the only
    // thing that moves the drop.
    for (const float step : {0.0f, -1.0f}) {
        SCOPED_TRACE("time step " + std::to_string(step));
        Start({"idle.wav", "engine.wav"});
        World().frameTimeStep = step;
        Drive(1, 5.0f);
        Throttle(1.0f);
        UpdateAt(1000);
        // Started at 0.6; only the clamp moves it.
        EXPECT_EQ(inst.pitch, 0.7f);
        // Still the volume that AddCar set.
        EXPECT_EQ(inst.volume, 0.45f);

        Drive(2, 5.0f);
        UpdateAt(1100);
        const float drop = GearChangeDrop(2);
        EXPECT_EQ(inst.gearDrop, drop);
        EXPECT_EQ(inst.pitch, 0.7f);  // 0.683 after the change, clamped
        // The gear change is noticed in this very update, so the fade starts at 1100 with the drop
        // at its full size.
        EXPECT_NEAR(ChannelPitch(), 0.7f + drop, 1e-6f);

        UpdateAt(1450);
        EXPECT_EQ(inst.pitch, 0.7f);  // the drop is not carried by the pitch
        // 350 of the 700 ms are gone; half the time left, squared, is a quarter of the drop.
        EXPECT_NEAR(ChannelPitch(), 0.7f + drop * 0.25f, 1e-6f);
        EXPECT_EQ(inst.volume, 0.45f);

        // Exactly 700 ms after the change, the first moment at which the drop counts as over.
        UpdateAt(1800);
        EXPECT_EQ(ChannelPitch(), 0.7f);
        EXPECT_EQ(inst.gearDrop, 0.0f);
        EXPECT_EQ(inst.gearDropStart, 0u);
        TearDown();
        SetUp();
    }
}

TEST_F(LoopTest, SwitchingLoopsStopsTheOldChannelBeforeTheNewOneStarts) {
    Start({"idle.wav", "engine.wav"});
    Drive(0, 0.0f);
    std::size_t mark = Mark();
    UpdateAt(1000);
    EXPECT_EQ(inst.loopMode, 1);
    EXPECT_EQ(SoundOf(inst.loopChannel), SoundIdOf("idle"));
    // Gear 0 is handled as gear 1, hence gear=1 and the base pitch of 0.60. A loop starts at its
    // gear's base pitch; the lower clamp of 0.7 acts on the smoothed pitch afterwards.
    EXPECT_EQ(CountMessages(Since(mark), "EnsureLoopPlaying: started 'idle' model=411 gear=1 pitch=0.60"), 1);

    // Running and wanted: left alone.
    FMOD::Channel* idle = inst.loopChannel;
    UpdateAt(1020);
    EXPECT_EQ(inst.loopChannel, idle);

    // Gear 2 is selected one update early, so that the throttle is the only change in the update
    // that switches loops.
    Drive(2, 0.0f);
    UpdateAt(1040);
    // Id and volume are read before the switch: afterwards the idle channel is gone and the volume
    // has been smoothed further.
    const int idleId = simaudio::ChannelId(idle);
    const float volumeBefore = inst.volume;
    const std::size_t journal = JournalSize();
    mark = Mark();
    Throttle(1.0f);
    UpdateAt(1060);
    EXPECT_EQ(inst.loopMode, 2);
    EXPECT_EQ(SoundOf(inst.loopChannel), SoundIdOf("engine"));
    EXPECT_FALSE(Live(idle));

    const auto& entries = simaudio::Journal();
    // Zero means not found. That works because the search begins at journal, which lies past the
    // entries of the earlier updates and so is never 0 itself. Each index keeps the first match.
    std::size_t stopAt = 0;
    std::size_t playAt = 0;
    for (std::size_t i = journal; i < entries.size(); ++i) {
        if (entries[i].call == "ChannelControl::stop" && entries[i].objectId == idleId && stopAt == 0) stopAt = i;
        if (entries[i].call == "System::playSound" && playAt == 0) playAt = i;
    }
    ASSERT_NE(stopAt, 0u);
    ASSERT_NE(playAt, 0u);
    EXPECT_LT(stopAt, playAt);
    // The new loop starts at the current volume (and the gear's base pitch).
    const auto volumes = rtest::JournalEntries("ChannelControl::setVolume", playAt);
    ASSERT_FALSE(volumes.empty());
    // The first setVolume after playSound belongs to the start of the loop; a later one carries
    // the smoothed volume.
    EXPECT_EQ(std::stof(rtest::JournalArg(volumes.front(), "volume")), volumeBefore);
    EXPECT_EQ(CountMessages(Since(mark), "EnsureLoopPlaying: started 'engine' model=411 gear=2 pitch=0.68"), 1);
}

TEST_F(LoopTest, AMissingLoopSoundIsLoggedEveryUpdateAndSilencesTheRunningLoop) {
    Start({"idle.wav"});
    UpdateAt(1000);
    FMOD::Channel* idle = inst.loopChannel;
    ASSERT_NE(idle, nullptr);
    const std::size_t mark = Mark();
    Throttle(1.0f);
    UpdateAt(1020);
    UpdateAt(1040);
    // The idle loop is stopped even though no replacement can start. Mode 0 and an empty slot make
    // the next update try again, hence two log lines.
    EXPECT_FALSE(Live(idle));
    EXPECT_EQ(inst.loopChannel, nullptr);
    EXPECT_EQ(inst.loopMode, 0);
    EXPECT_EQ(CountMessages(Since(mark), "EnsureLoopPlaying: missing 'engine' for model=411"), 2);

    Throttle(0.0f);
    // At standstill with the pedal up idle is wanted again, and the earlier failures don't stand
    // in its way.
    UpdateAt(1060);
    EXPECT_EQ(inst.loopMode, 1);
    EXPECT_TRUE(Live(inst.loopChannel));
}

TEST_F(LoopTest, WhileTheUserPausesNoLoopStartsAndEachUpdateSaysSo) {
    Start({"idle.wav", "engine.wav", "wind.wav"});
    // Set before the first update, so the pause meets a start and not a running loop.
    World().userPaused = 1;
    const std::size_t mark = Mark();
    UpdateAt(1000);
    UpdateAt(1020);
    EXPECT_EQ(inst.loopMode, 0);
    EXPECT_EQ(inst.loopChannel, nullptr);
    const auto lines = Since(mark);
    EXPECT_EQ(CountMessages(lines, "EnsureLoopPlaying: not started (possibly paused) 'idle' model=411"), 2);
    EXPECT_EQ(CountMessagesStartingWith(lines, "WIND:"), 0);  // the update ended before the wind
    // The start is refused before the audio library is asked, so the journal holds no playSound
    // for it.
    EXPECT_EQ(PlaysOf("idle"), 0);
}

TEST_F(LoopTest, AStoppedLoopIsRestartedOnlyOnADefiniteAnswerAndNotWhilePaused) {
    // How the loop's channel comes to the update: an injected answer of
    // isPlaying, or a channel really gone, its slot free or handed on.
    enum class Cause { Fault, Stopped, Stolen };
    // In the table, released means the old channel was given up and restarted that a new one began
    // in the same update. An error code or an exception says nothing definite about the loop, so
    // the handle is kept; an answer of not playing or a stale handle does, and releases it. A
    // pause allows the release but not the restart.
    const struct {
        const char* name;
        Cause cause;
        simaudio::FaultAction action;
        bool paused;
        bool restarted;
        bool released;
    } rows[] = {
        {"isPlaying fails with an error code", Cause::Fault, simaudio::FaultAction::Fail, false, false, false},
        {"isPlaying throws", Cause::Fault, simaudio::FaultAction::Throw, false, false, false},
        {"isPlaying answers not playing", Cause::Fault, simaudio::FaultAction::ReportNotPlaying, false, true, true},
        {"the loop was stopped, its slot free", Cause::Stopped, {}, false, true, true},
        {"the loop's slot went to another channel", Cause::Stolen, {}, false, true, true},
        {"the loop stopped while the user paused", Cause::Fault, simaudio::FaultAction::ReportNotPlaying, true, false,
         true},
        {"the loop was stolen while the user paused", Cause::Stolen, {}, true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Start({"idle.wav", "engine.wav"});
        Drive(2, 5.0f);
        Throttle(1.0f);
        UpdateAt(1000);
        FMOD::Channel* loop = inst.loopChannel;
        ASSERT_NE(loop, nullptr);

        FMOD::Channel* thief = nullptr;
        if (row.cause == Cause::Fault) {
            simaudio::Fault fault;
            fault.call = "ChannelControl::isPlaying";
            fault.action = row.action;
            fault.result = FMOD_ERR_INTERNAL;
            // Ties the fault to the loop's own channel.
            fault.objectId = simaudio::ChannelId(loop);
            simaudio::InjectFault(fault);
        } else {
            // Stopped without the plugin's knowledge: inst.loopChannel keeps a handle that no
            // longer leads to a playing channel.
            ASSERT_EQ(loop->stop(), FMOD_OK);
            if (row.cause == Cause::Stolen) {
                // Started while the loop's slot is free, so it takes that slot. Its volume of 0.3
                // marks it for the comparison at the end.
                thief = PlayLoop(car, FindSound(inst.bank, "idle"), 0.3f, 1.0f);
                ASSERT_NE(thief, nullptr);
                bool playing = true;
                // Confirms the set-up: the old handle has to answer stolen, or the row would only
                // repeat the case of a plain stop.
                ASSERT_EQ(loop->isPlaying(&playing), FMOD_ERR_CHANNEL_STOLEN);
            }
        }
        // Paused only now, after the loop has started normally, so that the pause meets a loop
        // recorded as running.
        World().userPaused = row.paused ? 1 : 0;
        const std::size_t mark = Mark();
        UpdateAt(1020);

        const bool died = CountMessages(Since(mark), "Loop died; restarting loop for model=411 mode=2") == 1;
        EXPECT_EQ(died, row.released);
        // A released channel must be dead even where the answer of not playing was injected,
        // because giving it up includes stopping it.
        EXPECT_EQ(Live(loop), !row.released && row.cause == Cause::Fault);
        // The mode outlives the channel: it still names the engine loop when a pause leaves the
        // slot empty.
        EXPECT_EQ(inst.loopMode, 2);
        if (!row.released) {
            EXPECT_EQ(inst.loopChannel, loop);
        } else if (row.restarted) {
            ASSERT_NE(inst.loopChannel, nullptr);
            EXPECT_NE(inst.loopChannel, loop);
            EXPECT_EQ(SoundOf(inst.loopChannel), SoundIdOf("engine"));
            EXPECT_EQ(ChannelPitch(), inst.pitch);  // the smoothed pitch, without the drop
            EXPECT_EQ(ChannelVolume(), inst.volume);
        } else {
            EXPECT_EQ(inst.loopChannel, nullptr);
        }
        if (thief != nullptr) {
            // Releasing the stale handle left the channel that took its slot alone.
            const auto state = simaudio::InspectChannel(thief);
            ASSERT_TRUE(state.has_value());
            EXPECT_EQ(state->volume, 0.3f);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(LoopTest, OneUpdateSetsPitchAndVolumeThenTheWindThenPlacesTheLoopThenChecksIt) {
    Start({"engine.wav", "wind.wav"});
    Drive(3, 30.0f, 60.0f);
    Throttle(1.0f);
    UpdateAt(1000);
    const int loop = simaudio::ChannelId(inst.loopChannel);
    const int wind = simaudio::ChannelId(inst.windChannel);
    ASSERT_GT(loop, 0);
    ASSERT_GT(wind, 0);
    // Moved after the first update, so the values read at the end can come only from the placement
    // made by the second.
    World().SetPosition(car, {5.0f, 6.0f, 7.0f});
    World().SetVelocity(car, {1.0f, 0.0f, -1.0f});

    const std::size_t journal = JournalSize();
    // Loop and wind are both running already, so this update starts nothing and its calls are
    // upkeep alone.
    UpdateAt(1020);
    std::vector<std::string> calls;
    for (std::size_t i = journal; i < simaudio::Journal().size(); ++i) {
        const auto& e = simaudio::Journal()[i];
        // A call on a channel besides these two would be tagged as other and fail the comparison.
        calls.push_back(e.call + (e.objectId == loop ? " loop" : e.objectId == wind ? " wind" : " other"));
    }
    // The whole list is compared, so an added, dropped or repeated call fails just as a changed
    // order does.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "ChannelControl::setPitch loop",
                         "ChannelControl::setVolume loop",
                         "ChannelControl::setVolume wind",
                         "ChannelControl::set3DAttributes wind",
                         "ChannelControl::set3DAttributes loop",
                         "ChannelControl::isPlaying loop",
                     }));
    const auto state = simaudio::InspectChannel(inst.loopChannel);
    EXPECT_EQ(state->pos.x, 5.0f);
    EXPECT_EQ(state->pos.z, 7.0f);
    EXPECT_EQ(state->vel.z, -1.0f);
}

}  // namespace
