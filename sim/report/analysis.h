// What a render report shows of a run, computed from the mixed output and
// the telemetry: the waveform envelope, a spectrogram, the level of each
// layer over time, the pitch range each loop played at, and how the same
// drive differs between frame rates.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drive/telemetry.h"

namespace simreport {

// Min and max of both channels per column (interleaved stereo input).
struct Waveform {
    std::vector<float> min;
    std::vector<float> max;
};
Waveform WaveformOf(const std::vector<float>& stereo, std::size_t columns);

// Magnitudes of the mono mix over time, on a log-frequency axis from
// fmin to fmax, quantised to 0..255 for dbFloor..0 dB full scale (a
// full-scale sine reads 0 dB). Column c covers output frames from c x hop.
struct Spectrogram {
    int columns = 0;
    int rows = 0;  // row 0 is fmin
    double fmin = 0.0;
    double fmax = 0.0;
    double dbFloor = -100.0;
    double hopSeconds = 0.0;
    std::vector<uint8_t> cells;  // column-major: columns x rows
};
Spectrogram SpectrogramOf(const std::vector<float>& stereo, int sampleRate, int maxColumns, int rows);

// RMS level in dB full scale per window of `windowFrames` (a window of
// silence reads kSilenceDb), and over the whole buffer.
inline constexpr double kSilenceDb = -120.0;
struct Levels {
    double windowSeconds = 0.0;
    std::vector<float> db;
    double rmsDb = kSilenceDb;
    double peak = 0.0;
    double energy = 0.0;  // sum of squares of every sample
};
Levels LevelsOf(const std::vector<float>& stereo, int sampleRate, uint32_t windowFrames);

// The same, fed as the samples come (interleaved stereo, any lengths).
class LevelMeter {
public:
    LevelMeter(int sampleRate, uint32_t windowFrames);
    void Add(const float* stereo, std::size_t samples);
    Levels Result() const;

private:
    uint32_t window_;
    Levels levels_;
    double windowSum_ = 0.0;
    uint64_t windowSamples_ = 0;
    uint64_t samples_ = 0;
};

// The pitch range each loop ("idle", "engine") was played at: the output
// pitch the plugin set, over the frames in which that loop was the one
// playing and audible (volume above zero, the game not paused). 1.0 is the
// recording's own pitch.
struct PitchRange {
    double min = 0.0;
    double max = 0.0;
    uint64_t frames = 0;
};
std::map<std::string, PitchRange> PitchRanges(const std::vector<simdrive::TelemetryRow>& rows);

// The same drive at several frame rates, on one time grid.
struct FpsRun {
    int fps = 0;
    std::vector<simdrive::TelemetryRow> rows;
};
struct FpsSummary {
    int fps = 0;
    int backfires = 0;
    int shiftUps = 0;
    int shiftDowns = 0;
    int loopSwitches = 0;
    std::vector<std::optional<float>> pitch;   // per grid step, empty: no audible loop
    std::vector<std::optional<float>> volume;  // loop volume per grid step
    std::vector<std::string> loop;             // the audible loop per grid step ("" none)
    double end = 0.0;                          // audio time of the last row
};
// The loop pitch difference between frame rates taken as none (2%, a third
// of a semitone: below what a listener hears as another pitch).
inline constexpr double kFpsPitchLimit = 0.02;

struct FpsComparison {
    double gridSeconds = 0.0;
    std::vector<FpsSummary> runs;
    // Largest pitch difference between any two runs at a grid time where
    // both played the same loop; nullopt when they never did.
    std::optional<double> largestPitchDifference;
    double largestPitchAt = 0.0;
    int largestPitchBetween[2] = {0, 0};  // the two frame rates
    double largestVolumeDifference = 0.0;
    // One sentence per thing that differs (counts of backfires, shift
    // sounds, loop switches); empty when they all agree.
    std::vector<std::string> differences;
    // The pitch difference allowed between frame rates, and the largest one
    // that a shift in time of up to one frame of the slowest rate does not
    // explain. A gear change lands up to a frame apart at different rates,
    // so a difference that such a shift explains is expected.
    double pitchLimit = kFpsPitchLimit;
    std::optional<double> largestPitchAway;
    double largestPitchAwayAt = 0.0;
    int largestPitchAwayBetween[2] = {0, 0};
    bool largestAtGearChange = false;  // the largest raw difference is past the limit, and explained so
    bool pitchAgrees = true;           // largestPitchAway within the limit
    // The verdict in words, with the limit used.
    std::string verdict;
};
FpsComparison CompareFrameRates(const std::vector<FpsRun>& runs, double gridSeconds);

// The same in two steps, so that a run can be summarised where it ran: a
// run's counts and its values at grid times 0, grid, ... for `steps` steps;
// then the comparison, on as many steps as the longest run needs. A summary
// shorter than that holds its last values on (past its last row a run's
// values stay those of the last row): summarise a run with a step or more
// beyond its own end.
FpsSummary SummariseFrameRateRun(int fps, const std::vector<simdrive::TelemetryRow>& rows, double gridSeconds,
                                 std::size_t steps);
FpsComparison CompareFrameRateSummaries(std::vector<FpsSummary> runs, double gridSeconds);
// Grid steps from 0 that cover a run ending at `end`.
std::size_t FrameRateGridSteps(double end, double gridSeconds);

// The value in force at time t: that of the last row whose audio time is at
// or before t (the first row before it).
const simdrive::TelemetryRow* RowAt(const std::vector<simdrive::TelemetryRow>& rows, double t);

}  // namespace simreport
