/*
 * Formats telemetry rows as CSV and measures the level of mixed samples. The row-by-row writer and
 * the whole-vector functions share one header and one row formatter, so the same rows give the
 * same text either way. File output goes through an output file that must be committed at the end,
 * and a failed commit is thrown with that file's reason.
 */
#include "drive/telemetry.h"

#include "host/output_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace simdrive {
namespace {

// Fixed precision, so that the file is the same on every run and platform.
std::string Fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

std::string Cell(const std::optional<double>& v) { return v ? Fixed(*v, 4) : std::string(); }

constexpr const char* kCsvHeader =
    "frame,game_time_ms,seconds,speed,gear,throttle,loop,pitch,volume,wind,output_dbfs,paused,menu_page,events\n";

void WriteRow(std::ostream& out, const TelemetryRow& r) {
    std::string events;
    for (const std::string& e : r.events) {
        // Events share one cell without quoting: shiftup then backfire gives shiftup;backfire.
        events += events.empty() ? e : ";" + e;
    }
    out << r.frame << ',' << r.gameTimeMs << ',' << Fixed(r.seconds, 4) << ',' << Fixed(r.speed, 3) << ',' << r.gear
        << ',' << Fixed(r.throttle, 3) << ',' << r.loop << ',' << Cell(r.pitch) << ',' << Cell(r.volume) << ','
        << Cell(r.wind) << ',' << Fixed(r.outputDbfs, 1) << ',' << (r.paused ? 1 : 0) << ',' << r.menuPage << ','
        << events << '\n';
}

}  // namespace

double LevelDbfs(const std::vector<float>& samples) {
    if (samples.empty()) return kSilenceDbfs;
    double sum = 0.0;
    for (float x : samples) sum += static_cast<double>(x) * x;
    const double meanSquare = sum / static_cast<double>(samples.size());
    // Silence would send log10 to minus infinity; the negated test also catches a NaN mean.
    if (!(meanSquare > 0.0)) return kSilenceDbfs;
    // The root is never taken, hence 10 and not 20: samples of 0.5 and -0.5 have mean square 0.25,
    // about -6.0 dBFS.
    return std::max(kSilenceDbfs, 10.0 * std::log10(meanSquare));
}

void WriteTelemetryCsv(std::ostream& out, const std::vector<TelemetryRow>& rows) {
    out << kCsvHeader;
    for (const TelemetryRow& r : rows) WriteRow(out, r);
}

TelemetryCsvWriter::TelemetryCsvWriter(const std::filesystem::path& file)
    : file_(file), out_(std::make_unique<simhost::OutputFile>(file)) {
    if (!out_->ok()) throw std::runtime_error(out_->reason());
    out_->Stream() << kCsvHeader;
}

TelemetryCsvWriter::~TelemetryCsvWriter() = default;

// Checks nothing itself; a failed write is reported by Close.
void TelemetryCsvWriter::Write(const TelemetryRow& row) { WriteRow(out_->Stream(), row); }

void TelemetryCsvWriter::Close() {
    if (!out_->Commit()) throw std::runtime_error(out_->reason());
}

void WriteTelemetryCsvFile(const std::filesystem::path& file, const std::vector<TelemetryRow>& rows) {
    simhost::OutputFile out(file);
    WriteTelemetryCsv(out.Stream(), rows);
    if (!out.Commit()) throw std::runtime_error(out.reason());
}

}  // namespace simdrive
