// tests/e2e/reused-slot.toml: a vehicle built in the freed slot of another
// between two frames is voiced with its own model's bank, not the old one's.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e/example_fixture.h"
#include "e2e/golden_log.h"

namespace e2e {
namespace {

class ReusedSlot : public ExampleTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RunFileAndRead("reused-slot", std::filesystem::path(RUSKELT_SOURCE_DIR) / "tests" /
                                                                  "e2e" / "reused-slot.toml"));
    }
};

// Frame 4 meets model 412 under the car's pointer: the car's loop is stopped
// and its instance goes, a new one is made for the 412, and from frame 5 on
// only the 412's sounds are started.
TEST_F(ReusedSlot, TheNewModelUnderTheOldPointerPlaysItsOwnSounds) {
    const std::map<int, std::string> sounds = SoundNames(records_);
    auto played = [&](int first, int last) {
        std::vector<std::string> names;
        std::vector<std::string> channels;
        for (int frame = first; frame <= last; ++frame)
            for (const TraceRecord& r : FrameSection(frame).Audio("System::playSound")) {
                names.push_back(sounds.at(std::stoi(r.Arg("sound"))));
                channels.push_back(r.Output("channel"));
            }
        return std::make_pair(names, channels);
    };
    const auto [carSounds, carChannels] = played(1, 3);
    EXPECT_EQ(carSounds, (std::vector<std::string>{"411\\engine.wav", "411\\wind.wav"}));

    std::vector<std::string> stopped;
    for (const TraceRecord& r : FrameSection(4).Audio("ChannelControl::stop"))
        stopped.push_back(std::to_string(r.Id()));
    EXPECT_EQ(stopped, carChannels);
    EXPECT_EQ(FrameSection(4).Count("System::playSound"), 0);
    // Model 412's folder holds an engine loop and no wind.
    EXPECT_EQ(played(5, 6).first, std::vector<std::string>{"412\\engine.wav"});

    const MaskedLog log = MaskLog(run_->LogBytes(), run_->gameDir.string());
    for (const std::string& error : log.formErrors) ADD_FAILURE() << "log form: " << error;
    std::vector<std::string> vehicleLines;
    for (const std::string& line : log.lines) {
        const std::size_t at = line.find(" : ");
        const std::string message = at == std::string::npos ? line : line.substr(at + 3);
        if (message.rfind("OnProcess:", 0) == 0 || message.rfind("Created audio instance", 0) == 0)
            vehicleLines.push_back(message);
    }
    EXPECT_EQ(vehicleLines,
              (std::vector<std::string>{
                  "Created audio instance for player vehicle modelId=411",
                  "OnProcess: vehicle ptr=0x2500000 now holds model=412, not model=411: stopping channels",
                  "OnProcess: removed audio instance for vehicle ptr=0x2500000",
                  "Created audio instance for player vehicle modelId=412",
              }));
}

}  // namespace
}  // namespace e2e
