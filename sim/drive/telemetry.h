// One row per rendered frame: what the drive did (speed, gear, throttle), what
// the plugin made of it (which loop plays, its output pitch and volume, the
// wind volume, the level of what was heard) and which one-shots it started
// in the frame. Written as CSV;
// the SVG plot (plot_svg.h) draws the same rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace simhost {
class OutputFile;
}

namespace simdrive {

// The level telemetry gives a frame of digital silence.
inline constexpr double kSilenceDbfs = -120.0;

// RMS level in dBFS of interleaved samples, kSilenceDbfs at most down.
double LevelDbfs(const std::vector<float>& samples);

struct TelemetryRow {
    uint64_t frame = 0;
    uint32_t gameTimeMs = 0;
    double seconds = 0.0;  // audio time at the end of the frame
    double speed = 0.0;    // the driven (or last driven) vehicle
    int gear = 0;
    double throttle = 0.0;
    std::string loop;                  // "idle", "engine", or empty: no loop channel
    std::optional<double> pitch;       // of the loop channel
    std::optional<double> volume;      // of the loop channel
    std::optional<double> wind;        // volume of the wind channel
    double outputDbfs = kSilenceDbfs;  // RMS level of the frame's mixed output, both sides together
    bool paused = false;
    int menuPage = -1;
    std::vector<std::string> events;  // "shiftup", "shiftdn", "backfire", in call order
};

// The CSV: a header line, then one line per row; empty cells for what is
// absent; events joined with ';'.
void WriteTelemetryCsv(std::ostream& out, const std::vector<TelemetryRow>& rows);
void WriteTelemetryCsvFile(const std::filesystem::path& file, const std::vector<TelemetryRow>& rows);

// The same CSV written row by row as a render goes, so that a long render
// keeps no rows for it.
class TelemetryCsvWriter {
public:
    // Starts the file (under a temporary name until Close) and writes the
    // header; throws std::runtime_error when it cannot.
    explicit TelemetryCsvWriter(const std::filesystem::path& file);
    ~TelemetryCsvWriter();
    void Write(const TelemetryRow& row);
    // Puts the file in place; throws std::runtime_error (with the reason) if
    // a write failed. Unclosed, it leaves no file.
    void Close();

private:
    std::filesystem::path file_;
    std::unique_ptr<simhost::OutputFile> out_;
};

}  // namespace simdrive
