// The world's vehicle memory against the game's register map: each member is
// written through the world and read back as raw bytes at its game offset.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/vehicle_arena.h"
#include "host/world.h"
#include "platform/game_host.h"

namespace {

using simhost::World;

std::vector<uint8_t> BytesOf(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

template <typename T>
std::vector<uint8_t> Encoded(T value) {
    return BytesOf(&value, sizeof value);
}

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
    std::vector<uint8_t> out;
    for (float f : values) {
        const auto b = Encoded(f);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

const uint8_t* Raw(const void* base) { return static_cast<const uint8_t*>(base); }

// Reads a pointer stored at base + offset.
const void* PointerAt(const void* base, std::size_t offset) {
    const void* p = nullptr;
    std::memcpy(&p, Raw(base) + offset, sizeof p);
    return p;
}

struct MemberCase {
    std::string name;
    std::function<void(World&, GameVehicle*)> write;
    // Where the bytes lie: in the vehicle block, or in the handling block
    // that +0x384 points to, or in the matrix that +0x14 points to.
    enum class Base { Vehicle, Handling, Matrix } base;
    std::size_t offset;
    std::vector<uint8_t> expected;
};

class WorldMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { simhost::ResetWorld(); }
};

TEST_F(WorldMemoryTest, EveryMemberLiesAtTheGameOffset) {
    const std::vector<MemberCase> cases = {
        {"modelId", [](World& w, GameVehicle* v) { w.SetModelId(v, 0x1A2B); }, MemberCase::Base::Vehicle, 0x22,
         Encoded<uint16_t>(0x1A2B)},
        {"velocity",
         [](World& w, GameVehicle* v) {
             w.SetVelocity(v, {1.5f, -2.25f, 3.0f});
         },
         MemberCase::Base::Vehicle, 0x44, Floats({1.5f, -2.25f, 3.0f})},
        {"position (matrix row)",
         [](World& w, GameVehicle* v) {
             w.SetPosition(v, {10.0f, 20.0f, -5.0f});
         },
         MemberCase::Base::Matrix, 0x30, Floats({10.0f, 20.0f, -5.0f})},
        {"gearShiftUpSpeed[0]", [](World& w, GameVehicle* v) { w.SetGearShiftUpSpeed(v, 0, 0.11f); },
         MemberCase::Base::Handling, 0x2C + 4, Floats({0.11f})},
        {"gearShiftUpSpeed[3]", [](World& w, GameVehicle* v) { w.SetGearShiftUpSpeed(v, 3, 0.77f); },
         MemberCase::Base::Handling, 0x2C + 3 * 12 + 4, Floats({0.77f})},
        {"gearShiftUpSpeed[5]", [](World& w, GameVehicle* v) { w.SetGearShiftUpSpeed(v, 5, 1.99f); },
         MemberCase::Base::Handling, 0x2C + 5 * 12 + 4, Floats({1.99f})},
        {"transmissionSpeed", [](World& w, GameVehicle* v) { w.SetTransmissionSpeed(v, 0.625f); },
         MemberCase::Base::Handling, 0x90, Floats({0.625f})},
        {"excludedFlag",
         [](World& w, GameVehicle* v) { w.SetExcluded(v, true); },
         MemberCase::Base::Vehicle,
         0x42B,
         {0x40}},
        {"throttle", [](World& w, GameVehicle* v) { w.SetThrottle(v, -0.5f); }, MemberCase::Base::Vehicle, 0x49C,
         Floats({-0.5f})},
        {"currentGear",
         [](World& w, GameVehicle* v) { w.SetCurrentGear(v, 4); },
         MemberCase::Base::Vehicle,
         0x4B4,
         {4}},
        {"wheelspin", [](World& w, GameVehicle* v) { w.SetWheelspin(v, 0.875f); }, MemberCase::Base::Vehicle, 0x4BC,
         Floats({0.875f})},
        {"condition", [](World& w, GameVehicle* v) { w.SetCondition(v, 250.0f); }, MemberCase::Base::Vehicle, 0x4C0,
         Floats({250.0f})},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.name);
        simhost::ResetWorld();
        World& world = simhost::TheWorld();
        GameVehicle* v = world.AddVehicle({});
        c.write(world, v);
        const void* base = v;
        if (c.base == MemberCase::Base::Handling) base = PointerAt(v, 0x384);
        if (c.base == MemberCase::Base::Matrix) base = PointerAt(v, 0x14);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(BytesOf(Raw(base) + c.offset, c.expected.size()), c.expected);
    }
}

TEST_F(WorldMemoryTest, GameSoundsLieInTheAudioRecordSlots) {
    World& world = simhost::TheWorld();
    GameVehicle* v = world.AddVehicle({});
    for (int slot = 0; slot < simhost::kAudioSlotCount; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        GameSound* sound = world.PutGameSound(v, slot);
        const std::size_t offset =
            slot == simhost::kExtraSoundSlot ? 0x298 : 0x220 + 8 * static_cast<std::size_t>(slot);
        EXPECT_EQ(PointerAt(v, offset), sound);
    }
    // The three positions between the twelve slots and the extra one stay untouched.
    for (std::size_t offset = 0x280; offset < 0x298; ++offset) EXPECT_EQ(Raw(v)[offset], 0) << offset;
}

TEST_F(WorldMemoryTest, AVehicleStartsZeroedApartFromItsSpecAndItsPointers) {
    World& world = simhost::TheWorld();
    simhost::VehicleSpec desc;
    desc.condition = 0.0f;
    desc.hasHandling = false;
    desc.hasMatrix = false;
    desc.modelId = 0;
    desc.usable = true;
    GameVehicle* v = world.AddVehicle(desc);
    for (std::size_t i = 0; i < simhost::kVehicleBlockSize; ++i) ASSERT_EQ(Raw(v)[i], 0) << "offset " << i;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 16, 0u);
}

TEST_F(WorldMemoryTest, VehiclesLieAtTheSameAddressesInEveryRun) {
    // The plugin orders, rolls and logs by vehicle address: runs must agree.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        simhost::ResetWorld();
        World& world = simhost::TheWorld();
        GameVehicle* a = world.AddVehicle({});
        GameVehicle* b = world.AddVehicle({});
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a), simhost::kVehicleArenaBase);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b), simhost::kVehicleArenaBase + simhost::kVehicleBlockStride);
        world.RemoveVehicle(a);  // a removed vehicle keeps its block for the rest of the world's life
        EXPECT_EQ(reinterpret_cast<uintptr_t>(world.AddVehicle({})),
                  simhost::kVehicleArenaBase + 2 * simhost::kVehicleBlockStride);
    }
}

TEST_F(WorldMemoryTest, AnArenaAddressAlreadyTakenIsRefusedNamingIt) {
    // A vehicle maps the arena; a second mapping at its address is refused,
    // and the refusal names the address the vehicles really live at.
    simhost::TheWorld().AddVehicle({});
    std::ostringstream want;
    want << "cannot map the vehicle arena at 0x" << std::hex << simhost::kVehicleArenaBase << ": ";
    try {
        simhost::MapVehicleArenaAt(simhost::kVehicleArenaBase, simhost::kVehicleBlockStride);
        ADD_FAILURE() << "the address was mapped twice";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).substr(0, want.str().size()), want.str()) << e.what();
    }
}

TEST_F(WorldMemoryTest, HandlingAndMatrixPointersFollowTheSpec) {
    World& world = simhost::TheWorld();
    simhost::VehicleSpec desc;
    desc.hasHandling = false;
    desc.hasMatrix = false;
    desc.position = {7.0f, 8.0f, 9.0f};
    GameVehicle* v = world.AddVehicle(desc);
    EXPECT_EQ(PointerAt(v, 0x384), nullptr);
    EXPECT_EQ(PointerAt(v, 0x14), nullptr);
    // Without a matrix the position lives in the entity itself, at +0x04.
    EXPECT_EQ(BytesOf(Raw(v) + 0x04, 12), Floats({7.0f, 8.0f, 9.0f}));
    EXPECT_EQ(GetEntityPosition(v).y, 8.0f);
    EXPECT_THROW(world.SetTransmissionSpeed(v, 1.0f), std::out_of_range);

    // Given a handling block later, the gear table written at creation is there.
    world.SetHasHandling(v, true);
    ASSERT_NE(world.Handling(v), nullptr);
    EXPECT_EQ(world.GearShiftUpSpeed(v, 2), desc.gearShiftUpSpeeds[2]);
}

TEST_F(WorldMemoryTest, CameraMatrixIsReachedThroughTheEntityAndTheGameCall) {
    World& world = simhost::TheWorld();
    // Looking east, up is up: the game's matrix holds the look direction at
    // +0x10, the up at +0x20 and the right (here south) at +0x00.
    world.SetCamera({1.0f, 2.0f, 3.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    GameCamera* camera = TheCamera();
    ASSERT_EQ(camera, world.Camera());
    GameMatrix* m = GetCameraMatrix(camera);
    EXPECT_EQ(PointerAt(camera, 0x14), m);
    EXPECT_EQ(BytesOf(Raw(m) + 0x00, 12), Floats({0.0f, -1.0f, 0.0f}));  // right
    EXPECT_EQ(BytesOf(Raw(m) + 0x10, 12), Floats({1.0f, 0.0f, 0.0f}));   // forward: where it looks
    EXPECT_EQ(BytesOf(Raw(m) + 0x20, 12), Floats({0.0f, 0.0f, 1.0f}));   // up
    EXPECT_EQ(GetEntityPosition(camera).z, 3.0f);
}

}  // namespace
