/*
 * Turns the TOML text of a drive into a checked DriveFile, or throws a DriveFileError at the first
 * thing it can't accept. ParseDriveFile reads the file and hands its text to ParseDriveText, which
 * parses it and walks the tables, passing vehicles to ParseVehicle and segments to ParseSegment.
 * Each table is read through its own TableReader, which remembers the keys it was asked for, so
 * RefuseUnknown has to come after the last read. Limits on single values are checked as they are
 * read, and the total length once the segments are in.
 */
#include "drive/drive_file.h"

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "host/excerpt.h"
#include "host/input_file.h"

namespace simdrive {
namespace {

struct EventName {
    const char* name;
    DriveEventKind kind;
};

// The one table behind both directions: ParseSegment looks up a kind by name, DriveEventName a
// name by kind. The list of known events in the error message is built from it too, so a new kind
// needs only a new row to be parsed, named and listed.
constexpr EventName kEventNames[] = {
    {"pause", DriveEventKind::Pause},
    {"resume", DriveEventKind::Resume},
    {"focus_lost", DriveEventKind::FocusLost},
    {"menu_shown", DriveEventKind::MenuShown},
    {"menu_closed", DriveEventKind::MenuClosed},
    {"leave_vehicle", DriveEventKind::LeaveVehicle},
    {"remove_vehicle", DriveEventKind::RemoveVehicle},
    {"enter_second_vehicle", DriveEventKind::EnterSecondVehicle},
};

// toml++ counts lines from 1, so a 0 is free to mean that there is no line to show.
int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Reads the keys of one table, refusing a key it was not asked about.
class TableReader {
public:
    // The source name and the table are held by reference, so both must outlive the reader. The
    // key path is a copy of its own.
    TableReader(const std::string& source, const toml::table& table, std::string where)
        : source_(source), table_(table), where_(std::move(where)) {}

    [[noreturn]] void Fail(const toml::node& node, const std::string& message) const {
        throw DriveFileError(source_, LineOf(node), message);
    }
    [[noreturn]] void FailHere(const std::string& message) const {
        throw DriveFileError(source_, LineOf(table_), message);
    }

    // Records the key even when the table lacks it, which makes this the single place where a key
    // becomes known to RefuseUnknown. Returns null for an absent key.
    const toml::node* Find(const char* key) {
        known_.insert(key);
        return table_.get(key);
    }

    // A number (integer or float), finite.
    std::optional<double> Number(const char* key) {
        const toml::node* node = Find(key);
        if (node == nullptr) {
            return std::nullopt;
        }
        return NumberOf(*node, Name(key));
    }
    double Number(const char* key, double fallback) { return Number(key).value_or(fallback); }
    double RequiredNumber(const char* key) {
        // An absent key has no node of its own, so the error points at the line of the table that
        // should have held it.
        std::optional<double> v = Number(key);
        if (!v) {
            FailHere("missing key '" + Name(key) + "'");
        }
        return *v;
    }

    // value_exact does no conversion, so integers and floats are tried in turn: 20 and 20.0 both
    // give 20.0, while a string or a boolean is refused. It takes a node instead of a key so that
    // array elements can use it too; the name is then that of the array.
    double NumberOf(const toml::node& node, const std::string& name) const {
        double v = 0.0;
        if (auto i = node.value_exact<int64_t>()) {
            v = static_cast<double>(*i);
        } else if (auto f = node.value_exact<double>()) {
            v = *f;
        } else {
            Fail(node, "'" + name + "' must be a number");
        }
        // TOML allows inf and nan as float values. A NaN has to be stopped here, because it would
        // pass both comparisons in RequireRange.
        if (!std::isfinite(v)) {
            Fail(node, "'" + name + "' must be a finite number");
        }
        return v;
    }

    std::optional<int64_t> Integer(const char* key) {
        const toml::node* node = Find(key);
        if (node == nullptr) {
            return std::nullopt;
        }
        // An exact match only: 411.0 is a float and is refused, not rounded.
        auto i = node->value_exact<int64_t>();
        if (!i) {
            Fail(*node, "'" + Name(key) + "' must be an integer");
        }
        return *i;
    }

    // Null means only that the key is absent; a value of another type throws. Callers can
    // therefore treat null as "not given" and keep their defaults. Array follows the same rule.
    const toml::table* Table(const char* key) {
        const toml::node* node = Find(key);
        if (node == nullptr) {
            return nullptr;
        }
        if (!node->is_table()) {
            Fail(*node, "'" + Name(key) + "' must be a table");
        }
        return node->as_table();
    }

    const toml::array* Array(const char* key) {
        const toml::node* node = Find(key);
        if (node == nullptr) {
            return nullptr;
        }
        if (!node->is_array()) {
            Fail(*node, "'" + Name(key) + "' must be an array");
        }
        return node->as_array();
    }

    // Call last: refuses every key that no accessor asked for.
    void RefuseUnknown() const {
        for (const auto& [key, node] : table_) {
            if (known_.count(std::string(key.str())) == 0) {
                // Points at the line of the key itself, not at its value or the start of the
                // table.
                throw DriveFileError(source_, static_cast<int>(key.source().begin.line),
                                     "unknown key " + simhost::QuoteExcerpt(Name(std::string(key.str())), '\''));
            }
        }
    }

    // Builds the dotted path used in messages, such as "path.radius" for key "radius" in table
    // "path". The root table has an empty path, so its keys stand alone.
    std::string Name(const std::string& key) const { return where_.empty() ? key : where_ + "." + key; }
    const toml::table& Node() const { return table_; }

private:
    const std::string& source_;
    const toml::table& table_;
    std::string where_;
    std::set<std::string> known_;
};

// Both bounds are allowed values. The value may be a default rather than one from the file; then
// there is no node to point at and the error names the table's line.
void RequireRange(TableReader& r, const char* key, double v, double lo, double hi, const char* what) {
    if (v < lo || v > hi) {
        const toml::node* node = r.Find(key);
        std::ostringstream msg;
        msg << "'" << r.Name(key) << "' must be " << what;
        if (node != nullptr) {
            r.Fail(*node, msg.str());
        }
        r.FailHere(msg.str());
    }
}

// The key must be present in the table, since the result of Find is dereferenced without a check.
// The callers ensure this by reading the value with RequiredNumber first.
void RequirePositive(TableReader& r, const char* key, double v) {
    if (!(v > 0.0)) {
        r.Fail(*r.Find(key), "'" + r.Name(key) + "' must be above 0");
    }
}

VehicleParams ParseVehicle(const std::string& source, const toml::table& table, const std::string& where) {
    TableReader r(source, table, where);
    // Starts from the defaults in VehicleParams, so the optional keys below pass the current field
    // as their fallback.
    VehicleParams p;

    std::optional<int64_t> model = r.Integer("model_id");
    if (!model) {
        r.FailHere("missing key '" + r.Name("model_id") + "'");
    }
    // The limit is that of the 16-bit model id in the vehicle spec: SpecOf casts to uint16_t, and
    // a larger number would wrap to another model there.
    if (*model < 0 || *model > 65535) {
        r.Fail(*r.Find("model_id"), "'" + r.Name("model_id") + "' must be between 0 and 65535");
    }
    p.modelId = static_cast<int>(*model);

    const toml::array* shifts = r.Array("shift_up");
    if (shifts == nullptr) {
        r.FailHere("missing key '" + r.Name("shift_up") + "'");
    }
    if (shifts->empty() || shifts->size() > static_cast<std::size_t>(kMaxGears)) {
        r.Fail(*shifts, "'" + r.Name("shift_up") + "' must list 1 to 5 shift-up speeds, one per gear");
    }
    // The default list already holds five speeds. Left in place, they would stay in front of the
    // file's own, and the first speed read would be compared with the default 92.
    p.shiftUp.clear();
    for (const toml::node& entry : *shifts) {
        double v = r.NumberOf(entry, r.Name("shift_up"));
        if (!(v > 0.0)) {
            r.Fail(entry, "'" + r.Name("shift_up") + "' speeds must be above 0");
        }
        // Equal speeds are refused as well: 22, 38, 38 fails at the third entry, and the error
        // carries that entry's line.
        if (!p.shiftUp.empty() && !(v > p.shiftUp.back())) {
            r.Fail(entry, "'" + r.Name("shift_up") + "' speeds must rise from gear to gear");
        }
        p.shiftUp.push_back(v);
    }

    p.acceleration = r.RequiredNumber("acceleration");
    RequirePositive(r, "acceleration", p.acceleration);
    p.braking = r.RequiredNumber("braking");
    RequirePositive(r, "braking", p.braking);
    p.topSpeed = r.RequiredNumber("top_speed");
    RequirePositive(r, "top_speed", p.topSpeed);

    p.shiftDownRatio = r.Number("shift_down_ratio", p.shiftDownRatio);
    // The default 0.75 passes, so a failure means that the key stands in the file and Find returns
    // a node.
    if (!(p.shiftDownRatio > 0.0 && p.shiftDownRatio < 1.0)) {
        r.Fail(*r.Find("shift_down_ratio"),
               "'" + r.Name("shift_down_ratio") + "' must lie between 0 and 1 (exclusive)");
    }
    p.coast = r.Number("coast", p.coast);
    RequireRange(r, "coast", p.coast, 0.0, 1e9, "0 or more");
    p.shiftTime = r.Number("shift_time", p.shiftTime);
    RequireRange(r, "shift_time", p.shiftTime, 0.0, 10.0, "between 0 and 10 seconds");
    p.launchSpinSpeed = r.Number("launch_spin_speed", p.launchSpinSpeed);
    RequireRange(r, "launch_spin_speed", p.launchSpinSpeed, 0.0, 1e9, "0 or more");

    r.RefuseUnknown();
    return p;
}

// Either all three components are given or none: an absent key yields the fallback, while a list
// of two or four numbers is refused. Integers and floats may be mixed.
DriveVec ParseVec(TableReader& r, const char* key, DriveVec fallback) {
    const toml::array* a = r.Array(key);
    if (a == nullptr) {
        return fallback;
    }
    if (a->size() != 3) {
        r.Fail(*a, "'" + r.Name(key) + "' must be [x, y, z]");
    }
    return {r.NumberOf((*a)[0], r.Name(key)), r.NumberOf((*a)[1], r.Name(key)), r.NumberOf((*a)[2], r.Name(key))};
}

DriveSegment ParseSegment(const std::string& source, const toml::table& table, std::size_t index, bool haveSecond) {
    // The index counts from 0 but messages count from 1, so the first segment's length is named
    // "segment[1].duration".
    TableReader r(source, table, "segment[" + std::to_string(index + 1) + "]");
    DriveSegment s;
    // Kept for checks that run after parsing, when the TOML node is no longer at hand; the
    // total-length check reports the last segment's line.
    s.line = LineOf(table);
    s.duration = r.RequiredNumber("duration");
    if (!(s.duration > 0.0) || s.duration > kMaxDriveSeconds) {
        r.Fail(*r.Find("duration"), "'" + r.Name("duration") + "' must be above 0 and at most 3600 seconds");
    }
    s.throttle = r.Number("throttle", 0.0);
    RequireRange(r, "throttle", s.throttle, 0.0, 1.0, "between 0 and 1");
    s.brake = r.Number("brake", 0.0);
    RequireRange(r, "brake", s.brake, 0.0, 1.0, "between 0 and 1");

    // Read before the events because a menu_shown event below needs the page. The upper limit of
    // 127 is the largest value of the int8_t that DriveApplier stores the page in.
    std::optional<int64_t> page = r.Integer("menu_page");
    if (page && (*page < 0 || *page > 127)) {
        r.Fail(*r.Find("menu_page"), "'" + r.Name("menu_page") + "' must be between 0 and 127");
    }
    bool menuShown = false;
    if (const toml::array* events = r.Array("events")) {
        for (const toml::node& entry : *events) {
            auto name = entry.value_exact<std::string>();
            if (!name) {
                r.Fail(entry, "'" + r.Name("events") + "' entries must be strings");
            }
            const EventName* found = nullptr;
            for (const EventName& e : kEventNames) {
                if (*name == e.name) {
                    found = &e;
                }
            }
            if (found == nullptr) {
                std::string known;
                for (const EventName& e : kEventNames) {
                    known += known.empty() ? "" : ", ";
                    known += e.name;
                }
                r.Fail(entry, "unknown event " + simhost::QuoteExcerpt(*name, '\'') + " (known: " + known + ")");
            }
            // Refused while parsing, so that a drive can't reach the event with no second vehicle
            // to enter.
            if (found->kind == DriveEventKind::EnterSecondVehicle && !haveSecond) {
                r.Fail(entry, "event 'enter_second_vehicle' needs a [second_vehicle] table");
            }
            // The page stays -1 for all kinds but MenuShown, which takes menu_page or, without
            // that key, kDefaultMenuPage. Two menu_shown events in one segment share the same
            // page.
            DriveEvent ev{found->kind, -1};
            if (ev.kind == DriveEventKind::MenuShown) {
                ev.menuPage = static_cast<int>(page.value_or(kDefaultMenuPage));
                menuShown = true;
            }
            s.events.push_back(ev);
        }
    }
    // A page with no event to use it would have no effect, so it is refused instead of being
    // dropped silently.
    if (page && !menuShown) {
        r.Fail(*r.Find("menu_page"), "'" + r.Name("menu_page") + "' needs the event 'menu_shown' in the same segment");
    }
    r.RefuseUnknown();
    return s;
}

}  // namespace

// Returns a pointer to a string literal, so the caller has nothing to free. A kind without a row
// in the table yields "?".
const char* DriveEventName(DriveEventKind kind) {
    for (const EventName& e : kEventNames) {
        if (e.kind == kind) {
            return e.name;
        }
    }
    return "?";
}

double DriveFile::TotalSeconds() const {
    double total = 0.0;
    for (const DriveSegment& s : segments) {
        total += s.duration;
    }
    return total;
}

namespace {
std::string Located(const std::string& source, int line, const std::string& message) {
    if (source.empty()) return message;
    return line > 0 ? source + ":" + std::to_string(line) + ": " + message : source + ": " + message;
}
}  // namespace

DriveFileError::DriveFileError(const std::string& source, int line, const std::string& message)
    : std::runtime_error(Located(source, line, message)), line_(line) {}

DriveFile ParseDriveText(std::string_view text, const std::string& source) {
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        // Syntax errors from toml++ are rethrown as DriveFileError, so callers handle them in the
        // same way as errors in the content.
        throw DriveFileError(source, static_cast<int>(e.source().begin.line), std::string(e.description()));
    }

    DriveFile drive;
    drive.source = source;
    // The root reader has an empty path. It stays in use to the end of the function, because the
    // top-level keys are looked up one after another.
    TableReader r(drive.source, root, "");

    const toml::table* vehicle = r.Table("vehicle");
    if (vehicle == nullptr) {
        throw DriveFileError(source, 0, "missing table [vehicle]");
    }
    drive.vehicle = ParseVehicle(drive.source, *vehicle, "vehicle");
    if (const toml::table* second = r.Table("second_vehicle")) {
        drive.secondVehicle = ParseVehicle(drive.source, *second, "second_vehicle");
    }

    if (const toml::table* path = r.Table("path")) {
        TableReader p(drive.source, *path, "path");
        drive.path.radius = p.Number("radius", 0.0);
        RequireRange(p, "radius", drive.path.radius, 0.0, 1e7, "0 (a straight line) or more");
        drive.path.headingDeg = p.Number("heading", 0.0);
        drive.path.origin = ParseVec(p, "origin", {});
        p.RefuseUnknown();
    }
    if (const toml::table* camera = r.Table("camera")) {
        TableReader c(drive.source, *camera, "camera");
        drive.camera.distance = c.Number("distance", drive.camera.distance);
        RequireRange(c, "distance", drive.camera.distance, 0.0, 1e4, "between 0 and 10000 metres");
        drive.camera.height = c.Number("height", drive.camera.height);
        RequireRange(c, "height", drive.camera.height, -1e4, 1e4, "between -10000 and 10000 metres");
        c.RefuseUnknown();
    }

    // Found as a plain node, not through Array, so that one message covers both a value that is no
    // array and an array with something other than tables in it.
    const toml::node* segNode = r.Find("segment");
    if (segNode == nullptr) {
        throw DriveFileError(source, 0, "no [[segment]]: a drive needs at least one");
    }
    const toml::array* segs = segNode->as_array();
    if (segs == nullptr || !segs->is_array_of_tables()) {
        r.Fail(*segNode, "'segment' must be an array of tables ([[segment]])");
    }
    if (segs->empty()) {
        r.Fail(*segNode, "no [[segment]]: a drive needs at least one");
    }
    // Segments keep their order in the file. The cast to a table can't yield null here, as the
    // array was checked to hold tables only.
    for (std::size_t i = 0; i < segs->size(); ++i) {
        drive.segments.push_back(
            ParseSegment(drive.source, *(*segs)[i].as_table(), i, drive.secondVehicle.has_value()));
    }
    // Catches misspelled tables: a [camra] would otherwise leave the camera at its defaults
    // without a word.
    r.RefuseUnknown();

    // ParseSegment limits each segment alone, but not their sum: two segments of 2000 seconds each
    // pass there and fail here with 4000.
    if (drive.TotalSeconds() > kMaxDriveSeconds) {
        throw DriveFileError(source, drive.segments.back().line, "the drive is longer than 3600 seconds in all");
    }
    return drive;
}

DriveFile ParseDriveFile(const std::filesystem::path& file) {
    std::string text;
    try {
        text = simhost::ReadInputFile(file, kMaxDriveFileBytes);
    } catch (const simhost::InputFileError& e) {
        // The source is left empty because the message already names the file; otherwise Located
        // would put the name in front a second time.
        throw DriveFileError("", 0, "the drive file " + simhost::QuotePath(file) + " " + e.reason());
    }
    return ParseDriveText(text, file.string());
}

}  // namespace simdrive
