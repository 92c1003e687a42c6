// The drive file: the shipped drives parse; malformed files are refused with
// the line of the culprit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drive/drive_file.h"

namespace simdrive {
namespace {

const char* const kVehicle = R"(
[vehicle]
model_id = 411
shift_up = [20, 40, 60]
acceleration = 12
braking = 30
top_speed = 70
)";

// Gives the optional keys values of their own, so that a key dropped by the parser shows up as a
// wrong field.
TEST(DriveFile, ParsesEveryKey) {
    DriveFile d = ParseDriveText(R"(
[vehicle]
model_id = 415
shift_up = [20, 40.5, 60]
acceleration = 12
braking = 30
top_speed = 70
shift_down_ratio = 0.6
coast = 1.5
shift_time = 0.1
launch_spin_speed = 9

[second_vehicle]
model_id = 522
shift_up = [30]
acceleration = 20
braking = 40
top_speed = 35

[path]
radius = 120
heading = 45
origin = [1, 2, 3.5]

[camera]
distance = 6
height = 2

[[segment]]
duration = 1.5
throttle = 1

[[segment]]
duration = 2
brake = 0.25
events = ["pause", "menu_shown", "leave_vehicle", "enter_second_vehicle"]
menu_page = 7
)",
                                 "every.toml");
    EXPECT_EQ(d.vehicle.modelId, 415);
    EXPECT_EQ(d.vehicle.shiftUp, (std::vector<double>{20, 40.5, 60}));
    EXPECT_EQ(d.vehicle.acceleration, 12);
    EXPECT_EQ(d.vehicle.braking, 30);
    EXPECT_EQ(d.vehicle.topSpeed, 70);
    EXPECT_EQ(d.vehicle.shiftDownRatio, 0.6);
    EXPECT_EQ(d.vehicle.coast, 1.5);
    EXPECT_EQ(d.vehicle.shiftTime, 0.1);
    EXPECT_EQ(d.vehicle.launchSpinSpeed, 9);
    // ASSERT rather than EXPECT, because the next check dereferences the optional.
    ASSERT_TRUE(d.secondVehicle.has_value());
    EXPECT_EQ(d.secondVehicle->modelId, 522);
    EXPECT_EQ(d.path.radius, 120);
    EXPECT_EQ(d.path.headingDeg, 45);
    EXPECT_EQ(d.path.origin.z, 3.5);
    EXPECT_EQ(d.camera.distance, 6);
    EXPECT_EQ(d.camera.height, 2);
    ASSERT_EQ(d.segments.size(), 2u);
    EXPECT_EQ(d.segments[0].throttle, 1.0);
    EXPECT_EQ(d.segments[0].brake, 0.0);
    // A segment remembers the line of its [[segment]] header, counted from the empty first line of
    // the raw string, not the line of its first key.
    EXPECT_EQ(d.segments[1].line, 33);
    ASSERT_EQ(d.segments[1].events.size(), 4u);
    EXPECT_EQ(d.segments[1].events[1].kind, DriveEventKind::MenuShown);
    // menu_page is a key of the segment, but its value ends up on the menu_shown event.
    EXPECT_EQ(d.segments[1].events[1].menuPage, 7);
    EXPECT_EQ(d.segments[1].events[3].kind, DriveEventKind::EnterSecondVehicle);
    EXPECT_DOUBLE_EQ(d.TotalSeconds(), 3.5);

    // The defaults, and the default menu page.
    DriveFile m =
        ParseDriveText(std::string(kVehicle) + "[[segment]]\nduration = 1\nevents = [\"menu_shown\"]\n", "m.toml");
    EXPECT_EQ(m.segments[0].events[0].menuPage, kDefaultMenuPage);
    // Compared with a default-constructed VehicleParams instead of a number, so the default can be
    // retuned without touching this test.
    EXPECT_EQ(m.vehicle.shiftDownRatio, VehicleParams{}.shiftDownRatio);
    EXPECT_FALSE(m.secondVehicle.has_value());
}

TEST(DriveFile, ShippedDrivesParse) {
    const std::filesystem::path dir = std::filesystem::path(RUSKELT_SOURCE_DIR) / "examples" / "drives";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".toml") {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        EXPECT_NO_THROW(ParseDriveFile(entry.path()));
        ++count;
    }
    // Without this, a directory holding no .toml file would pass with nothing parsed.
    EXPECT_GE(count, 1);
}

struct BadCase {
    const char* name;
    std::string text;
    int line;             // 0: no line to point at
    const char* message;  // part of what()
};

// Each row holds one text that must be refused, the line to be reported and a piece of the
// message. Several rows stop right after the bad value, so they also require that value to be
// reported ahead of the keys still missing.
TEST(DriveFile, RefusesMalformedFilesWithTheLine) {
    const std::string v = kVehicle;  // lines 2 to 7
    const BadCase cases[] = {
        {"toml syntax", v + "[[segment]]\nduration = = 1\n", 9, "bad.toml:9:"},
        {"unknown top-level key", "colour = \"red\"\n" + v + "[[segment]]\nduration = 1\n", 1, "unknown key 'colour'"},
        {"unknown vehicle key",
         "[vehicle]\nmodel_id = 1\nshift_up = [1]\nacceleration = 1\nbraking = 1\n"
         "top_speed = 1\nturbo = true\n[[segment]]\nduration = 1\n",
         7, "unknown key 'vehicle.turbo'"},
        {"unknown segment key", v + "[[segment]]\nduration = 1\nthrotle = 1\n", 10, "unknown key 'segment[1].throtle'"},
        {"missing vehicle", "[[segment]]\nduration = 1\n", 0, "missing table [vehicle]"},
        {"missing model id",
         "[vehicle]\nshift_up = [1]\nacceleration = 1\nbraking = 1\ntop_speed = 1\n"
         "[[segment]]\nduration = 1\n",
         1, "missing key 'vehicle.model_id'"},
        {"model id out of range", "[vehicle]\nmodel_id = 70000\n", 2, "between 0 and 65535"},
        {"model id not an integer", "[vehicle]\nmodel_id = 4.5\n", 2, "must be an integer"},
        {"shift-up speeds falling", "[vehicle]\nmodel_id = 1\nshift_up = [10, 30,\n 20]\n", 4, "must rise"},
        {"six gears", "[vehicle]\nmodel_id = 1\nshift_up = [1, 2, 3, 4, 5, 6]\n", 3, "1 to 5"},
        {"acceleration a string",
         v.substr(0, v.find("acceleration")) + "acceleration = \"fast\"\nbraking = 1\ntop_speed = 1\n", 5,
         "'vehicle.acceleration' must be a number"},
        {"braking zero", v.substr(0, v.find("braking")) + "braking = 0\ntop_speed = 1\n", 6, "must be above 0"},
        {"no segment", v, 0, "at least one"},
        {"segment not a table array", "segment = 3\n" + v, 1, "array of tables"},
        {"duration missing", v + "[[segment]]\nthrottle = 1\n", 8, "missing key 'segment[1].duration'"},
        {"duration zero", v + "[[segment]]\nduration = 1\n[[segment]]\nduration = 0\n", 11, "'segment[2].duration'"},
        {"duration not finite", v + "[[segment]]\nduration = inf\n", 9, "finite"},
        {"throttle above 1", v + "[[segment]]\nduration = 1\nthrottle = 1.5\n", 10, "between 0 and 1"},
        {"brake negative", v + "[[segment]]\nduration = 1\nbrake = -0.1\n", 10, "between 0 and 1"},
        {"unknown event", v + "[[segment]]\nduration = 1\nevents = [\"pause\", \"explode\"]\n", 10,
         "unknown event 'explode'"},
        {"event not a string", v + "[[segment]]\nduration = 1\nevents = [3]\n", 10, "must be strings"},
        {"second vehicle missing", v + "[[segment]]\nduration = 1\nevents = [\"enter_second_vehicle\"]\n", 10,
         "needs a [second_vehicle]"},
        {"menu page without menu", v + "[[segment]]\nduration = 1\nmenu_page = 2\n", 10,
         "needs the event 'menu_shown'"},
        {"menu page negative", v + "[[segment]]\nduration = 1\nevents = [\"menu_shown\"]\nmenu_page = -1\n", 11,
         "between 0 and 127"},
        {"camera distance negative", v + "[camera]\ndistance = -1\n[[segment]]\nduration = 1\n", 9,
         "'camera.distance'"},
        {"origin of two", v + "[path]\norigin = [1, 2]\n[[segment]]\nduration = 1\n", 9, "[x, y, z]"},
        {"too long in all", v + "[[segment]]\nduration = 3000\n[[segment]]\nduration = 3000\n", 10, "longer than 3600"},
    };
    // Input quoted in a message: a short excerpt, escaped, with its length.
    const std::string huge(1 << 20, 'k');
    std::vector<BadCase> all(std::begin(cases), std::end(cases));
    // This row and the next quote a megabyte of input, so they exercise the length limit on the
    // message checked in the loop.
    all.push_back({"a 1 MiB unknown key", huge + " = 1\n" + v + "[[segment]]\nduration = 1\n", 1, ""});
    all.push_back({"a 1 MiB event name", v + "[[segment]]\nduration = 1\nevents = [\"" + huge + "\"]\n", 10, ""});
    // The doubled backslashes leave the escapes for the TOML parser, which turns them into real
    // control bytes. The message must then show those bytes as the visible text \x1B and \x07.
    all.push_back({"an event name with ESC", v + "[[segment]]\nduration = 1\nevents = [\"\\u001b]0;x\\u0007\"]\n", 10,
                   "unknown event '\\x1B]0;x\\x07'"});
    for (const BadCase& c : all) {
        SCOPED_TRACE(c.name);
        try {
            ParseDriveText(c.text, "bad.toml");
            // Reached only when the parser throws nothing. An exception of another type is not
            // caught here and fails the test through the framework.
            ADD_FAILURE() << "accepted";
        } catch (const DriveFileError& e) {
            EXPECT_EQ(e.Line(), c.line) << e.what();
            std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            std::string prefix = c.line > 0 ? "bad.toml:" + std::to_string(c.line) + ": " : "bad.toml: ";
            // Searching backwards from position 0 can match only at the very start, so this is a
            // starts-with test.
            EXPECT_EQ(what.rfind(prefix, 0), 0u) << what;
            // Bounds the whole message, prefix included; the text printed on failure is cut as
            // well, to keep a megabyte out of the log.
            EXPECT_LT(what.size(), 400u) << what.substr(0, 400);
        }
    }
}

TEST(DriveFile, MissingFileIsRefusedByName) {
    try {
        ParseDriveFile("/nonexistent/drive.toml");
        ADD_FAILURE() << "accepted";
    } catch (const DriveFileError& e) {
        // Compares the full text: with no file to read there is no line to give, and the path
        // stands in quotes inside the sentence instead of as a prefix.
        EXPECT_STREQ(e.what(), "the drive file \"/nonexistent/drive.toml\" does not exist");
    }
}

}  // namespace
}  // namespace simdrive
