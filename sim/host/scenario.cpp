/*
 * Turns a scenario's TOML text into a checked Scenario, then plays its parts onto a World.
 * LoadScenario reads the file and hands the text to ParseScenario, where a ScenarioParser walks
 * the tables through a Reader that throws ScenarioError with the file, line and column of the
 * fault. The parser follows which vehicles exist, are removed or lack a handling as it goes from
 * step to step, so a bad name is refused before any world is built. BuildWorld sets up the start,
 * and ApplyStep and PerformStep then take the steps in their order, relying on the names already
 * checked.
 */
#include "host/scenario.h"

#include <toml++/toml.h>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "audio/faults.h"
#include "host/excerpt.h"
#include "host/input_file.h"
#include "host/vehicle_arena.h"

namespace fs = std::filesystem;

namespace simhost {
namespace {

using Keys = std::vector<std::string_view>;

// Allowed both in the world table and in a step, since Settings reads both. A key that Settings
// learns to read must be added here too, or CheckKeys refuses it first.
const Keys kSettingKeys = {"player",          "pad",        "padAccelerate", "userPaused",  "codePaused",
                           "currentMenuPage", "gameTimeMs", "frameTimeStep", "screenWidth", "screenHeight",
                           "camera"};
// Shared by a vehicle's definition and by a step's change to it, which State reads alike. A
// definition also takes a name; a change has its name as the key of its table.
const Keys kStateKeys = {"modelId",   "handling",     "transmissionSpeed", "throttle", "currentGear", "wheelspin",
                         "condition", "excludedFlag", "velocity",          "position", "usable",      "gameSounds"};
const Keys kStepOnlyKeys = {"remove", "vehicles", "frames", "event", "repeat"};
const Keys kFaultKeys = {"call", "on", "id", "path", "from", "count", "answer", "result"};

bool Contains(const Keys& keys, std::string_view key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

// The article is part of the answer, so that it drops straight into a message: "pad must be true
// or false, not an integer".
std::string TypeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a float";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date-time";
        default: return "nothing";
    }
}

// Typed access to TOML nodes: each getter returns the value in the wanted type or throws, so the
// parser needs no error paths of its own. The key passed along serves the message only; the place
// comes from the node.
class Reader {
public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    // Builds messages such as "run.toml:12:5: unknown event". Being noreturn, it lets the getters
    // end in Fail without a return value.
    [[noreturn]] void FailAt(const toml::source_region& where, const std::string& what) const {
        std::ostringstream message;
        message << file_ << ':' << where.begin.line << ':' << where.begin.column << ": " << what;
        throw ScenarioError(message.str());
    }
    [[noreturn]] void Fail(const toml::node& node, const std::string& what) const { FailAt(node.source(), what); }

    // Refuses a key that is not one of the allowed sets.
    void CheckKeys(const toml::table& table, std::string_view context, const Keys& allowed,
                   const Keys& moreAllowed = {}) const {
        // The error points at the key, not at its value, since the key is what is misspelt.
        for (auto&& [key, value] : table) {
            if (!Contains(allowed, key.str()) && !Contains(moreAllowed, key.str())) {
                FailAt(key.source(), "unknown key " + QuoteExcerpt(key.str()) + " in " + std::string(context));
            }
        }
    }

    const toml::table& Table(const toml::node& node, std::string_view key) const {
        if (const toml::table* t = node.as_table()) return *t;
        Fail(node, std::string(key) + " must be a table, not " + TypeName(node));
    }

    const toml::array& Array(const toml::node& node, std::string_view key) const {
        if (const toml::array* a = node.as_array()) return *a;
        Fail(node, std::string(key) + " must be an array, not " + TypeName(node));
    }

    // Both bounds are inclusive. Callers pass the range of the type they cast to, so the cast
    // cannot wrap: a modelId of 65536 is refused here instead of becoming 0. A float such as 3.0
    // is refused as well, because as_integer does not convert.
    int64_t Int(const toml::node& node, std::string_view key, int64_t lo, int64_t hi) const {
        const auto* value = node.as_integer();
        if (value == nullptr) Fail(node, std::string(key) + " must be an integer, not " + TypeName(node));
        const int64_t v = value->get();
        if (v < lo || v > hi) {
            Fail(node, std::string(key) + " = " + std::to_string(v) + " is out of range (" + std::to_string(lo) +
                           " to " + std::to_string(hi) + ")");
        }
        return v;
    }

    // A float member: a TOML float or integer, kept in single precision as
    // the game holds it. nan and inf are allowed: the plugin must cope.
    float Float(const toml::node& node, std::string_view key) const {
        if (const auto* f = node.as_floating_point()) {
            const double v = f->get();
            // Only finite values are measured against the limit, so inf passes while 1e39 is
            // refused: it is past the largest float, about 3.4e38, and converting it would be
            // undefined.
            if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) {
                Fail(node, std::string(key) + " is too large for a 32-bit float");
            }
            return static_cast<float>(v);
        }
        // No range check is needed, as every 64-bit integer lies within a float's range. Large
        // ones are rounded, though: 16777217 becomes 16777216.
        if (const auto* i = node.as_integer()) return static_cast<float>(i->get());
        Fail(node, std::string(key) + " must be a number, not " + TypeName(node));
    }

    bool Bool(const toml::node& node, std::string_view key) const {
        if (const auto* b = node.as_boolean()) return b->get();
        Fail(node, std::string(key) + " must be true or false, not " + TypeName(node));
    }

    std::string String(const toml::node& node, std::string_view key) const {
        if (const auto* s = node.as_string()) return s->get();
        Fail(node, std::string(key) + " must be a string, not " + TypeName(node));
    }

    // The size is checked before the elements are indexed. Integers and floats may be mixed, as in
    // [0, 1.5, 2], because each element goes through Float.
    GameVector Vector(const toml::node& node, std::string_view key) const {
        const toml::array& a = Array(node, key);
        if (a.size() != 3) Fail(node, std::string(key) + " must hold 3 numbers (x, y, z)");
        return GameVector{Float(a[0], key), Float(a[1], key), Float(a[2], key)};
    }

private:
    std::string file_;
};

// What the parser knows of the vehicles at the point it has reached. A removed name stays in
// defined as well, so that a later use can be told apart from a name that never existed, and
// withoutHandling follows the latest handling given for each vehicle.
struct Names {
    std::map<std::string, int> defined;  // name -> line
    std::set<std::string> removed;
    std::set<std::string> withoutHandling;
};

// Parses one scenario in a single pass. Its members carry state from one step to the next, so a
// parser serves one file, and the Reader it refers to must outlive it.
class ScenarioParser {
public:
    ScenarioParser(const Reader& reader, const fs::path& file) : r_(reader), file_(file) {}

    Scenario Parse(const toml::table& root) {
        Scenario scenario;
        scenario.file = file_;
        r_.CheckKeys(root, "the scenario", {"pack", "world", "vehicles", "steps", "faults"});

        // A relative pack folder is taken from the scenario file's own folder, not from the
        // working directory: "../packs/a" in /runs/x.toml means /packs/a. An absolute one replaces
        // that base.
        if (const toml::node* pack = root.get("pack")) {
            const std::string folder = r_.String(*pack, "pack");
            if (folder.empty()) r_.Fail(*pack, "pack must name a folder");
            const fs::path path = (file_.parent_path() / folder).lexically_normal();
            if (const std::string problem = FolderProblem(path); !problem.empty())
                r_.Fail(*pack, NamePath("pack folder", path) + " " + problem);
            scenario.pack = path;
        }

        // Vehicles are read before the world and the steps, wherever they stand in the file,
        // because both of those name vehicles and are checked against the names collected here.
        if (const toml::node* vehicles = root.get("vehicles")) {
            const toml::array& list = r_.Array(*vehicles, "vehicles");
            // The world's vehicles live in a fixed arena; the one past its
            // end is refused here, where the file can be pointed at.
            if (list.size() > kVehicleArenaBlocks) {
                r_.Fail(list[kVehicleArenaBlocks], "a scenario holds at most " + std::to_string(kVehicleArenaBlocks) +
                                                       " vehicles; this one has " + std::to_string(list.size()));
            }
            for (const toml::node& entry : list) scenario.vehicles.push_back(Vehicle(entry));
        }

        if (const toml::node* world = root.get("world")) {
            const toml::table& t = r_.Table(*world, "world");
            r_.CheckKeys(t, "world", kSettingKeys);
            scenario.world = Settings(t);
        }

        // Steps must be parsed in file order: each one is checked against the removals, handling
        // changes and unload of those before it.
        if (const toml::node* steps = root.get("steps")) {
            const toml::array& list = r_.Array(*steps, "steps");
            for (const toml::node& entry : list) scenario.steps.push_back(StepOf(entry));
        }

        if (const toml::node* faults = root.get("faults")) {
            const toml::array& list = r_.Array(*faults, "faults");
            for (const toml::node& entry : list) scenario.faults.push_back(FaultOf(entry));
        }
        return scenario;
    }

private:
    // Reads one fault for the audio simulator. The call is looked up first, since what the other
    // keys may hold depends on it: the kind of object it is made on, and whether it hands one
    // back.
    simaudio::Fault FaultOf(const toml::node& node) {
        const toml::table& t = r_.Table(node, "a fault");
        r_.CheckKeys(t, "a fault", kFaultKeys);
        const toml::node* callNode = t.get("call");
        if (callNode == nullptr) r_.Fail(node, "a fault needs a call, e.g. call = \"System::createSound\"");
        const std::string call = r_.String(*callNode, "call");
        const simaudio::FaultableCall* known = simaudio::FindFaultableCall(call);
        if (known == nullptr) {
            r_.Fail(*callNode, "unknown call " + QuoteExcerpt(call) +
                                   " (calls are named as in the trace, e.g. "
                                   "\"ChannelControl::setVolume\")");
        }
        const std::string kind = simaudio::ObjectKindName(known->on);

        simaudio::Fault fault;
        fault.call = call;
        // Checked but not stored: the call already settles the kind of object, so this key can
        // only agree with it or be refused.
        if (const toml::node* n = t.get("on")) {
            const std::string on = r_.String(*n, "on");
            if (on != kind)
                r_.Fail(*n, call + " is made on " + (kind == "none" ? "no object" : "a " + kind) + ", not on " +
                                QuoteExcerpt(on));
        }
        // Ids start at 1 here, and a call made on no object has none to match, so the key is
        // refused instead of being silently ignored.
        if (const toml::node* n = t.get("id")) {
            if (known->on == simaudio::ObjectKind::None) r_.Fail(*n, call + " is made on no object: it takes no id");
            fault.objectId = static_cast<int>(r_.Int(*n, "id", 1, INT32_MAX));
        }
        if (const toml::node* n = t.get("path")) {
            if (call != "System::createSound") r_.Fail(*n, "path matches System::createSound only");
            fault.pathContains = r_.String(*n, "path");
            if (fault.pathContains.empty()) r_.Fail(*n, "path must not be empty (leave it out to match any)");
        }
        // Every fault from a scenario uses this one mode. The two keys below overwrite the fault's
        // own defaults only when they are given.
        fault.when = simaudio::FaultWhen::FromNth;
        if (const toml::node* n = t.get("from")) fault.n = static_cast<int>(r_.Int(*n, "from", 1, INT32_MAX));
        if (const toml::node* n = t.get("count")) fault.count = static_cast<int>(r_.Int(*n, "count", 1, INT32_MAX));

        const toml::node* answerNode = t.get("answer");
        if (answerNode == nullptr) r_.Fail(node, "a fault needs an answer: \"error\", \"null\" or \"throw\"");
        const std::string answer = r_.String(*answerNode, "answer");
        const toml::node* result = t.get("result");
        if (answer == "error") {
            if (result == nullptr) r_.Fail(node, "answer = \"error\" needs a result (an FMOD error code)");
            fault.action = simaudio::FaultAction::Fail;
            // The range starts at 1 because 0 is FMOD_OK, which is not an error and which the
            // "null" answer uses for itself.
            fault.result = static_cast<FMOD_RESULT>(r_.Int(*result, "result", 1, INT32_MAX));
        } else if (answer == "null" || answer == "throw") {
            if (result != nullptr) r_.Fail(*result, "result goes with answer = \"error\" only");
            if (answer == "null") {
                if (!known->objectOutput) {
                    r_.Fail(*answerNode,
                            "answer = \"null\" needs a call that hands back an object "
                            "(FMOD_System_Create, System::createSound, System::playSound)");
                }
                // A null answer is stored as a Fail whose result is FMOD_OK: the call claims
                // success, yet gives no object. That is why it is limited to calls with an object
                // output.
                fault.action = simaudio::FaultAction::Fail;
                fault.result = FMOD_OK;
            } else {
                fault.action = simaudio::FaultAction::Throw;
            }
        } else {
            r_.Fail(*answerNode, "unknown answer " + QuoteExcerpt(answer) + " (\"error\", \"null\" or \"throw\")");
        }
        return fault;
    }

    // Reads a definition from the vehicles list. Name and modelId are the two required keys; the
    // rest may be left out. The line is kept so that a second definition of the same name can
    // point back at the first.
    VehicleDefinition Vehicle(const toml::node& node) {
        const toml::table& t = r_.Table(node, "a vehicle");
        r_.CheckKeys(t, "a vehicle", kStateKeys, {"name"});
        VehicleDefinition def;
        def.line = static_cast<int>(node.source().begin.line);
        const toml::node* name = t.get("name");
        if (name == nullptr) r_.Fail(node, "a vehicle needs a name");
        def.name = r_.String(*name, "name");
        if (def.name.empty()) r_.Fail(*name, "a vehicle's name must not be empty");
        if (auto it = names_.defined.find(def.name); it != names_.defined.end()) {
            r_.Fail(*name,
                    "vehicle " + QuoteExcerpt(def.name) + " is already defined on line " + std::to_string(it->second));
        }
        if (t.get("modelId") == nullptr) r_.Fail(node, "vehicle " + QuoteExcerpt(def.name) + " needs a modelId");
        names_.defined.emplace(def.name, def.line);
        def.state = State(t, def.name);
        return def;
    }

    // Reads the members that are present and leaves the others unset, which ApplyState takes as
    // "no change". The name is needed to follow whether this vehicle has a handling at this point
    // of the scenario.
    VehicleState State(const toml::table& t, const std::string& name) {
        VehicleState s;
        if (const toml::node* n = t.get("modelId")) s.modelId = static_cast<uint16_t>(r_.Int(*n, "modelId", 0, 65535));
        // Three cases: false takes the handling away, a table gives one with its six speeds, and
        // true is refused because it would not say which speeds.
        if (const toml::node* n = t.get("handling")) {
            if (const auto* b = n->as_boolean()) {
                if (b->get()) r_.Fail(*n, "handling = true is not a handling: give a table, or false for none");
                s.noHandling = true;
            } else {
                const toml::table& h = r_.Table(*n, "handling");
                r_.CheckKeys(h, "handling", {"gearShiftUpSpeed"});
                const toml::node* speeds = h.get("gearShiftUpSpeed");
                if (speeds == nullptr) r_.Fail(*n, "handling needs gearShiftUpSpeed (6 numbers, one per gear entry)");
                const toml::array& a = r_.Array(*speeds, "gearShiftUpSpeed");
                if (a.size() != kGameGearEntryCount) r_.Fail(*speeds, "gearShiftUpSpeed must hold 6 numbers");
                std::array<float, kGameGearEntryCount> values{};
                for (std::size_t i = 0; i < values.size(); ++i) values[i] = r_.Float(a[i], "gearShiftUpSpeed");
                s.gearShiftUpSpeeds = values;
            }
            // This must be settled before transmissionSpeed is read below. A vehicle defined with
            // handling = false may then be given a handling table and a transmissionSpeed in the
            // same step, while a transmissionSpeed without that table is refused.
            if (s.noHandling) {
                names_.withoutHandling.insert(name);
            } else {
                names_.withoutHandling.erase(name);
            }
        }
        if (const toml::node* n = t.get("transmissionSpeed")) {
            s.transmissionSpeed = r_.Float(*n, "transmissionSpeed");
            if (names_.withoutHandling.contains(name)) {
                r_.Fail(*n, "transmissionSpeed lives in the handling, and vehicle " + QuoteExcerpt(name) + " has none");
            }
        }
        if (const toml::node* n = t.get("throttle")) s.throttle = r_.Float(*n, "throttle");
        if (const toml::node* n = t.get("currentGear")) {
            s.currentGear = static_cast<uint8_t>(r_.Int(*n, "currentGear", 0, 255));
        }
        if (const toml::node* n = t.get("wheelspin")) s.wheelspin = r_.Float(*n, "wheelspin");
        if (const toml::node* n = t.get("condition")) s.condition = r_.Float(*n, "condition");
        if (const toml::node* n = t.get("excludedFlag")) s.excludedFlag = r_.Bool(*n, "excludedFlag");
        if (const toml::node* n = t.get("velocity")) s.velocity = r_.Vector(*n, "velocity");
        if (const toml::node* n = t.get("position")) s.position = r_.Vector(*n, "position");
        if (const toml::node* n = t.get("usable")) s.usable = r_.Bool(*n, "usable");
        // Slots are numbers or the word "extra", and both end up as an int in one list. Duplicates
        // are looked for among those ints, so [3, "extra", 3] is refused at its second 3.
        if (const toml::node* n = t.get("gameSounds")) {
            for (const toml::node& slot : r_.Array(*n, "gameSounds")) {
                int value = 0;
                if (const auto* str = slot.as_string()) {
                    if (str->get() != "extra") r_.Fail(slot, "a game sound slot is 0 to 11 or \"extra\"");
                    value = kExtraSoundSlot;
                } else {
                    value = static_cast<int>(r_.Int(slot, "a game sound slot", 0, kGameSoundSlotCount - 1));
                }
                if (std::find(s.gameSounds.begin(), s.gameSounds.end(), value) != s.gameSounds.end()) {
                    r_.Fail(slot, "game sound slot given twice");
                }
                s.gameSounds.push_back(value);
            }
        }
        return s;
    }

    // A vehicle name that must exist and not have been removed yet.
    std::string LiveVehicle(const toml::node& node, std::string_view key) {
        const std::string name = r_.String(node, key);
        return CheckLive(node, name);
    }

    // Tells an unknown name from a removed one, so that the message says which mistake it is. The
    // removed set holds the removals of the current step too by the time that step's settings are
    // read.
    std::string CheckLive(const toml::node& node, const std::string& name) {
        if (!names_.defined.contains(name)) r_.Fail(node, "unknown vehicle " + QuoteExcerpt(name));
        if (names_.removed.contains(name)) {
            r_.Fail(node, "vehicle " + QuoteExcerpt(name) + " was removed in an earlier step");
        }
        return name;
    }

    // Reads the settings of the starting world or of one step. A key left out stays unset, and
    // ApplySettings then leaves that part of the world as it is.
    WorldSettings Settings(const toml::table& t) {
        WorldSettings s;
        if (const toml::node* n = t.get("player")) {
            const std::string name = r_.String(*n, "player");
            // An empty name means no player vehicle, so it skips the lookup. It is kept as an
            // empty string, which differs from a key left out: that one changes nothing.
            s.player = name.empty() ? name : CheckLive(*n, name);
        }
        if (const toml::node* n = t.get("pad")) s.pad = r_.Bool(*n, "pad");
        if (const toml::node* n = t.get("padAccelerate")) {
            s.padAccelerate = static_cast<int16_t>(r_.Int(*n, "padAccelerate", -32768, 32767));
        }
        // Besides true and false, which become 1 and 0, a number up to 255 is taken, so that a
        // scenario can put other byte values in the flag. codePaused below follows the same rule.
        if (const toml::node* n = t.get("userPaused")) {
            if (const auto* b = n->as_boolean()) {
                s.userPaused = b->get() ? 1 : 0;
            } else {
                s.userPaused = static_cast<uint8_t>(r_.Int(*n, "userPaused", 0, 255));
            }
        }
        if (const toml::node* n = t.get("codePaused")) {
            if (const auto* b = n->as_boolean()) {
                s.codePaused = b->get() ? 1 : 0;
            } else {
                s.codePaused = static_cast<uint8_t>(r_.Int(*n, "codePaused", 0, 255));
            }
        }
        if (const toml::node* n = t.get("currentMenuPage")) {
            s.currentMenuPage = static_cast<int8_t>(r_.Int(*n, "currentMenuPage", -128, 127));
        }
        if (const toml::node* n = t.get("gameTimeMs")) {
            s.gameTimeMs = static_cast<uint32_t>(r_.Int(*n, "gameTimeMs", 0, 4294967295LL));
        }
        if (const toml::node* n = t.get("frameTimeStep")) {
            const float step = r_.Float(*n, "frameTimeStep");
            // Unlike other floats, nan and inf are refused here. The isfinite test is needed for
            // nan, because a comparison with nan is false and the limit alone would let it
            // through.
            if (!std::isfinite(step) || std::fabs(step) > kMaxFrameTimeStep) {
                r_.Fail(*n, "frameTimeStep must be a finite number from -1000 to 1000");
            }
            s.frameTimeStep = step;
        }
        if (const toml::node* n = t.get("screenWidth")) {
            s.screenWidth = static_cast<int32_t>(r_.Int(*n, "screenWidth", INT32_MIN, INT32_MAX));
        }
        if (const toml::node* n = t.get("screenHeight")) {
            s.screenHeight = static_cast<int32_t>(r_.Int(*n, "screenHeight", INT32_MIN, INT32_MAX));
        }
        // Each of the three vectors may be left out. The gaps are filled when the setting is
        // applied, from the camera the world has at that moment.
        if (const toml::node* n = t.get("camera")) {
            const toml::table& c = r_.Table(*n, "camera");
            r_.CheckKeys(c, "camera", {"position", "forward", "up"});
            CameraSetting camera;
            if (const toml::node* v = c.get("position")) camera.position = r_.Vector(*v, "position");
            if (const toml::node* v = c.get("forward")) camera.forward = r_.Vector(*v, "forward");
            if (const toml::node* v = c.get("up")) camera.up = r_.Vector(*v, "up");
            s.camera = camera;
        }
        return s;
    }

    // Checks a step in the order ApplyStep carries it out: removals, then settings, then vehicle
    // changes. Keeping the two orders alike is what lets a name accepted here be found when the
    // step is applied.
    Step StepOf(const toml::node& node) {
        const toml::table& t = r_.Table(node, "a step");
        r_.CheckKeys(t, "a step", kSettingKeys, kStepOnlyKeys);
        if (unloaded_) r_.Fail(node, "no step may follow the step that unloads the plugin");
        Step step;
        step.line = static_cast<int>(node.source().begin.line);

        // Removals come first, so that the step's other settings see them.
        if (const toml::node* n = t.get("remove")) {
            // Handles one name, for both the single string and the array form. The check for a
            // repeated name looks at this step's own list, since these names are not yet in the
            // removed set.
            const auto take = [&](const toml::node& item) {
                const std::string name = LiveVehicle(item, "remove");
                if (std::find(step.remove.begin(), step.remove.end(), name) != step.remove.end()) {
                    r_.Fail(item, "vehicle " + QuoteExcerpt(name) + " is removed twice");
                }
                step.remove.push_back(name);
            };
            if (const toml::array* list = n->as_array()) {
                for (const toml::node& item : *list) take(item);
            } else if (n->is_string()) {
                take(*n);
            } else {
                r_.Fail(*n, "remove must be a vehicle name or an array of names, not " + TypeName(*n));
            }
            // Added after the whole list is read. Done inside the loop, a name repeated in one
            // step would be reported as removed in an earlier step.
            for (const std::string& name : step.remove) names_.removed.insert(name);
        }

        step.settings = Settings(t);

        if (const toml::node* n = t.get("vehicles")) {
            const toml::table& changes = r_.Table(*n, "vehicles");
            // The table's keys are vehicle names, so errors about them point at the key. toml++
            // keeps table keys sorted, so the changes are stored in name order, not in file order.
            for (auto&& [key, value] : changes) {
                const std::string name(key.str());
                if (!names_.defined.contains(name)) r_.FailAt(key.source(), "unknown vehicle " + QuoteExcerpt(name));
                if (names_.removed.contains(name)) {
                    r_.FailAt(key.source(), "vehicle " + QuoteExcerpt(name) + " is removed and can't be changed");
                }
                const toml::table& state = r_.Table(value, "vehicles." + name);
                r_.CheckKeys(state, "vehicles." + name, kStateKeys);
                step.vehicles.push_back(VehicleChange{name, State(state, name)});
            }
        }

        const toml::node* frames = t.get("frames");
        const toml::node* event = t.get("event");
        // Equal means both are missing or both are given, and either is refused. A step that
        // merely changes settings therefore still needs frames or an event.
        if ((frames == nullptr) == (event == nullptr)) {
            r_.Fail(node, "a step either runs frames (frames = N) or raises one event (event = \"...\")");
        }
        if (frames != nullptr) step.frames = static_cast<uint32_t>(r_.Int(*frames, "frames", 1, kMaxFramesPerStep));
        if (event != nullptr) {
            const std::string name = r_.String(*event, "event");
            if (name == "startup") {
                step.event = StepEvent::Startup;
            } else if (name == "frame") {
                step.event = StepEvent::Frame;
            } else if (name == "pause_all_sounds") {
                step.event = StepEvent::PauseAllSounds;
            } else if (name == "menu_frame") {
                step.event = StepEvent::MenuFrame;
            } else if (name == "unload") {
                step.event = StepEvent::Unload;
                // Makes the check at the top of StepOf refuse any step after this one.
                unloaded_ = true;
            } else {
                r_.Fail(*event, "unknown event " + QuoteExcerpt(name) +
                                    " (startup, frame, pause_all_sounds, menu_frame or unload; the game's frames "
                                    "run with frames = N)");
            }
        }
        // The test for an event comes first, since the next line reads step.event, which is set
        // only when the step names one.
        if (const toml::node* n = t.get("repeat")) {
            if (event == nullptr) r_.Fail(*n, "repeat goes with an event (frames = N counts frames)");
            if (step.event == StepEvent::Unload) r_.Fail(*n, "the unload happens once");
            step.repeat = static_cast<uint32_t>(r_.Int(*n, "repeat", 1, kMaxFramesPerStep));
        }
        return step;
    }

    const Reader& r_;
    fs::path file_;
    Names names_;
    bool unloaded_ = false;
};

// Puts a vehicle's given members into the world and leaves the unset ones alone. Handling goes
// first because the transmission speed lives in it. Removing and giving a handling cannot meet in
// one state: the parser takes one branch or the other.
void ApplyState(World& world, GameVehicle* v, const VehicleState& s) {
    if (s.modelId) world.SetModelId(v, *s.modelId);
    if (s.noHandling) world.SetHasHandling(v, false);
    if (s.gearShiftUpSpeeds) {
        // The vehicle may have lost its handling in an earlier step, so it gets one back before
        // its speeds are written into it.
        world.SetHasHandling(v, true);
        for (int g = 0; g < kGameGearEntryCount; ++g) {
            world.SetGearShiftUpSpeed(v, g, (*s.gearShiftUpSpeeds)[static_cast<std::size_t>(g)]);
        }
    }
    if (s.transmissionSpeed) world.SetTransmissionSpeed(v, *s.transmissionSpeed);
    if (s.throttle) world.SetThrottle(v, *s.throttle);
    if (s.currentGear) world.SetCurrentGear(v, *s.currentGear);
    if (s.wheelspin) world.SetWheelspin(v, *s.wheelspin);
    if (s.condition) world.SetCondition(v, *s.condition);
    if (s.excludedFlag) world.SetExcluded(v, *s.excludedFlag);
    if (s.velocity) world.SetVelocity(v, *s.velocity);
    if (s.position) world.SetPosition(v, *s.position);
    if (s.usable) world.SetUsable(v, *s.usable);
    // Sounds are added for the slots listed; an empty list leaves the vehicle's sounds as they are
    // and does not clear them.
    for (int slot : s.gameSounds) world.PutGameSound(v, slot);
}

// Writes only the settings that were given. A player is looked up by name in the world, so the
// vehicles must be there already; an empty name clears the player vehicle.
void ApplySettings(World& world, const WorldSettings& s) {
    if (s.player) world.SetPlayerVehicle(s.player->empty() ? nullptr : world.FindVehicle(*s.player));
    if (s.pad) world.SetPadPresent(*s.pad);
    if (s.padAccelerate) world.SetPadAccelerate(*s.padAccelerate);
    if (s.userPaused) world.userPaused = *s.userPaused;
    if (s.codePaused) world.codePaused = *s.codePaused;
    if (s.currentMenuPage) world.currentMenuPage = *s.currentMenuPage;
    if (s.gameTimeMs) world.SetClock(*s.gameTimeMs);
    if (s.frameTimeStep) world.frameTimeStep = *s.frameTimeStep;
    if (s.screenWidth) world.screenWidth = *s.screenWidth;
    if (s.screenHeight) world.screenHeight = *s.screenHeight;
    // SetCamera takes all three vectors at once, so those not given are read back from the world.
    // A camera with just a position keeps its direction.
    if (s.camera) {
        world.SetCamera(s.camera->position.value_or(world.CameraMatrix().pos),
                        s.camera->forward.value_or(world.CameraForward()), s.camera->up.value_or(world.CameraUp()));
    }
}

}  // namespace

// Two forms of the path are used: messages name the file as the caller gave it, while the parser
// gets the absolute one, from which the pack folder is worked out.
Scenario ParseScenario(const std::string& text, const fs::path& file) {
    const fs::path absolute = fs::absolute(file).lexically_normal();
    const Reader reader(file.string());
    toml::table root;
    try {
        root = toml::parse(text, file.string());
    } catch (const toml::parse_error& e) {
        // Syntax errors become ScenarioError in the same file, line and column form as errors in
        // the content, so callers handle one type for both.
        reader.FailAt(e.source(), std::string(e.description()));
    }
    ScenarioParser parser(reader, absolute);
    return parser.Parse(root);
}

// Reads at most the size limit for scenarios. A failure to read is rethrown as a ScenarioError
// without line or column, as no text was parsed.
Scenario LoadScenario(const fs::path& file) {
    std::string text;
    try {
        text = ReadInputFile(file, kMaxScenarioFileBytes);
    } catch (const InputFileError& e) {
        throw ScenarioError("the scenario file " + QuotePath(file) + " " + e.reason());
    }
    return ParseScenario(text, file);
}

// Expects a world that does not yet hold these vehicles. They are added before the settings are
// applied, because the player setting finds its vehicle by name.
void BuildWorld(World& world, const Scenario& scenario) {
    for (const VehicleDefinition& def : scenario.vehicles) {
        VehicleSpec desc;
        desc.name = def.name;
        GameVehicle* v = world.AddVehicle(desc);
        ApplyState(world, v, def.state);
    }
    ApplySettings(world, scenario.world);
}

// Changes the world without running anything; frames and events are PerformStep's part. Names are
// looked up without a check for a missing vehicle, which relies on the parser's checks and on the
// world being built from the same scenario with its earlier steps applied in order.
void ApplyStep(World& world, const Step& step) {
    for (const std::string& name : step.remove) world.RemoveVehicle(world.FindVehicle(name));
    ApplySettings(world, step.settings);
    for (const VehicleChange& change : step.vehicles) ApplyState(world, world.FindVehicle(change.name), change.state);
}

// Returns false for the unload step alone, which it leaves to the caller, since the plugin module
// is not within its reach. A step without an event renders its frames; otherwise the event is
// raised repeat times.
bool PerformStep(World& world, const Step& step) {
    if (!step.event) {
        for (uint32_t i = 0; i < step.frames; ++i) world.RenderFrame();
        return true;
    }
    if (*step.event == StepEvent::Unload) return false;
    for (uint32_t i = 0; i < step.repeat; ++i) {
        switch (*step.event) {
            case StepEvent::Startup: world.RaiseStartup(); break;
            case StepEvent::Frame: world.RaiseFrame(); break;
            case StepEvent::PauseAllSounds: world.RaisePauseAllSounds(); break;
            case StepEvent::MenuFrame: world.RaiseMenuFrame(); break;
            // Not reached, as the unload returned above; it is listed so that the switch names
            // every event.
            case StepEvent::Unload: break;
        }
    }
    return true;
}

// Hands the faults over in file order. Nothing is cleared first, so a second call injects them
// again.
void InjectFaults(const Scenario& scenario) {
    for (const simaudio::Fault& fault : scenario.faults) simaudio::InjectFault(fault);
}

}  // namespace simhost
