// The report's analysis: the spectrogram puts a tone at its frequency and
// level, levels read true RMS, pitch ranges count only audible frames of each
// loop, and the frame-rate comparison names what differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "report/analysis.h"

namespace {

using simdrive::TelemetryRow;
using namespace simreport;

std::vector<float> StereoSine(double hz, double amplitude, int frames) {
    std::vector<float> s;
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / 48000.0));
        s.push_back(v);
        s.push_back(v);
    }
    return s;
}

TEST(ReportAnalysis, SpectrogramShowsAToneAtItsFrequencyAndLevel) {
    struct Case {
        const char* name;
        double hz;
        double amplitude;
    };
    const Case cases[] = {
        {"Low100HzFullScale", 100.0, 1.0}, {"Mid1kHzMinus20dB", 1000.0, 0.1}, {"High8kHzMinus6dB", 8000.0, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Spectrogram s = SpectrogramOf(StereoSine(c.hz, c.amplitude, 48000), 48000, 50, 160);
        ASSERT_GT(s.columns, 10);
        const int col = s.columns / 2;
        int best = 0;
        for (int r = 0; r < s.rows; ++r) {
            if (s.cells[col * s.rows + r] > s.cells[col * s.rows + best]) best = r;
        }
        const double rowHz = s.fmin * std::pow(s.fmax / s.fmin, static_cast<double>(best) / (s.rows - 1));
        EXPECT_NEAR(std::log2(rowHz / c.hz), 0.0, 0.08) << "peak at " << rowHz << " Hz";
        const double db = s.dbFloor * (1.0 - s.cells[col * s.rows + best] / 255.0);
        // Within the Hann window's scalloping (up to 1.42 dB between bins)
        // and the 0.4 dB steps of the cells.
        EXPECT_NEAR(db, 20.0 * std::log10(c.amplitude), 1.5);
        // Far from the tone (three octaves off) it is at least 50 dB down.
        const int far = best > s.rows / 2 ? best - 60 : best + 60;
        EXPECT_LT(s.cells[col * s.rows + far], s.cells[col * s.rows + best] - 50 * 255 / 100);
    }
}

TEST(ReportAnalysis, LevelsAreRmsPerWindowWithSilenceFloored) {
    std::vector<float> s = StereoSine(440.0, 0.5, 4800);
    s.resize(s.size() * 2, 0.0f);  // then 4800 frames of silence
    const Levels l = LevelsOf(s, 48000, 2400);
    ASSERT_EQ(l.db.size(), 4u);
    EXPECT_NEAR(l.db[0], 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.05);
    EXPECT_NEAR(l.db[1], l.db[0], 0.05);
    EXPECT_EQ(l.db[2], kSilenceDb);
    EXPECT_EQ(l.db[3], kSilenceDb);
    EXPECT_NEAR(l.rmsDb, l.db[0] - 10.0 * std::log10(2.0), 0.05);
    EXPECT_NEAR(l.peak, 0.5, 1e-3);
}

TEST(ReportAnalysis, LevelsFedPieceByPieceMatchTheWholeAndTheirPeak) {
    // Odd piece lengths cross the meter's windows and its lanes at every place;
    // the peak sits in one sample and the sum is checked against a plain one.
    std::vector<float> s = StereoSine(97.0, 0.25, 7001);
    s[4321] = -0.75f;
    double plain = 0.0;
    for (float v : s) plain += static_cast<double>(v) * v;
    const Levels whole = LevelsOf(s, 48000, 1000);
    LevelMeter meter(48000, 1000);
    std::size_t at = 0;
    for (std::size_t piece = 1; at < s.size(); piece = piece % 13 + 2) {
        const std::size_t n = std::min(piece, s.size() - at);
        meter.Add(s.data() + at, n);
        at += n;
    }
    const Levels pieces = meter.Result();
    EXPECT_NEAR(whole.energy, plain, plain * 1e-12);
    EXPECT_NEAR(pieces.energy, plain, plain * 1e-12);
    EXPECT_EQ(whole.peak, 0.75);
    EXPECT_EQ(pieces.peak, 0.75);
    ASSERT_EQ(pieces.db.size(), whole.db.size());
    for (std::size_t i = 0; i < whole.db.size(); ++i) EXPECT_NEAR(pieces.db[i], whole.db[i], 1e-4) << "window " << i;
}

TelemetryRow Row(double seconds, const char* loop, std::optional<double> pitch, std::optional<double> volume,
                 bool paused = false, std::vector<std::string> events = {}) {
    TelemetryRow r;
    r.seconds = seconds;
    r.loop = loop;
    r.pitch = pitch;
    r.volume = volume;
    r.paused = paused;
    r.events = std::move(events);
    return r;
}

TEST(ReportAnalysis, PitchRangesCountOnlyAudibleFramesOfEachLoop) {
    const std::vector<TelemetryRow> rows{
        Row(0.1, "idle", 0.9, 0.5),
        Row(0.2, "idle", 1.1, 0.5),
        Row(0.3, "idle", 3.0, 0.0),  // silent: not counted
        Row(0.4, "engine", 0.6, 1.0),
        Row(0.5, "engine", 2.5, 1.0),
        Row(0.6, "engine", 9.0, 1.0, true),  // paused: not counted
        Row(0.7, "", std::nullopt, std::nullopt),
    };
    const auto ranges = PitchRanges(rows);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_DOUBLE_EQ(ranges.at("idle").min, 0.9);
    EXPECT_DOUBLE_EQ(ranges.at("idle").max, 1.1);
    EXPECT_EQ(ranges.at("idle").frames, 2u);
    EXPECT_DOUBLE_EQ(ranges.at("engine").min, 0.6);
    EXPECT_DOUBLE_EQ(ranges.at("engine").max, 2.5);
}

std::string TwoDigits(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

TEST(ReportAnalysis, FrameRateComparisonNamesWhatDiffersAndTheLargestPitchGap) {
    // 30 fps and 60 fps runs of "the same" drive: the faster one makes an
    // extra backfire and its pitch leads by a frame around 0.5 s.
    std::vector<TelemetryRow> slow, fast;
    for (int i = 1; i <= 30; ++i) {
        const double t = i / 30.0;
        slow.push_back(Row(t, "engine", t < 0.5 ? 1.0 : 2.0, 1.0, false,
                           i == 10 ? std::vector<std::string>{"backfire", "shiftup"} : std::vector<std::string>{}));
    }
    for (int i = 1; i <= 60; ++i) {
        const double t = i / 60.0;
        std::vector<std::string> ev;
        if (i == 20) ev = {"backfire", "shiftup"};
        if (i == 40) ev = {"backfire"};
        fast.push_back(Row(t, "engine", t < 0.49 ? 1.0 : 2.0, 1.0, false, ev));
    }
    const FpsComparison cmp = CompareFrameRates({{30, slow}, {60, fast}}, 0.01);
    ASSERT_EQ(cmp.runs.size(), 2u);
    EXPECT_EQ(cmp.runs[0].backfires, 1);
    EXPECT_EQ(cmp.runs[1].backfires, 2);
    EXPECT_EQ(cmp.runs[0].shiftUps, 1);
    EXPECT_EQ(cmp.runs[1].shiftUps, 1);
    ASSERT_EQ(cmp.differences.size(), 1u);
    EXPECT_EQ(cmp.differences[0], "backfires: 1 at 30 fps, 2 at 60 fps");
    ASSERT_TRUE(cmp.largestPitchDifference.has_value());
    EXPECT_DOUBLE_EQ(*cmp.largestPitchDifference, 1.0);
    EXPECT_GT(cmp.largestPitchAt, 0.47);
    EXPECT_LT(cmp.largestPitchAt, 0.51);
    EXPECT_EQ(cmp.largestPitchBetween[0], 30);
    EXPECT_EQ(cmp.largestPitchBetween[1], 60);
    // That gap is the shift landing a frame apart: expected, and said so.
    EXPECT_TRUE(cmp.largestAtGearChange);
    EXPECT_TRUE(cmp.pitchAgrees);
    EXPECT_EQ(
        cmp.verdict,
        "The frame rates agree: the loop pitch differs by at most 0.000× between them once a shift in time "
        "of up to one frame and one step of the 10 ms grid (50 ms at 30 fps) is allowed (the limit is 0.020×). The largest difference, 1.000× at " +
            TwoDigits(cmp.largestPitchAt) +
            " s, is a change such as a gear change landing one frame apart at different rates: that is "
            "expected.");
}

// A pitch that follows the frame rate (not a change a frame apart) is named
// as such, with the limit; one within the limit is not.
TEST(ReportAnalysis, FrameRateVerdictJudgesPitchAwayFromGearChangesByTheLimit) {
    struct Case {
        double offset;
        bool agrees;
        const char* verdict;
    };
    const Case cases[] = {
        {0.05, false,
         "The loop pitch depends on the frame rate: it differs by 0.050× at 0.00 s between 30 and 60 fps, more than a "
         "shift in time of up to one frame and one step of the 10 ms grid (50 ms at 30 fps) explains (the limit is 0.020×)."},
        {0.01, true,
         "The frame rates agree: the loop pitch differs by at most 0.010× between them once a shift in "
         "time of up to one frame and one step of the 10 ms grid (50 ms at 30 fps) is allowed (the limit is 0.020×)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<TelemetryRow> slow, fast;
        for (int i = 1; i <= 30; ++i) slow.push_back(Row(i / 30.0, "engine", 1.2, 1.0, false, {}));
        for (int i = 1; i <= 60; ++i) fast.push_back(Row(i / 60.0, "engine", 1.2 + c.offset, 1.0, false, {}));
        const FpsComparison cmp = CompareFrameRates({{30, slow}, {60, fast}}, 0.01);
        EXPECT_EQ(cmp.pitchAgrees, c.agrees);
        EXPECT_EQ(cmp.verdict, c.verdict);
    }
}

// The report summarises each run where it ran (with steps to spare past its
// end) and compares the summaries: that must come out exactly as comparing
// the rows, also when the runs end at different times (the shorter one then
// holds its last values) and one grid longer than needed is cut.
TEST(FrameRateCheck, SummariesMadeApartCompareAsTheRowsDo) {
    std::vector<TelemetryRow> a, b;
    for (int i = 1; i <= 90; ++i) {
        const double t = i / 30.0;
        a.push_back(Row(t, t < 2.0 ? "engine" : "idle", 1.0 + 0.01 * i, 0.5 + 0.002 * i, i > 60 && i < 65,
                        i % 25 == 0 ? std::vector<std::string>{"backfire"} : std::vector<std::string>{}));
    }
    for (int i = 1; i <= 200; ++i) {
        const double t = i / 72.0;  // ends 0.22 s sooner, still on "idle"
        b.push_back(Row(t, t < 1.9 ? "engine" : "idle", 1.0 + 0.0042 * i, 0.5 + 0.0009 * i, false,
                        i == 70 ? std::vector<std::string>{"shiftup"} : std::vector<std::string>{}));
    }
    const FpsComparison whole = CompareFrameRates({{30, a}, {72, b}}, 0.01);
    const auto margin = [](const std::vector<TelemetryRow>& rows) {
        return FrameRateGridSteps(rows.back().seconds + 2.0, 0.01);
    };
    const FpsComparison apart = CompareFrameRateSummaries(
        {SummariseFrameRateRun(30, a, 0.01, margin(a)), SummariseFrameRateRun(72, b, 0.01, margin(b))}, 0.01);
    ASSERT_EQ(apart.runs.size(), whole.runs.size());
    for (std::size_t r = 0; r < whole.runs.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(whole.runs[r].fps));
        EXPECT_EQ(apart.runs[r].pitch, whole.runs[r].pitch);
        EXPECT_EQ(apart.runs[r].volume, whole.runs[r].volume);
        EXPECT_EQ(apart.runs[r].loop, whole.runs[r].loop);
        EXPECT_EQ(apart.runs[r].backfires, whole.runs[r].backfires);
        EXPECT_EQ(apart.runs[r].shiftUps, whole.runs[r].shiftUps);
        EXPECT_EQ(apart.runs[r].loopSwitches, whole.runs[r].loopSwitches);
    }
    EXPECT_EQ(whole.runs[1].pitch.size(), whole.runs[0].pitch.size());
    EXPECT_TRUE(whole.runs[1].pitch.back().has_value()) << "the shorter run is held on past its end";
    EXPECT_EQ(apart.largestPitchDifference, whole.largestPitchDifference);
    EXPECT_EQ(apart.largestPitchAt, whole.largestPitchAt);
    EXPECT_EQ(apart.largestVolumeDifference, whole.largestVolumeDifference);
    EXPECT_EQ(apart.differences, whole.differences);
    EXPECT_FALSE(whole.differences.empty());
}

}  // namespace
