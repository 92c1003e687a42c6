// The pitch range the check and the guide quote (sim/check/pitch_range.h),
// worked out from the plugin's own pitch functions: every gear, every speed
// ratio, under throttle and not, and the gear-change drop on top.
#include <gtest/gtest.h>

#include <algorithm>

#include "check/pitch_range.h"
#include "engine/engine_loops.h"
#include "engine/throttle_gear.h"

namespace {

TEST(PitchRange, TheQuotedRangeIsTheSoundModels) {
    double highest = 0.0, lowest = 10.0, dip = 10.0, idleLowest = 10.0, idleHighest = 0.0;
    for (int gear = 1; gear <= 5; ++gear) {
        for (int step = 0; step <= 1000; ++step) {
            const float ratio = static_cast<float>(step) / 1000.0f;
            const PitchTargets t = ComputePitchTargets(gear, ratio);
            // The smoothed pitch moves toward a target and stays inside the floor and ceiling.
            const double low =
                std::clamp(static_cast<double>(std::min(t.engine, t.idle)), double{kPitchFloor}, double{kPitchCeiling});
            const double high =
                std::clamp(static_cast<double>(std::max(t.engine, t.idle)), double{kPitchFloor}, double{kPitchCeiling});
            highest = std::max(highest, high);
            lowest = std::min(lowest, low);
            dip = std::min(dip, low + GearChangeDrop(gear));  // the drop is added to the channel only
        }
        // The idle loop plays standing (speed ratio 0) with the throttle released.
        const double idle = std::max(static_cast<double>(ComputePitchTargets(gear, 0.0f).idle), double{kPitchFloor});
        idleLowest = std::min(idleLowest, idle);
        idleHighest = std::max(idleHighest, idle);
    }
    EXPECT_NEAR(highest, simcheck::kEngineLoopHighest, 0.005);
    EXPECT_NEAR(lowest, simcheck::kEngineLoopLowest, 0.005);
    EXPECT_NEAR(dip, simcheck::kGearDipLowest, 0.005);
    EXPECT_NEAR(idleLowest, simcheck::kIdleLoopLowest, 0.005);
    EXPECT_NEAR(idleHighest, simcheck::kIdleLoopHighest, 0.005);
    EXPECT_LT(simcheck::kIdleLoopHighest, 1.0);  // an idle recorded at idle always plays below its recording
}

}  // namespace
