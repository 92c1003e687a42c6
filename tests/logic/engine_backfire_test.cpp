// Backfires: the three triggers and their precedence, the roll from clock and
// vehicle identity, the check line, the cool-downs and the speed history.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/sound_bank.h"
#include "engine/backfire.h"
#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;
using rtest::CountMessages;
using rtest::CountMessagesStartingWith;

TEST(BackfireTriggersTest, StrictThresholdsInPrecedenceOrder) {
    const float ratio20 = 20.0f / 100.0f;  // exactly the float 0.2f
    const struct {
        const char* name;
        float wheelspin;
        float delta;
        float ratio;
        // Zero stands for no release recorded: with now at 500 the plain difference would fall
        // inside the 800 ms window, yet nothing may hold.
        uint32_t releasedAt;
        uint32_t now;
        bool holds;
        int chance;
        uint32_t cooldown;
        bool recent;
    } rows[] = {
        {"wheel spin of exactly 0.6 is none", 0.6f, 0.0f, 0.5f, 0, 5000, false, 0, 0, false},
        {"wheel spin 0.61", 0.61f, 0.0f, 0.5f, 0, 5000, true, 80, 300, false},
        {"wheel spin wins over the other two", 0.61f, -5.0f, 0.5f, 4900, 5000, true, 80, 300, true},
        {"a change of exactly -3.0 is none", 0.0f, -3.0f, 0.5f, 0, 5000, false, 0, 0, false},
        {"-3.01 at ratio 0.36", 0.0f, -3.01f, 0.36f, 0, 5000, true, 70, 600, false},
        {"-3.01 at ratio 0.35 is none", 0.0f, -3.01f, 0.35f, 0, 5000, false, 0, 0, false},
        {"lift-off wins over a recent release", 0.0f, -3.01f, 0.5f, 4900, 5000, true, 70, 600, true},
        {"release in its own update", 0.0f, 0.0f, 0.25f, 10000, 10000, true, 30, 600, true},
        {"release 799 ms ago", 0.0f, 0.0f, 0.25f, 10000, 10799, true, 30, 600, true},
        {"release 800 ms ago is none", 0.0f, 0.0f, 0.25f, 10000, 10800, false, 0, 0, false},
        {"release at ratio 20/100 is none", 0.0f, 0.0f, ratio20, 10000, 10100, false, 0, 0, false},
        {"no release recorded is none", 0.0f, 0.0f, 0.5f, 0, 500, false, 0, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const BackfireTrigger t =
            EvaluateBackfireTriggers(row.wheelspin, row.delta, row.ratio, row.releasedAt, row.now);
        EXPECT_EQ(t.holds, row.holds);
        EXPECT_EQ(t.recentRelease, row.recent);
        // The zeros in rows without a trigger are fillers, not expected results.
        if (row.holds) {
            EXPECT_EQ(t.chance, row.chance);
            EXPECT_EQ(t.cooldownMs, row.cooldown);
        }
    }
}

TEST(BackfireRollTest, IsClockXorIdentityModuloHundred) {
    EXPECT_EQ(BackfireRoll(1000, 4096), 96u);  // 5096 % 100
    // 300 and 20 share the bit worth 4, which XOR cancels: 312, where an addition would give 320
    // and a roll of 20.
    EXPECT_EQ(BackfireRoll(300, 20), 12u);     // 312 % 100
    EXPECT_EQ(BackfireRoll(0xFFFFFFFFu, 0), 0xFFFFFFFFu % 100u);
    // The identity is the pointer's value cut to 32 bits.
    const auto* vehicle = reinterpret_cast<const GameVehicle*>(static_cast<uintptr_t>(0x1000u));
    EXPECT_EQ(VehicleIdentity(vehicle), 4096u);
    // Needs 64-bit pointers: the low 32 bits of this address are 0x00001000, so the high half must
    // drop out and leave 4096 again.
    if constexpr (sizeof(uintptr_t) == 8) {
        const auto* high = reinterpret_cast<const GameVehicle*>(static_cast<uintptr_t>(0x7F1200001000ull));
        EXPECT_EQ(VehicleIdentity(high), 4096u);
    }
}

class BackfireTest : public EngineTest {
protected:
    // The roll depends on the address of car, which the tests don't choose, so they search for a
    // fitting clock value instead of writing one down.
    uint32_t Roll(uint32_t now) const { return BackfireRoll(now, VehicleIdentity(car)); }
    // The first clock value from `from` on whose roll is below (or, with
    // below false, at or above) the limit.
    uint32_t ClockWithRoll(uint32_t from, uint32_t limit, bool below = true) const {
        // Ends within 255 steps for limits of 1 to 99: over 128 clock values starting at a
        // multiple of 128, the low seven bits of the XOR take every value, so each roll from 0 to
        // 99 occurs. Below a limit of 0, or at or above one of 100, the search would not end.
        for (uint32_t t = from;; ++t) {
            if ((Roll(t) < limit) == below) return t;
        }
    }
    // The values are matched only to the two decimals printed. model=411 is written out and has to
    // stay equal to kModel.
    std::string CheckLine(float prev, float cur, float delta, float ratio, float spin, int recent, uint32_t roll,
                          int chance) const {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Backfire check model=411 prev=%.2f cur=%.2f delta=%.2f ratio=%.2f wheelspin=%.2f "
                      "recentRel=%d roll=%d chance=%d",
                      prev, cur, delta, ratio, spin, recent, static_cast<int>(roll), chance);
        return text;
    }
};

// At a clock of 300 to 599 a roll that lets every trigger through still
// meets a new instance's 600 ms cool-down: only the wheel-spin pop (300 ms)
// can sound.
TEST_F(BackfireTest, ANewInstancesCoolDownsHoldBackAllButTheWheelSpinPop) {
    const struct {
        const char* name;
        float wheelspin;
        float prevSpeed;  // 9.5 against a speed of 5: a lift-off drop
        int chance;
        bool pops;
    } rows[] = {
        {"wheel spin with the others holding too", 0.7f, 9.5f, 80, true},
        {"lift-off with a recent release", 0.0f, 9.5f, 70, false},
        {"recent release alone", 0.0f, 5.0f, 30, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Start({"idle.wav", "engine.wav", "backfire.wav"});
        // A roll below 30 passes even the lowest chance, so only the cool-down can hold a pop
        // back. The clocks 384 to 511 already contain every roll, which keeps the result under
        // 600.
        const uint32_t now = ClockWithRoll(300, 30);
        ASSERT_LT(now, 600u);
        Drive(1, 5.0f);  // ratio 0.5
        World().SetWheelspin(car, row.wheelspin);
        // Set by hand in place of earlier updates: 5 - 9.5 is a change of -4.5, past the -3.0
        // limit, and a release 100 ms ago lies inside the 800 ms window.
        inst.prevSpeed = row.prevSpeed;
        inst.accelReleaseTime = now - 100;
        const std::size_t mark = Mark();
        const std::size_t journal = JournalSize();
        UpdateAt(now);

        const auto lines = Since(mark);
        // The line is written even when the cool-down then blocks the pop, and it carries
        // recentRel=1 whichever trigger won.
        EXPECT_EQ(CountMessages(lines, CheckLine(row.prevSpeed, 5.0f, 5.0f - row.prevSpeed, 0.5f, row.wheelspin, 1,
                                                 Roll(now), row.chance)),
                  1);
        EXPECT_EQ(PlaysOf("backfire", journal), row.pops ? 1 : 0);
        EXPECT_EQ(inst.lastBackfireTime, row.pops ? now : 0u);
        EXPECT_EQ(inst.overlayChannel != nullptr, row.pops);
        EXPECT_EQ(inst.prevSpeed, 5.0f);
        // Each row needs fresh state, so the fixture is cycled by hand. The closing SetUp leaves
        // something for the TearDown that GoogleTest runs after the test.
        TearDown();
        SetUp();
    }
}

TEST_F(BackfireTest, ARollAtOrAboveTheChanceNeverPopsButIsStillLogged) {
    Start({"idle.wav", "backfire.wav"});
    const uint32_t now = ClockWithRoll(1000, 80, false);
    Drive(1, 5.0f);
    World().SetWheelspin(car, 0.9f);
    const std::size_t mark = Mark();
    UpdateAt(now);
    EXPECT_EQ(CountMessages(Since(mark), CheckLine(0.0f, 5.0f, 5.0f, 0.5f, 0.9f, 0, Roll(now), 80)), 1);
    EXPECT_EQ(inst.lastBackfireTime, 0u);
    EXPECT_EQ(PlaysOf("backfire"), 0);
}

TEST_F(BackfireTest, TheReleaseWindowOpensInTheReleasingUpdateAndClosesAfter799ms) {
    for (const bool atFifth : {false, true}) {
        SCOPED_TRACE(atFifth ? "ratio 20/100" : "ratio 0.25");
        Start({"idle.wav", "engine.wav", "backfire.wav"});
        // 20/100 is the limit itself and must not count; 2.5/10 gives 0.25, enough for the release
        // trigger but too low for the lift-off one.
        if (atFifth) {
            Drive(2, 20.0f, 100.0f);
        } else {
            Drive(2, 2.5f);
        }
        Throttle(1.0f);
        UpdateAt(9980);
        Throttle(0.0f);
        std::vector<int> checks;
        for (const uint32_t t : {10000u, 10400u, 10799u, 10800u, 11000u}) {
            const std::size_t mark = Mark();
            UpdateAt(t);
            // Check lines are counted, not pops, because a pop also depends on the roll and the
            // cool-down.
            checks.push_back(CountMessagesStartingWith(Since(mark), "Backfire check"));
        }
        // Later updates with the pedal still up must not move the release time, or the window
        // would never close.
        EXPECT_EQ(inst.accelReleaseTime, 10000u);
        const std::vector<int> expected = atFifth ? std::vector<int>{0, 0, 0, 0, 0} : std::vector<int>{1, 1, 1, 0, 0};
        EXPECT_EQ(checks, expected);
        TearDown();
        SetUp();
    }
}

TEST_F(BackfireTest, UnderASecondOfWheelSpinPopsComeAtMostEvery300ms) {
    Start({"idle.wav", "engine.wav", "backfire.wav"});
    Drive(2, 5.0f);
    World().SetWheelspin(car, 1.0f);
    const std::size_t mark = Mark();
    std::vector<uint32_t> pops;
    int updates = 0;
    uint32_t t = 1000;
    while (t <= 2000) {
        t = ClockWithRoll(t, 80);  // every update rolls below 80
        // With the roll always passing, the cool-down alone can withhold a pop; a change of
        // lastBackfireTime marks one.
        const uint32_t before = inst.lastBackfireTime;
        UpdateAt(t);
        ++updates;
        if (inst.lastBackfireTime != before) {
            pops.push_back(t);
        } else if (!pops.empty()) {
            EXPECT_LT(t - pops.back(), 300u) << "a pop was due at " << t;
        }
        t += 20;
    }
    // 1000 to 2000 holds three full cool-downs: a fourth pop lands near the end.
    ASSERT_GE(pops.size(), 3u);
    // With pops at least 300 ms apart from 1000 on, a fifth could come at 2200 at the earliest,
    // after the last update.
    ASSERT_LE(pops.size(), 4u);
    for (std::size_t i = 1; i < pops.size(); ++i) EXPECT_GE(pops[i] - pops[i - 1], 300u);
    const auto lines = Since(mark);
    EXPECT_EQ(CountMessagesStartingWith(lines, "Backfire check"), updates);
    EXPECT_EQ(CountMessages(lines, "PlayOverlayOnceIfReady: played 'backfire' for model=411"),
              static_cast<int>(pops.size()));
}

TEST_F(BackfireTest, ABankWithoutTheSoundSaysSoEachTimeAndNoBankSaysNothing) {
    Start({"idle.wav"});
    Drive(1, 5.0f);
    World().SetWheelspin(car, 0.9f);
    std::size_t mark = Mark();
    UpdateAt(1000);
    UpdateAt(1020);
    auto lines = Since(mark);
    EXPECT_EQ(CountMessages(lines, "Backfire missing for model=411 (folder=" + SoundRoot + "\\411)"), 2);
    // The wheel spin holds here, but without the sound the update gets no further than the missing
    // line.
    EXPECT_EQ(CountMessagesStartingWith(lines, "Backfire check"), 0);

    // A model without a folder: only the speed history is kept.
    TearDown();
    SetUp();
    // Start would create the folder, so its other steps are run one by one, without MakeBank.
    std::filesystem::remove_all(BankFolder(enginetest::kModel));
    StartAudio();
    AddCar();
    Drive(1, 5.0f);
    World().SetWheelspin(car, 0.9f);
    UpdateAt(1000);
    mark = Mark();
    for (const float speed : {8.0f, 2.0f, 0.0f}) {
        Drive(1, speed);
        UpdateAt(World().gameTimeMs + 20);
        EXPECT_EQ(inst.prevSpeed, speed);
    }
    lines = Since(mark);
    EXPECT_EQ(CountMessagesStartingWith(lines, "Backfire"), 0);
}

}  // namespace
