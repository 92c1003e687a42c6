// A reading that is not finite counts as 0 for its update: one bad frame must
// not carry NaN into the smoothed pitch and volumes, which would freeze the
// vehicle's sound for the rest of the session.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;

class NonFiniteTest : public EngineTest {
protected:
    // Every call into the audio engine since the start, with its object,
    // arguments, result and outputs.
    static std::vector<std::string> JournalText() {
        std::vector<std::string> lines;
        for (const auto& e : simaudio::Journal()) {
            std::string line = e.call + " #" + std::to_string(e.objectId) + " (";
            for (const auto& a : e.args) line += a.name + "=" + a.value + " ";
            line += ") r=" + std::to_string(e.result);
            for (const auto& o : e.outputs) line += " " + o.name + "=" + o.value;
            lines.push_back(line);
        }
        return lines;
    }

    // Six frames: standing on idle, then a shift up under throttle with wheel
    // spin (shift one-shot, engine loop and wind started, so the position is
    // read by both playback helpers), then four frames of speeding up. The
    // reading is set to `value` in the second frame only.
    std::vector<std::string> Run(const std::function<void(simhost::World&, GameVehicle*, float)>& poke, float value) {
        Start({"idle.wav", "engine.wav", "wind.wav", "shiftup.wav", "shiftdn.wav", "backfire.wav"});
        World().SetPosition(car, {10.0f, 20.0f, 30.0f});
        World().SetVelocity(car, {0.0f, 0.0f, 0.0f});
        Drive(1, 0.0f);
        UpdateAt(1000);

        World().SetPosition(car, {11.0f, 21.0f, 31.0f});
        World().SetVelocity(car, {1.0f, 2.0f, 3.0f});
        Drive(2, 5.0f);
        Throttle(1.0f);
        World().SetWheelspin(car, 0.7f);
        poke(World(), car, value);
        UpdateAt(1300);

        World().frameTimeStep = 1.0f;
        World().SetWheelspin(car, 0.0f);
        for (int i = 1; i <= 4; ++i) {
            World().SetPosition(car, {11.0f + i, 21.0f, 31.0f});
            Drive(2, 5.0f + i);
            UpdateAt(1300 + 20 * i);
        }
        EXPECT_TRUE(std::isfinite(inst.pitch));
        EXPECT_TRUE(std::isfinite(inst.volume));
        EXPECT_TRUE(std::isfinite(inst.windVolume));
        EXPECT_TRUE(std::isfinite(inst.windTarget));
        return JournalText();
    }
};

TEST_F(NonFiniteTest, ABadReadingMakesExactlyTheCallsOfAZeroReading) {
    using Poke = std::function<void(simhost::World&, GameVehicle*, float)>;
    const auto position = [](int axis) {
        return Poke([axis](simhost::World& w, GameVehicle* c, float v) {
            GameVector p = w.Position(c);
            (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = v;
            w.SetPosition(c, p);
        });
    };
    const auto velocity = [](int axis) {
        return Poke([axis](simhost::World& w, GameVehicle* c, float v) {
            GameVector p = w.Velocity(c);
            (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = v;
            w.SetVelocity(c, p);
        });
    };
    const struct {
        const char* name;
        Poke poke;
    } rows[] = {
        {"speed", [](simhost::World& w, GameVehicle* c, float v) { w.SetTransmissionSpeed(c, v); }},
        {"shift-up speed",
         [](simhost::World& w, GameVehicle* c, float v) {
             for (int g = 0; g < kGameGearEntryCount; ++g) w.SetGearShiftUpSpeed(c, g, v);
         }},
        {"time step", [](simhost::World& w, GameVehicle*, float v) { w.frameTimeStep = v; }},
        {"throttle", [](simhost::World& w, GameVehicle* c, float v) { w.SetThrottle(c, v); }},
        {"wheel spin", [](simhost::World& w, GameVehicle* c, float v) { w.SetWheelspin(c, v); }},
        {"position x", position(0)},
        {"position y", position(1)},
        {"position z", position(2)},
        {"velocity x", velocity(0)},
        {"velocity y", velocity(1)},
        {"velocity z", velocity(2)},
    };
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const auto& row : rows) {
        for (const float value : bad) {
            SCOPED_TRACE(std::string(row.name) + " = " + std::to_string(value));
            const std::vector<std::string> withZero = Run(row.poke, 0.0f);
            GameVehicle* const zeroCar = car;
            TearDown();
            SetUp();
            const std::vector<std::string> withBad = Run(row.poke, value);
            // The backfire roll depends on the vehicle's address.
            ASSERT_EQ(car, zeroCar);
            EXPECT_EQ(withBad, withZero);
            TearDown();
            SetUp();
        }
    }
}

}  // namespace
