// The wind layer: target from speed and throttle, the fade-in, the rate
// limit, the per-update line, and the drop of a quiet wind at rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/wind.h"
#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;
using enginetest::PointerText;
using rtest::CountMessagesStartingWith;

// Checks the wind layer at two levels. The first three tests feed plain numbers to the functions
// for target, fade and rate limit; the fixture tests run a whole engine instance through UpdateAt
// and then read the instance's fields, the simulated channel, the journal of audio calls and the
// last log line. Speed, throttle, clock and World().frameTimeStep decide an update's result, so
// they are set up before it. Some tests also write fields of inst between updates to reach a state
// directly.
TEST(WindTargetTest, GrowsWithSpeedUpToSixtyAndIsLowerWithoutThrottle) {
    const struct {
        float speed;
        bool accel;
        float factor;
        float target;
    } rows[] = {
        {30.0f, true, 0.5f, 0.375f}, {30.0f, false, 0.5f, 0.225f}, {60.0f, true, 1.0f, 0.75f},
        {90.0f, true, 1.0f, 0.75f},  {90.0f, false, 1.0f, 0.45f},  {0.0f, true, 0.0f, 0.0f},
        {-5.0f, true, 0.0f, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("speed " + std::to_string(row.speed) + (row.accel ? " accel" : " released"));
        const float factor = WindSpeedFactor(row.speed);
        EXPECT_EQ(factor, row.factor);
        EXPECT_NEAR(WindTargetFor(factor, row.accel), row.target, 1e-6f);
    }
}

// The fade is the elapsed time over 2500 ms, held between 0 and 1: 6250 from 5000 gives 1250 /
// 2500 = 0.5. A start of 0 means no fade and gives full volume. With the clock at 4000 a plain
// unsigned 4000 - 5000 would wrap to a huge number and look like a finished fade, hence that row.
TEST(WindFadeTest, RisesOver2500msFromTheStart) {
    const struct {
        uint32_t now;
        uint32_t start;
        float fade;
    } rows[] = {
        {5000, 5000, 0.0f}, {6250, 5000, 0.5f}, {7500, 5000, 1.0f},
        {9000, 5000, 1.0f}, {4000, 5000, 0.0f},  // a clock behind the start
        {1234, 0, 1.0f},                         // no fade running
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("now " + std::to_string(row.now) + " start " + std::to_string(row.start));
        EXPECT_EQ(WindFade(row.now, row.start), row.fade);
    }
}

// One call moves the volume by at most 0.25 times the step, up or down, and stops at the wanted
// value: 0.3 toward 0.35 ends on 0.35. A zero or negative step must leave the volume alone.
TEST(WindRateLimitTest, AtMostAQuarterPerTimeStepUnit) {
    const struct {
        float current;
        float wanted;
        float step;
        float result;
    } rows[] = {
        {0.0f, 1.0f, 1.0f, 0.25f},  {0.5f, 0.0f, 1.0f, 0.25f}, {0.0f, 1.0f, 2.0f, 0.5f},
        {0.3f, 0.35f, 1.0f, 0.35f}, {0.0f, 1.0f, 0.0f, 0.0f},  {0.4f, 0.0f, -1.0f, 0.4f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.current) + " toward " + std::to_string(row.wanted) + " at step " +
                     std::to_string(row.step));
        EXPECT_NEAR(RateLimitedWindVolume(row.current, row.wanted, row.step), row.result, 1e-6f);
    }
}

class WindTest : public EngineTest {
protected:
    // Reads inst.windChannel at the moment of the call, so it fits only updates after which the
    // logged channel is still held.
    std::string Line(const char* values) const {
        return std::string("WIND: model=411 ") + values + " ch=" + PointerText(inst.windChannel);
    }
    // Needs a live wind channel, since the inspected result is dereferenced unchecked.
    float ChannelVolume() const { return simaudio::InspectChannel(inst.windChannel)->volume; }
};

TEST_F(WindTest, AStartedChannelFadesInFromSilenceAtALimitedRate) {
    Start({"engine.wav", "wind.wav"});
    Drive(3, 60.0f, 60.0f);
    Throttle(1.0f);
    std::size_t mark = Mark();
    UpdateAt(5000);
    ASSERT_NE(inst.windChannel, nullptr);
    EXPECT_EQ(SoundOf(inst.windChannel), SoundIdOf("wind"));
    EXPECT_EQ(inst.windFadeStart, 5000u);
    EXPECT_EQ(simaudio::InspectChannel(inst.windChannel)->pitch, 1.0f);
    EXPECT_EQ(ChannelVolume(), 0.0f);
    // Started silent, set silent again, then given the (still zero) wind volume.
    std::vector<std::string> volumes;
    // The journal lists volume calls by function, not by channel, so the wind's own are picked out
    // by object id.
    for (const auto& entry : rtest::JournalEntries("ChannelControl::setVolume")) {
        if (entry.objectId == simaudio::ChannelId(inst.windChannel))
            volumes.push_back(rtest::JournalArg(entry, "volume"));
    }
    EXPECT_EQ(volumes, (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_EQ(Since(mark).back(),
              Line("speed=60.00 speedF=1.000 target=0.750 fade=0.000 want=0.000 cur=0.000 accel=1"));

    // The volume moves a quarter per update whether 1250 ms or 20 ms have passed: the rate follows
    // the frame time step, while only the fade follows the clock. At 6250 the wanted volume is
    // 0.75 * 0.5 = 0.375, but the limit holds it at 0.25.
    const struct {
        uint32_t now;
        float volume;
        const char* values;
    } steps[] = {
        {6250, 0.25f, "speed=60.00 speedF=1.000 target=0.750 fade=0.500 want=0.375 cur=0.250 accel=1"},
        {7500, 0.5f, "speed=60.00 speedF=1.000 target=0.750 fade=1.000 want=0.750 cur=0.500 accel=1"},
        {7520, 0.75f, "speed=60.00 speedF=1.000 target=0.750 fade=1.000 want=0.750 cur=0.750 accel=1"},
        {7540, 0.75f, "speed=60.00 speedF=1.000 target=0.750 fade=1.000 want=0.750 cur=0.750 accel=1"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE("at " + std::to_string(step.now));
        mark = Mark();
        UpdateAt(step.now);
        // Exact comparison works here because quarters have exact float values.
        EXPECT_EQ(inst.windVolume, step.volume);
        EXPECT_EQ(ChannelVolume(), step.volume);
        const auto lines = Since(mark);
        EXPECT_EQ(CountMessagesStartingWith(lines, "WIND:"), 1);
        EXPECT_EQ(lines.back(), Line(step.values));
    }

    // Releasing the throttle lowers the target at once, the volume only at the rate.
    Throttle(0.0f);
    // The target falls from 0.75 to 0.45, yet one update may only take the volume from 0.75 to
    // 0.5.
    UpdateAt(7560);
    EXPECT_NEAR(inst.windTarget, 0.45f, 1e-6f);
    EXPECT_EQ(inst.windVolume, 0.5f);
    // With no frame time the volume stays at 0.5, although 0.45 is still wanted.
    World().frameTimeStep = 0.0f;
    UpdateAt(7580);
    EXPECT_EQ(inst.windVolume, 0.5f);
}

TEST_F(WindTest, AQuietWindIsDroppedBelowSpeedHalfWithTheThrottleReleased) {
    const struct {
        float speed;
        bool dropped;
    } rows[] = {{0.4f, true}, {0.5f, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE("speed " + std::to_string(row.speed));
        Start({"engine.wav", "wind.wav"});
        Drive(1, row.speed);
        Throttle(1.0f);
        UpdateAt(5000);
        // Kept aside because a drop clears inst.windChannel, and the test must still ask whether
        // that channel is live.
        FMOD::Channel* wind = inst.windChannel;
        ASSERT_NE(wind, nullptr);
        // Just below 0.01 after this update's step: the wanted volume is 0.0033.
        inst.windVolume = 0.0099f;
        // With no fade running the wanted volume is the full target. The volume of 0.0099 is too
        // loud for the update to start a new fade.
        inst.windFadeStart = 0;
        Throttle(0.0f);
        UpdateAt(5020);
        // The released target is 0.4 / 60 * 0.45 = 0.003 in one row and 0.00375 in the other. Both
        // count as quiet, so only the speed limit, which excludes 0.5 itself, tells the rows
        // apart.
        EXPECT_LT(WindTargetFor(WindSpeedFactor(row.speed), false), 0.01f);
        if (row.dropped) {
            EXPECT_EQ(inst.windChannel, nullptr);
            EXPECT_FALSE(Live(wind));
            EXPECT_EQ(inst.windVolume, 0.0f);
            EXPECT_EQ(inst.windTarget, 0.0f);
            EXPECT_EQ(inst.windFadeStart, 0u);
        } else {
            EXPECT_EQ(inst.windChannel, wind);
            EXPECT_LT(inst.windVolume, 0.01f);
            EXPECT_GT(inst.windVolume, 0.0f);
        }
        // Each row gets a fresh fixture. The SetUp after the last row leaves one standing for the
        // framework's own TearDown.
        TearDown();
        SetUp();
    }
}

// Silent means a volume up to and including 0.0001. A louder channel keeps a fade start of 0 and
// so plays unfaded, instead of falling back to silence.
TEST_F(WindTest, ARunningChannelWithoutFadeStartGetsOneOnlyWhileSilent) {
    const struct {
        float volume;
        bool fadeStarted;
    } rows[] = {{0.0f, true}, {0.0001f, true}, {0.00011f, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE("wind volume " + std::to_string(row.volume));
        Start({"engine.wav", "wind.wav"});
        Drive(2, 30.0f, 60.0f);
        Throttle(1.0f);
        UpdateAt(1000);
        ASSERT_NE(inst.windChannel, nullptr);
        inst.windFadeStart = 0;
        inst.windVolume = row.volume;
        UpdateAt(1020);
        EXPECT_EQ(inst.windFadeStart, row.fadeStarted ? 1020u : 0u);
        TearDown();
        SetUp();
    }
}

// Start, log line and drop all happen within one update, so the test can learn of the channel only
// from the log.
TEST_F(WindTest, AtRestEachUpdateStartsASilentChannelLogsItAndDropsIt) {
    Start({"idle.wav", "wind.wav"});
    std::set<std::string> channels;
    for (uint32_t t = 1000; t < 1060; t += 20) {
        const std::size_t mark = Mark();
        UpdateAt(t);
        EXPECT_EQ(inst.windChannel, nullptr);
        const auto lines = Since(mark);
        ASSERT_EQ(CountMessagesStartingWith(lines, "WIND:"), 1);
        const std::string& line = lines.back();
        // Skips the four characters of " ch=" and takes the pointer text up to the end of the
        // line.
        const std::string channel = line.substr(line.find(" ch=") + 4);
        EXPECT_NE(channel, PointerText(nullptr));
        channels.insert(channel);
        EXPECT_EQ(line,
                  "WIND: model=411 speed=0.00 speedF=0.000 target=0.000 fade=0.000 want=0.000 cur=0.000 "
                  "accel=0 ch=" +
                      channel);
    }
    EXPECT_EQ(channels.size(), 3u);  // a new channel each time
    EXPECT_EQ(PlaysOf("wind"), 3);
    EXPECT_EQ(rtest::JournalEntries("ChannelControl::stop").size(), 3u);
}

// The volume is still worked out without a channel: it rises from 0 to 0.25 toward 0.375. Silence
// alone does not start the fade; a running channel is needed too.
TEST_F(WindTest, WhenNoChannelCanStartTheLineShowsNoneAndTheFadeIsNotStarted) {
    Start({"engine.wav", "wind.wav"});
    Drive(2, 30.0f, 60.0f);
    Throttle(1.0f);
    UpdateAt(1000);
    ReleaseChannel(inst.windChannel);
    inst.windFadeStart = 0;
    inst.windVolume = 0.0f;
    World().userPaused = 1;  // the engine loop plays on; nothing new starts
    const std::size_t mark = Mark();
    UpdateAt(1020);
    EXPECT_EQ(inst.windChannel, nullptr);
    EXPECT_EQ(inst.windFadeStart, 0u);
    EXPECT_EQ(Since(mark).back(),
              "WIND: model=411 speed=30.00 speedF=0.500 target=0.375 fade=1.000 want=0.375 "
              "cur=0.250 accel=1 ch=" +
                  PointerText(nullptr));
}

TEST_F(WindTest, ABankWithoutWindHasNoWindLayerAtAll) {
    Start({"engine.wav"});
    Drive(2, 30.0f, 60.0f);
    Throttle(1.0f);
    const std::size_t mark = Mark();
    UpdateAt(1000);
    UpdateAt(1020);
    EXPECT_EQ(inst.windChannel, nullptr);
    // With a wind sound, speed 30 under throttle would give 0.375; without one the target is not
    // even computed into the instance.
    EXPECT_EQ(inst.windTarget, 0.0f);
    EXPECT_EQ(CountMessagesStartingWith(Since(mark), "WIND:"), 0);
}

}  // namespace
