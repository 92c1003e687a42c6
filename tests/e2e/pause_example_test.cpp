// examples/pause.toml: the game's frame loop while paused, from the trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/example_fixture.h"

namespace e2e {
namespace {

class PauseExample : public ExampleTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(RunAndRead("pause")); }

    // The sections between the marker of frame `frame` and that of the next frame.
    std::vector<const TraceSection*> Between(int frame) const {
        std::vector<const TraceSection*> out;
        bool inside = false;
        for (const TraceSection& s : sections_) {
            if (s.IsFrame()) {
                if (inside) break;
                inside = s.Frame() == frame;
                continue;
            }
            if (inside) out.push_back(&s);
        }
        return out;
    }
    static std::string Name(const TraceSection& s) {
        return s.marker.kind == "event" ? s.marker.Field("event") : s.marker.kind;
    }
    static float LastVolume(const TraceSection& s, int channel) {
        float volume = -1.0f;
        for (const TraceRecord& r : s.Audio("ChannelControl::setVolume"))
            if (r.Id() == channel) volume = std::stof(r.Arg("volume"));
        return volume;
    }
};

// Each window of the scenario between two frames that reach the plugin: what
// the game raised in it, one notification per rendered frame at most. The
// clock stands still across it; the next frame is one step later than the
// last one before; every channel muted in the window has its loop volume set
// again by that next frame's update.
TEST_F(PauseExample, WhilePausedOnlyTheMenuRunsAndTheClockStandsStill) {
    struct Window {
        const char* name;
        int frameBefore;
        std::vector<std::string> raised;
        bool logo;
    };
    const std::vector<std::string> menu(5, "menu_frame");
    const Window windows[] = {
        {"pause menu", 6, menu, false},
        {"focus loss", 9, {"pause_all_sounds", "menu_frame", "menu_frame", "menu_frame"}, false},
        {"code pause without a menu page", 12, {}, false},
        {"menu page with the logo", 14, {"menu_frame", "menu_frame"}, true},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        const TraceSection& before = FrameSection(w.frameBefore);
        const TraceSection& after = FrameSection(w.frameBefore + 1);
        const std::string clock = before.marker.Field("gameTimeMs");
        const std::vector<const TraceSection*> between = Between(w.frameBefore);
        std::vector<std::string> raised;
        for (const TraceSection* s : between) {
            raised.push_back(Name(*s));
            EXPECT_EQ(s->marker.Field("gameTimeMs"), clock) << s->marker.line;
            for (const TraceRecord& r : s->Audio("ChannelControl::setVolume"))
                EXPECT_EQ(r.Arg("volume"), "0") << r.line;
            if (Name(*s) == "menu_frame") {
                bool drew = false;
                for (const TraceRecord& r : s->records) drew = drew || r.kind == "draw";
                EXPECT_EQ(drew, w.logo) << s->marker.line;
            }
        }
        EXPECT_EQ(raised, w.raised);
        EXPECT_EQ(std::stoll(after.marker.Field("gameTimeMs")), std::stoll(clock) + 20);

        const std::vector<TraceRecord> asked = before.Audio("ChannelControl::isPlaying");
        ASSERT_FALSE(asked.empty());
        const int loop = asked.front().Id();
        const float volume = LastVolume(before, loop);
        ASSERT_GT(volume, 0.0f);
        EXPECT_EQ(LastVolume(after, loop), volume) << "the loop is heard again in the first frame after";
    }
}

}  // namespace
}  // namespace e2e
