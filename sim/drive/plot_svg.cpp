/*
 * Draws telemetry rows as an SVG, written straight to a stream. WritePlotSvg first scans the rows
 * for the speed and pitch ranges and builds one Lane per scale, which maps values to heights; Plot
 * maps seconds to x and writes the elements. SVG paints in document order, so shading goes first,
 * then frames, curves and marks on top. The file variant wraps this in an output file that has to
 * be committed.
 */
#include "drive/plot_svg.h"

#include "host/output_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>

#include "drive/drive_file.h"

namespace simdrive {
namespace {

constexpr double kWidth = 1000.0;
constexpr double kLeft = 70.0;
constexpr double kRight = 20.0;
constexpr double kTop = 40.0;
constexpr double kLaneHeight = 100.0;
// The gap also holds the label of the lane below it, written just above that lane's frame.
constexpr double kLaneGap = 22.0;
constexpr int kLanes = 5;
// 1000 - 70 - 20 leaves 910 pixels for the time axis.
constexpr double kPlotWidth = kWidth - kLeft - kRight;
// 40 + 5 * 122 + 20 = 670; the last gap and the extra 20 hold the time axis text.
constexpr double kHeight = kTop + kLanes * (kLaneHeight + kLaneGap) + 20.0;

// Coordinates need no more than a tenth of a pixel, which keeps the paths short.
std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Tick values use the shortest form, so 0.25 stays 0.25 and 20 has no decimals.
std::string Label(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A round step for about `count` ticks over `span`.
double NiceStep(double span, int count) {
    // A span of 37 with 4 ticks gives raw 9.25 and p 1, so 1, 2 and 5 are too small and the step
    // is 10. The floor of 1e-9 keeps the logarithm defined for a zero span.
    double raw = span / std::max(count, 1);
    double p = std::pow(10.0, std::floor(std::log10(std::max(raw, 1e-9))));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= m * p) {
            return m * p;
        }
    }
    return 10.0 * p;
}

struct Lane {
    int index;
    double lo;
    double hi;
    double Top() const { return kTop + index * (kLaneHeight + kLaneGap); }
    // SVG y grows downwards, hence 1 - t. In lane 1, whose top is 162, the value 0.75 on a 0 to
    // 1.5 scale lands at 212. Values outside the range are drawn on the lane's edge.
    double Y(double v) const {
        double t = hi > lo ? (std::clamp(v, lo, hi) - lo) / (hi - lo) : 0.0;
        return Top() + kLaneHeight * (1.0 - t);
    }
};

// Holds references to the stream and the rows, so both must outlive it. Rows must be in time
// order, as the last one sets the length of the axis.
class Plot {
public:
    Plot(std::ostream& out, const std::vector<TelemetryRow>& rows) : out_(out), rows_(rows) {
        // end_ is a divisor in X, so it is kept above zero even for no rows or a last row at time
        // 0.
        end_ = rows.empty() ? 1.0 : std::max(rows.back().seconds, 1e-3);
        // One point per plot pixel or so keeps the file small for long drives.
        stride_ = std::max<std::size_t>(1, rows.size() / static_cast<std::size_t>(kPlotWidth));
    }

    double X(double seconds) const { return kLeft + kPlotWidth * std::clamp(seconds / end_, 0.0, 1.0); }
    // A row carries the time at the end of its frame, so its span begins where the previous row
    // ends.
    double Start(std::size_t i) const { return i == 0 ? 0.0 : rows_[i - 1].seconds; }

    // Shaded spans of consecutive rows for which `on` holds.
    void Shade(const std::function<bool(const TelemetryRow&)>& on, const char* fill, const char* name) {
        std::size_t i = 0;
        while (i < rows_.size()) {
            if (!on(rows_[i])) {
                ++i;
                continue;
            }
            // j moves to the last row of the run, and the scan resumes right after it.
            std::size_t j = i;
            while (j + 1 < rows_.size() && on(rows_[j + 1])) {
                ++j;
            }
            double x0 = X(Start(i)), x1 = X(rows_[j].seconds);
            // A minimum width of half a pixel keeps a very short pause visible in a long drive.
            out_ << "<rect x=\"" << Num(x0) << "\" y=\"" << Num(kTop) << "\" width=\"" << Num(std::max(x1 - x0, 0.5))
                 << "\" height=\"" << Num(kLanes * (kLaneHeight + kLaneGap) - kLaneGap) << "\" fill=\"" << fill
                 << "\"><title>" << name << "</title></rect>\n";
            i = j + 1;
        }
    }

    void Frame(const Lane& lane, const std::string& label, double tick) {
        out_ << "<rect x=\"" << Num(kLeft) << "\" y=\"" << Num(lane.Top()) << "\" width=\"" << Num(kPlotWidth)
             << "\" height=\"" << Num(kLaneHeight) << "\" fill=\"none\" stroke=\"#999\"/>\n";
        out_ << "<text x=\"" << Num(kLeft) << "\" y=\"" << Num(lane.Top() - 4) << "\">" << XmlEscape(label)
             << "</text>\n";
        // The tolerance keeps the top tick when repeated addition overshoots hi slightly. The tick
        // must be positive or the loop would not end.
        for (double v = lane.lo; v <= lane.hi + 1e-9; v += tick) {
            out_ << "<text x=\"" << Num(kLeft - 4) << "\" y=\"" << Num(lane.Y(v) + 4) << "\" text-anchor=\"end\">"
                 << Label(v) << "</text>\n";
        }
    }

    void Line(const Lane& lane, const std::function<std::optional<double>(const TelemetryRow&)>& value,
              const char* colour, bool steps = false) {
        std::string d;
        bool open = false;
        double lastY = 0.0;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            // The last row is kept whatever the stride, so the curve reaches the end of the drive.
            if (i % stride_ != 0 && i + 1 != rows_.size()) {
                continue;
            }
            std::optional<double> v = value(rows_[i]);
            // A missing value breaks the curve; the next value starts a new subpath with M instead
            // of bridging the gap.
            if (!v) {
                open = false;
                continue;
            }
            double x = X(rows_[i].seconds), y = lane.Y(*v);
            if (!open) {
                d += "M" + Num(x) + " " + Num(y);
            } else if (steps && y != lastY) {
                // Runs level at the old height up to the new x, then goes straight up or down, so
                // a gear change shows as a step and not a slope.
                d += "L" + Num(x) + " " + Num(lastY) + "L" + Num(x) + " " + Num(y);
            } else {
                d += "L" + Num(x) + " " + Num(y);
            }
            open = true;
            lastY = y;
        }
        if (!d.empty()) {
            out_ << "<path d=\"" << d << "\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.2\"/>\n";
        }
    }

    void Marks(const Lane& lane) {
        // Visits every row without the stride, since an event sits in a single row and could
        // otherwise be skipped.
        for (const TelemetryRow& r : rows_) {
            for (const std::string& e : r.events) {
                double x = X(r.seconds), y = lane.Top() + 6;
                if (e == "backfire") {
                    // Drawn 10 pixels below the shift marks, so a backfire and a shift in the same
                    // row stay apart.
                    out_ << "<circle cx=\"" << Num(x) << "\" cy=\"" << Num(y + 10) << "\" r=\"3\" fill=\"#d62728\">"
                         << "<title>backfire</title></circle>\n";
                } else if (e == "shiftup" || e == "shiftdn") {
                    bool up = e == "shiftup";
                    // The smaller y is the higher one: an upshift has its tip at y - 4 over a base
                    // at y + 4, a downshift the reverse.
                    double tip = up ? y - 4 : y + 4, base = up ? y + 4 : y - 4;
                    out_ << "<path d=\"M" << Num(x) << " " << Num(tip) << "L" << Num(x - 4) << " " << Num(base) << "L"
                         << Num(x + 4) << " " << Num(base) << "Z\" fill=\"" << (up ? "#2ca02c" : "#ff7f0e")
                         << "\"><title>" << e << "</title></path>\n";
                }
            }
        }
    }

    void TimeAxis() {
        // A drive of 95 s gives a raw step of 9.5, rounded to 10, so the labels run from 0 to 90.
        double tick = NiceStep(end_, 10);
        double y = kTop + kLanes * (kLaneHeight + kLaneGap) - kLaneGap + 14;
        for (double t = 0.0; t <= end_ + 1e-9; t += tick) {
            out_ << "<text x=\"" << Num(X(t)) << "\" y=\"" << Num(y) << "\" text-anchor=\"middle\">" << Label(t)
                 << "</text>\n";
        }
        out_ << "<text x=\"" << Num(kLeft + kPlotWidth) << "\" y=\"" << Num(y + 14)
             << "\" text-anchor=\"end\">seconds</text>\n";
    }

private:
    std::ostream& out_;
    const std::vector<TelemetryRow>& rows_;
    double end_ = 1.0;
    std::size_t stride_ = 1;
};

}  // namespace

std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would
                // compare as negative and be dropped.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
                    out += c;
                }
        }
    }
    return out;
}

void WritePlotSvg(std::ostream& out, const std::vector<TelemetryRow>& rows, const std::string& title) {
    // Starting values are the smallest ranges shown, so a slow drive is not blown up to full
    // height.
    double maxSpeed = 10.0, maxPitch = 1.5;
    for (const TelemetryRow& r : rows) {
        maxSpeed = std::max(maxSpeed, r.speed);
        if (r.pitch) {
            maxPitch = std::max(maxPitch, *r.pitch);
        }
    }
    double speedTick = NiceStep(maxSpeed, 4);
    // Rounded up to a whole tick so the top edge gets a label: a top speed of 37 gives ticks of 10
    // and a lane up to 40.
    Lane speed{0, 0.0, std::ceil(maxSpeed / speedTick) * speedTick};
    // Shares the position of the speed lane but has its own scale; the frame and its ticks are
    // drawn for speed alone.
    Lane gear{0, 0.0, 6.0};
    // Rounded up to the next half to match the 0.5 ticks: 1.7 becomes 2.0.
    Lane pitch{1, 0.0, std::ceil(maxPitch * 2.0) / 2.0};
    Lane volume{2, 0.0, 1.0};
    Lane level{3, -80.0, 0.0};
    Lane throttle{4, 0.0, 1.0};

    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Num(kWidth) << "\" height=\"" << Num(kHeight)
        << "\" viewBox=\"0 0 " << Num(kWidth) << " " << Num(kHeight)
        << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out << "<text x=\"" << Num(kLeft) << "\" y=\"18\" font-size=\"14\">" << XmlEscape(title) << "</text>\n";
    out << "<text x=\"" << Num(kWidth - kRight) << "\" y=\"18\" text-anchor=\"end\">"
        << "grey: paused, blue: menu shown; \xe2\x96\xb2 shift up, \xe2\x96\xbc shift down, \xe2\x97\x8f backfire</text>\n";

    Plot plot(out, rows);
    // The pause menu is a menu page too; it is shaded as the pause it is.
    const auto pauseMenu = [](const TelemetryRow& r) { return r.menuPage < 0 || r.menuPage == kPauseMenuPage; };
    plot.Shade([&](const TelemetryRow& r) { return r.paused && pauseMenu(r); }, "#e0e0e0", "paused");
    // The two conditions exclude each other, so no row is shaded twice, even though showing a menu
    // also pauses the session.
    plot.Shade([&](const TelemetryRow& r) { return !pauseMenu(r); }, "#dbe8f7", "menu shown");
    plot.Frame(speed, "speed (blue), gear (grey, 0-6)", speedTick);
    plot.Frame(pitch, "loop output pitch (green: engine, brown: idle)", 0.5);
    plot.Frame(volume, "loop volume (purple), wind volume (teal)", 0.25);
    plot.Frame(level, "output level, dBFS RMS per frame (silence at the bottom)", 20.0);
    plot.Frame(throttle, "throttle", 0.25);

    plot.Line(
        gear, [](const TelemetryRow& r) { return std::optional<double>(r.gear); }, "#aaaaaa", true);
    plot.Line(
        speed, [](const TelemetryRow& r) { return std::optional<double>(r.speed); }, "#1f77b4");
    // One pitch curve is split by loop name: each call returns nothing for the other loop's rows,
    // so the colour changes where the loop does.
    plot.Line(
        pitch, [](const TelemetryRow& r) { return r.loop == "engine" ? r.pitch : std::nullopt; }, "#2ca02c");
    plot.Line(
        pitch, [](const TelemetryRow& r) { return r.loop == "idle" ? r.pitch : std::nullopt; }, "#8c564b");
    plot.Line(
        volume, [](const TelemetryRow& r) { return r.volume; }, "#9467bd");
    plot.Line(
        volume, [](const TelemetryRow& r) { return r.wind; }, "#17becf");
    plot.Line(
        level, [](const TelemetryRow& r) { return std::optional<double>(r.outputDbfs); }, "#d62728");
    plot.Line(
        throttle, [](const TelemetryRow& r) { return std::optional<double>(r.throttle); }, "#333333", true);
    plot.Marks(speed);
    plot.TimeAxis();
    out << "</svg>\n";
}

void WritePlotSvgFile(const std::filesystem::path& file, const std::vector<TelemetryRow>& rows,
                      const std::string& title) {
    simhost::OutputFile out(file);
    WritePlotSvg(out.Stream(), rows, title);
    // A failed commit becomes an exception carrying the reason, which RenderDrive turns into a
    // RenderFailure.
    if (!out.Commit()) throw std::runtime_error(out.reason());
}

}  // namespace simdrive
