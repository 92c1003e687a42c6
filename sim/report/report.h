// `render --report`: one self-contained HTML page for a drive through a pack.
// The render itself runs as usual (its WAV, plot, telemetry and log); the
// report adds the same drive at other frame rates (telemetry only), and
// optionally through a second pack, and writes the page: the audio, the
// charts with a cursor that follows playback, the waveform and spectrogram,
// the layers' levels, the loops' pitch ranges, the frame-rate check and the
// pack's check findings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "check/pack_check.h"
#include "drive/drive_file.h"
#include "drive/render.h"

namespace simreport {

// The time a child process of the report (a frame-rate run, a pack check)
// is given, plus the drive's length, before the report stops it and fails.
inline constexpr double kChildTimeoutSeconds = 600.0;
// A page larger than this is worth a word before it is written.
inline constexpr uint64_t kLargePageBytes = uint64_t{50} << 20;

struct ReportOptions {
    std::optional<std::filesystem::path> html;      // the page
    std::optional<std::filesystem::path> stemsDir;  // one WAV per layer
    std::optional<std::filesystem::path> comparePack;
    std::vector<int> frameRates{30, 60, 144};
    // The page plays the render's WAV beside it (and pack B's, written
    // beside that as "<stem>-B.wav") instead of holding the audio.
    bool audioBeside = false;
    // 0: kChildTimeoutSeconds plus the drive's length.
    double childTimeoutSeconds = 0.0;
};

// About how large the page will be: nearly all of it the audio, when it is
// inlined.
uint64_t EstimatedPageBytes(const simdrive::DriveFile& drive, const ReportOptions& report);

// A finding of the pack check, as the report shows it.
using PackFinding = simcheck::Finding;

struct ReportResult {
    simdrive::RenderResult render;  // the main render, as RenderDrive gives it
    std::optional<simdrive::RenderResult> compare;
    std::optional<std::filesystem::path> htmlPath;
    std::vector<std::filesystem::path> stemPaths;
    std::optional<std::filesystem::path> compareWav;  // pack B's audio beside the page
};

// Checks the report's own outputs (folder exists, writable) and the second
// pack. Throws simdrive::RenderError.
void CheckReportOptions(const simdrive::RenderOptions& render, const ReportOptions& report);

// Renders as RenderDrive does and writes what `report` asks for. Throws as
// RenderDrive does.
ReportResult RenderWithReport(const simdrive::DriveFile& drive, const simdrive::RenderOptions& render,
                              const ReportOptions& report);

// What the report takes from the pack check: its findings, and the
// fundamental it found in each sound (by the file's path inside the pack,
// "rskt/411/idle.wav"; absent when there is no clear pitch).
struct PackCheck {
    std::vector<PackFinding> findings;
    std::map<std::string, double> fundamentalHz;
    std::string logo;  // the texture the game finds in fmod.txd, in words; empty when none
};
PackCheck CheckPackForReport(const std::filesystem::path& pack);

}  // namespace simreport
