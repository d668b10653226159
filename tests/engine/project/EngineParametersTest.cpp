/*
 * Checks how the text of parameters.json becomes a parameter list and how that list answers
 * afterwards: entries, targets, display texts, links, relations, lookups and run state. Most tests
 * hand a literal document to init() and then read the parsed entries or the getters, while an
 * alert capture, opened before the call it watches, collects what was reported. Alerts are
 * compared as title and message pairs in the order they were raised. The bit set and the relation
 * slots that hold the run state are also tested alone. The last tests go through an owner's pack
 * instead, where publishToScript() reads the file itself and passes ids and indices to the script.
 */
#include <gtest/gtest.h>

#include "engine/project/EngineParameterBits.h"
#include "engine/project/FolderFileSystem.h"
#include "engine/project/ParametersDefinition.h"
#include "framework/core/Alerts.h"
#include "framework/core/JsonStateText.h"
#include "tests/support/TempFolder.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Dvk::ParametersDefinition;
using Halvern::ScopedAlertCapture;
using zorv::test::TempFolder;

namespace {

using Parameter = ParametersDefinition::Parameter;

// Exposes the run-time signals for inspection.
class Definition : public ParametersDefinition {
public:
    // Without an owner there is no pack to read from, so such a definition gets its text through
    // init().
    Definition() : ParametersDefinition(nullptr) {}
    explicit Definition(Dvk::ParametersOwner* owner) : ParametersDefinition(owner) {}
    // These return references, so a test can set the state as well as read it.
    Dvk::EngineParameterBits& changedBits() { return changed; }
    Dvk::EngineParameterBits& triggeredBits() { return triggered; }
    Dvk::EngineParameterBits& reportBits() { return toReport; }
    Dvk::EngineRelationSlots& slots() { return pendingRelations; }
    std::atomic<bool>& pendingFlag() { return relationsPending; }
};

// Turns the captured alerts into plain pairs, so that a whole sequence can be compared at once.
std::vector<std::pair<std::string, std::string>> alertsOf(const ScopedAlertCapture& capture) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& alert : capture.alerts())
        result.emplace_back(alert.title, alert.message);
    return result;
}

using Alerts = std::vector<std::pair<std::string, std::string>>;

// With its default null pointer this is an owner that has no pack.
class FakeOwner : public Dvk::ParametersOwner {
public:
    Dvk::FileSystem* fileSystem = nullptr;
    Dvk::FileSystem* getMainPackFileSystem() override { return fileSystem; }
};

// A vector and not a map, so that the order, empty names and repeated names all stay visible.
class RecordingGlobals : public Dvk::ParameterScriptGlobals {
public:
    std::vector<std::pair<std::string, int32_t>> defined;
    void defineGlobalInt(const std::string& name, int32_t value) override { defined.emplace_back(name, value); }
};

} // namespace

TEST(EngineParameters, ObjectDocumentCarriesGroupsRelationsAndExtra) {
    Definition d;
    EXPECT_EQ(d.getNumGroups(), 0); // before init
    ScopedAlertCapture capture;
    // Relations name their ends by id; the parser turns the destination into an index and stores
    // the relation with its source parameter.
    d.init(R"({"p": [{"id": "a", "n": "A"}, {"id": "b", "n": "B"}],
               "pg": ["Main", 3, "FX"], "pr": [{"src": "a", "dst": "b", "full": true}], "c": [1]})");
    EXPECT_EQ(capture.count(), 0u);
    ASSERT_EQ(d.getNumParameters(), 2);
    EXPECT_EQ(d.getParameterName(1), "B");
    EXPECT_EQ(d.getNumGroups(), 3);
    EXPECT_EQ(d.getGroupName(0), "Main");
    // The wrong element keeps its place, so "FX" is still group 2.
    EXPECT_EQ(d.getGroupName(1), ""); // not a string
    EXPECT_EQ(d.getGroupName(2), "FX");
    EXPECT_EQ(d.getGroupName(3), "");
    EXPECT_EQ(d.getGroupName(-1), "");
    // The "c" member is passed on as it was written.
    EXPECT_EQ(d.getExtra().serialize(), "[1]");
    ASSERT_EQ(d.getParameter(0)->relations.size(), 1u);
    EXPECT_EQ(d.getParameter(0)->relations[0].destination, 1);
    // No "mode" is given, so "full": true supplies mode 1.
    EXPECT_EQ(d.getParameter(0)->relations[0].mode, 1);
}

TEST(EngineParameters, BareArrayHasNoGroupsOrRelations) {
    Definition d;
    d.init(R"([{"id": "a", "n": "A", "pg": 0}, {"id": "b"}])");
    EXPECT_EQ(d.getNumParameters(), 2);
    // Groups and relations are still arrays, so callers can iterate them without checking the form
    // of the document.
    EXPECT_TRUE(d.getGroups().is<picojson::array>());
    EXPECT_TRUE(d.getRelations().is<picojson::array>());
    EXPECT_EQ(d.getNumGroups(), 0);
    EXPECT_EQ(d.getParameterIndex("b"), 1);
    // The group index is taken as written, even though this document has no groups.
    EXPECT_EQ(d.getParameterGroup(0), 0);
}

TEST(EngineParameters, DocumentsWithoutEntriesGiveAnEmptyList) {
    // All four texts are valid JSON, which is why none of them raises an alert; they only lack a
    // usable list of entries.
    for (const char* text : {R"({"pg": ["A"]})", "42", R"({"p": 3})", "[]"}) {
        ScopedAlertCapture capture;
        Definition d;
        d.init(text);
        EXPECT_EQ(d.getNumParameters(), 0) << text;
        EXPECT_EQ(capture.count(), 0u) << text;
        EXPECT_EQ(d.getParameter(0), nullptr) << text;
        EXPECT_FALSE(d.canBeAutomated(0)) << text;
    }
}

TEST(EngineParameters, TextThatIsNotJsonAlertsAndKeepsTheList) {
    Definition d;
    d.init(R"([{"id": "a"}])");
    ScopedAlertCapture capture;
    // The array is cut off after its first element. A text that cannot be parsed must not replace
    // the list loaded before.
    d.init(R"([{"id": "a"},)");
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.alerts()[0].title, "Error loading parameters.json");
    EXPECT_FALSE(capture.alerts()[0].message.empty());
    EXPECT_EQ(d.getNumParameters(), 1);
    EXPECT_EQ(d.findParameterIndex("a"), 0);

    // A compressed text that does not inflate gets the same alert.
    capture.clear();
    // The leading "x" makes the loader take this for compressed text, so the failure comes from
    // inflating and not from the JSON parser.
    d.init(std::string("x\x9c\x01\x02garbage", 11));
    EXPECT_EQ(alertsOf(capture), (Alerts{{"Error loading parameters.json", "The text is not readable JSON"}}));
    EXPECT_EQ(d.getNumParameters(), 1);

    capture.clear();
    d.init(""); // the caller reports a missing file
    EXPECT_EQ(capture.count(), 0u);
}

TEST(EngineParameters, CompressedTextIsRead) {
    std::string packed;
    ASSERT_TRUE(Halvern::deflateStateText(R"({"p": [{"id": "z", "n": "Zed"}]})", packed));
    // JSON text cannot begin with this letter, so the first byte is enough to tell the two forms
    // apart.
    ASSERT_EQ(packed[0], 'x');
    Definition d;
    d.init(packed);
    EXPECT_EQ(d.getParameterName(0), "Zed");
    EXPECT_EQ(d.findParameterIndex("z"), 0);
}

TEST(EngineParameters, EntryKeysAndDefaults) {
    Definition d;
    ScopedAlertCapture capture;
    // The checks below address these six entries by position, from 0 to 5.
    d.init(R"([
        {},
        {"fl": 1},
        {"fl": 1, "tr": true, "st": 5},
        {"tr": true, "fl": 2},
        {"hidden": true, "submenuDelimiter": "/x", "u": " Hz", "r": "osc", "pg": 4, "d": 0.25,
         "du": "mod1", "dp": 7, "pa": [1, 2.0, "x", 3], "canModifyOtherParams": true},
        {"submenuDelimiter": "", "hidden": 1, "pg": 1.5, "d": 1, "st": "9"}
    ])");
    EXPECT_EQ(capture.count(), 0u);

    const Parameter& plain = *d.getParameter(0);
    EXPECT_TRUE(plain.targets.empty());
    EXPECT_FALSE(plain.isSwitch);
    // For steps, group and default value, -1 means that the entry gave none.
    EXPECT_EQ(plain.steps, -1);
    EXPECT_EQ(plain.group, -1);
    EXPECT_FLOAT_EQ(plain.defaultValue, -1.0f);
    EXPECT_FALSE(plain.canModifyOtherParams);
    EXPECT_EQ(plain.submenuDelimiter, 0);

    EXPECT_TRUE(d.isSwitch(1));
    EXPECT_FALSE(d.isTrigger(1));
    // A switch without "st" gets two steps; the next entry shows that an explicit 5 wins over this
    // default.
    EXPECT_EQ(d.getParameter(1)->steps, 2);
    EXPECT_TRUE(d.isTrigger(2));
    EXPECT_EQ(d.getParameter(2)->steps, 5);
    // "fl" is read as bits and the lowest one marks a switch: 2 has that bit clear.
    EXPECT_FALSE(d.isSwitch(3)); // "tr" without the switch bit is ignored
    EXPECT_FALSE(d.isTrigger(3));

    const Parameter& full = *d.getParameter(4);
    EXPECT_TRUE(d.isHidden(4));
    // Only the first character of "/x" is used.
    EXPECT_EQ(d.getSubmenuDelimiter(4), '/');
    EXPECT_EQ(full.unit, " Hz");
    EXPECT_EQ(full.randomGroup, "osc");
    EXPECT_EQ(d.getParameterGroup(4), 4);
    EXPECT_FLOAT_EQ(full.defaultValue, 0.25f);
    EXPECT_EQ(full.displayModuleUid, "mod1");
    EXPECT_EQ(full.displayParameter, 7);
    // Only integers are taken: 2.0 is a floating-point number and "x" a string, so 1 and 3 remain.
    EXPECT_EQ(full.reapply, (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(d.canModifyOtherParams(4));

    // Keys of the wrong type count as absent.
    EXPECT_EQ(d.getSubmenuDelimiter(5), 0);
    EXPECT_FALSE(d.isHidden(5));
    EXPECT_EQ(d.getParameterGroup(5), -1);
    EXPECT_FLOAT_EQ(d.getParameter(5)->defaultValue, 1.0f); // an integer is a number
    EXPECT_EQ(d.getParameter(5)->steps, -1);
}

TEST(EngineParameters, ReapplyIndicesOutsideTheListAreLeftOut) {
    Definition d;
    d.init(R"([{"pa": [0, 2, -1, 3, 9223372036854775807, 1]}, {}, {}])");
    // With three entries the valid indices are 0 to 2, so 3 is already one too far. The others
    // keep the order in which they were written.
    EXPECT_EQ(d.getParameter(0)->reapply, (std::vector<int32_t>{0, 2, 1}));
}

TEST(EngineParameters, TargetForms) {
    Definition d;
    d.init(R"([
        {"m": {"t": ["u1", "u2", "u3"], "p": 5, "l": 0.1, "h": 0.9, "x1": 0.2, "x2": 0.7, "ml": 2}},
        {"m": [{"t": "a", "p": 3}, 4, {"t": "b", "l": 1, "h": 0, "x1": 0.5, "x2": 0.5}]},
        {"m": {"t": "solo"}, "M": ["ignored"]},
        {"m": {"t": 5}},
        {"m": {"t": ["x", 7, "y"]}}
    ])");
    const auto& three = d.getParameter(0)->targets;
    ASSERT_EQ(three.size(), 3u);
    // A list of uids gives one target per uid, and all of them share the remaining fields of the
    // object.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(three[i].uid, "u" + std::to_string(i + 1));
        EXPECT_EQ(three[i].parameter, 5);
        EXPECT_EQ(three[i].link, 2);
        EXPECT_FLOAT_EQ(three[i].outLow, 0.1f);
        EXPECT_FLOAT_EQ(three[i].outHigh, 0.9f);
        EXPECT_FLOAT_EQ(three[i].inLow, 0.2f);
        EXPECT_FLOAT_EQ(three[i].inHigh, 0.7f);
        // The stored factor is 1 / (inHigh - inLow), here 1 / (0.7 - 0.2) = 2. The difference of
        // the two floats is not exact, hence the tolerance.
        EXPECT_NEAR(three[i].inverseInRange, 2.0f, 1e-5f);
        // Parsing stores only the uid; the module pointer is still null at this point.
        EXPECT_EQ(three[i].module, nullptr);
    }

    const auto& listed = d.getParameter(1)->targets;
    ASSERT_EQ(listed.size(), 2u); // the non-object element is skipped
    EXPECT_EQ(listed[0].uid, "a");
    EXPECT_EQ(listed[0].parameter, 3);
    EXPECT_EQ(listed[0].link, -1);
    EXPECT_FLOAT_EQ(listed[0].outLow, 0.0f);
    EXPECT_FLOAT_EQ(listed[0].outHigh, 1.0f);
    EXPECT_FLOAT_EQ(listed[0].inverseInRange, 1.0f);
    // Both bounds are 0.5, so the difference is 0 and cannot be divided by; 1 is used instead.
    EXPECT_FLOAT_EQ(listed[1].inverseInRange, 1.0f); // equal input bounds
    // The output range runs from 1 down to 0 and is not swapped, so a mapping may be inverted.
    EXPECT_FLOAT_EQ(listed[1].outLow, 1.0f);

    ASSERT_EQ(d.getParameter(2)->targets.size(), 1u);
    EXPECT_TRUE(d.getParameter(2)->linkedIds.empty()); // "M" only counts without "m"
    EXPECT_TRUE(d.getParameter(3)->targets.empty());
    ASSERT_EQ(d.getParameter(4)->targets.size(), 2u);
    // The number between the two uids is skipped without dropping its neighbours.
    EXPECT_EQ(d.getParameter(4)->targets[1].uid, "y");
}

TEST(EngineParameters, WrongNumberTypeStopsTheEntryWithAnAlert) {
    Definition d;
    ScopedAlertCapture capture;
    // For "st" or "pg" a wrong type counts as absent, but in "d" or in the numbers of a target it
    // ends the entry. What was read before that point stays, the rest keeps its defaults, and
    // loading goes on with the next entry.
    d.init(R"([
        {"n": "Drive", "fl": 1, "u": "%", "pg": 2, "m": {"t": "a", "p": 1}, "d": "half",
         "du": "disp", "st": 4, "cd": ["x", "y"]},
        {"n": "Mix", "m": [{"t": "a"}, {"t": "b", "h": "top"}, {"t": "c"}], "hidden": true, "fl": 1},
        {"n": "Shared", "m": {"t": ["a", "b"], "x1": null}},
        {"n": "Next", "fl": 1}
    ])");
    EXPECT_EQ(alertsOf(capture), (Alerts{{"Error", "Error parsing parameter:Drive"},
                                         {"Error", "Error parsing parameter:Mix"},
                                         {"Error", "Error parsing parameter:Shared"}}));
    const Parameter& drive = *d.getParameter(0);
    ASSERT_EQ(drive.targets.size(), 1u);
    EXPECT_TRUE(drive.isSwitch);
    EXPECT_EQ(drive.unit, "%");
    EXPECT_EQ(drive.group, 2);
    EXPECT_FLOAT_EQ(drive.defaultValue, -1.0f);
    // "du", "st" and "cd" are read after "d", so the failure at "half" leaves all three at their
    // defaults.
    EXPECT_EQ(drive.displayModuleUid, "");
    // The two steps of a switch are filled in only after the point of failure.
    EXPECT_EQ(drive.steps, -1); // even for a switch
    EXPECT_TRUE(drive.displayTexts.empty());

    const Parameter& mix = *d.getParameter(1);
    ASSERT_EQ(mix.targets.size(), 1u); // the failing target and everything after it are dropped
    EXPECT_EQ(mix.targets[0].uid, "a");
    // Targets are read before these flags, so the failure in the second target leaves both unset.
    EXPECT_FALSE(mix.hidden);
    EXPECT_FALSE(mix.isSwitch);

    // The bad "x1" belongs to both uids, and neither target is added.
    EXPECT_TRUE(d.getParameter(2)->targets.empty());
    EXPECT_EQ(d.getParameter(3)->steps, 2); // the next entry is parsed normally
}

TEST(EngineParameters, IdsMapToTheLastEntryAndUnknownIdsAlert) {
    Definition d;
    d.init(R"([{"id": "dup"}, {"id": "dup"}, {"id": 3}, {"n": "no id"}])");
    ScopedAlertCapture capture;
    // The later entry replaces the earlier one in the lookup, so "dup" answers 1 and not 0.
    EXPECT_EQ(d.getParameterIndex("dup"), 1);
    // An id that is not a string is treated like a missing one.
    EXPECT_EQ(d.getParameterId(2), "");
    EXPECT_EQ(d.getParameterId(3), "");
    EXPECT_EQ(d.getParameterId(-1), "");
    EXPECT_EQ(d.getParameterId(4), "");
    EXPECT_EQ(capture.count(), 0u);
    // Both lookups answer -1 for an unknown id, but only getParameterIndex() raises an alert, so
    // callers that merely probe should use this one.
    EXPECT_EQ(d.findParameterIndex("missing"), -1);
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(d.getParameterIndex("missing"), -1);
    EXPECT_EQ(alertsOf(capture), (Alerts{{"Error looking up parameter", "missing"}}));
}

TEST(EngineParameters, StaticPropertiesOutsideTheList) {
    Definition d;
    // The only entry has these properties set, so an index wrongly led back to 0 would show up in
    // the checks.
    d.init(R"([{"fl": 1, "tr": true, "hidden": true, "r": "g", "pg": 3}])");
    // -1 and 1 are the neighbours of the one valid index, and the two limits catch arithmetic that
    // overflows on the index.
    for (int32_t index : {-1, 1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(d.getParameterGroup(index), -1);
        EXPECT_FALSE(d.isHidden(index));
        EXPECT_FALSE(d.canModifyOtherParams(index));
        EXPECT_EQ(d.getSubmenuDelimiter(index), 0);
        EXPECT_FALSE(d.isSwitch(index));
        EXPECT_FALSE(d.isTrigger(index));
        EXPECT_FALSE(d.hasLinkedParameters(index));
        EXPECT_FALSE(d.matchesRandomGroup(index, "*"));
        EXPECT_FALSE(d.canBeAutomated(index));
        EXPECT_EQ(d.getParameter(index), nullptr);
    }
}

TEST(EngineParameters, RandomGroups) {
    Definition d;
    d.init(R"([{"r": "osc"}, {}])");
    // "*" matches every parameter that has a random group. One without a group matches nothing,
    // not even the empty name.
    const struct {
        int32_t index;
        const char* group;
        bool matches;
    } cases[] = {{0, "*", true}, {0, "osc", true}, {0, "fx", false}, {0, "", false}, {1, "*", false}, {1, "", false}};
    for (const auto& c : cases)
        EXPECT_EQ(d.matchesRandomGroup(c.index, c.group), c.matches) << c.index << " " << c.group;
}

TEST(EngineParameters, DisplayTexts) {
    Definition d;
    d.init(R"([
        {"sd0": "Off", "sd1": "On"},
        {"cd": ["Low", "Mid", "High"]},
        {"cd": ["a", 2, "c"]},
        {"cd": "no list", "sd0": 0, "sd1": 1.5},
        {"sd0": "only one"}
    ])");
    const Parameter& onOff = *d.getParameter(0);
    // Two texts change over at the middle of the range.
    EXPECT_EQ(onOff.displayTextAt(0.4f), "Off");
    EXPECT_EQ(onOff.displayTextAt(0.6f), "On");

    const Parameter& three = *d.getParameter(1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // With three texts the index is x * 2 rounded to the nearest: 0.24 gives 0.48 and "Low", 0.26
    // gives 0.52 and "Mid". Values such as 1e30 or an infinity must be held to the range before
    // they become an integer, as that conversion is undefined for them. NaN takes the first text.
    const struct {
        float x;
        const char* text;
    } cases[] = {{0.0f, "Low"}, {0.24f, "Low"}, {0.26f, "Mid"}, {0.5f, "Mid"}, {1.0f, "High"},
                 {-3.0f, "Low"}, {7.0f, "High"}, {1e30f, "High"}, {-1e30f, "Low"}, {nan, "Low"},
                 {inf, "High"}, {-inf, "Low"}};
    for (const auto& c : cases)
        EXPECT_EQ(three.displayTextAt(c.x), c.text) << c.x;

    // One wrong element drops the whole list, since leaving it out would shift the texts after it.
    EXPECT_TRUE(d.getParameter(2)->displayTexts.empty()); // a number among strings
    EXPECT_EQ(d.getParameter(2)->displayTextAt(0.5f), "");
    // "cd" of the wrong type counts as absent; the off/on texts need not be strings.
    EXPECT_EQ(d.getParameter(3)->displayTextAt(0.0f), "0");
    // Numbers are shown in their JSON spelling.
    EXPECT_EQ(d.getParameter(3)->displayTextAt(1.0f), "1.5");
    // "sd0" and "sd1" only count as a pair.
    EXPECT_TRUE(d.getParameter(4)->displayTexts.empty());
}

TEST(EngineParameters, LinkedParameters) {
    Definition d;
    ScopedAlertCapture capture;
    d.init(R"([
        {"id": "both", "M": ["a", "nope", "b", 5]},
        {"id": "a"},
        {"id": "b", "M": ["a"], "canModifyOtherParams": false}
    ])");
    // The unknown id is reported once; the number 5 is left out silently.
    EXPECT_EQ(alertsOf(capture), (Alerts{{"Error looking up parameter", "nope"}}));
    // linkedIds keeps the ids as written, the unknown one included, while linked holds only the
    // indices that were found.
    EXPECT_EQ(d.getParameter(0)->linkedIds, (std::vector<std::string>{"a", "nope", "b"}));
    EXPECT_EQ(d.getParameter(0)->linked, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(d.hasLinkedParameters(0));
    EXPECT_TRUE(d.canModifyOtherParams(0)); // default with linked ids
    EXPECT_FALSE(d.hasLinkedParameters(1));
    EXPECT_FALSE(d.canModifyOtherParams(1));
    EXPECT_TRUE(d.hasLinkedParameters(2));
    // The explicit false wins over the default that comes with linked ids.
    EXPECT_FALSE(d.canModifyOtherParams(2));
}

TEST(EngineParameters, LinkCyclesAreBrokenWithAnAlert) {
    Definition d;
    ScopedAlertCapture capture;
    d.init(R"([
        {"id": "a", "M": ["b"]},
        {"id": "b", "M": ["c", "d"]},
        {"id": "c", "M": ["a"]},
        {"id": "d"},
        {"id": "self", "M": ["self", "d"]},
        {"id": "e", "M": ["d", "b"]}
    ])");
    // The link that closes a cycle is the one removed, and the message starts at its parameter.
    // Following a -> b -> c, the link from c back to a closes the first cycle; "self" loses only
    // the link to itself.
    EXPECT_EQ(alertsOf(capture),
              (Alerts{{"Error loading parameters.json", "Linked parameters form a cycle: c -> a -> b -> c"},
                      {"Error loading parameters.json", "Linked parameters form a cycle: self -> self"}}));
    EXPECT_EQ(d.getParameter(0)->linked, (std::vector<int32_t>{1}));
    // Only the closing link goes: b keeps both of its links, the one to c included.
    EXPECT_EQ(d.getParameter(1)->linked, (std::vector<int32_t>{2, 3}));
    EXPECT_TRUE(d.getParameter(2)->linked.empty());
    EXPECT_EQ(d.getParameter(4)->linked, (std::vector<int32_t>{3}));
    EXPECT_EQ(d.getParameter(5)->linked, (std::vector<int32_t>{3, 1})); // shared targets are no cycle

    // Every chain of first links now ends.
    for (int32_t start = 0; start < d.getNumParameters(); ++start) {
        int32_t index = start;
        int steps = 0;
        // Without a cycle a walk over n parameters takes fewer than n steps. The bound lets a walk
        // caught in a cycle end at n + 1 steps, so the check below fails instead of the test
        // running forever.
        while (d.hasLinkedParameters(index) && steps <= d.getNumParameters()) {
            index = d.getParameter(index)->linked.front();
            ++steps;
        }
        EXPECT_LE(steps, d.getNumParameters()) << start;
    }
}

TEST(EngineParameters, RelationFields) {
    Definition d;
    ScopedAlertCapture capture;
    d.init(R"({"p": [{"id": "s"}, {"id": "t"}], "pr": [
        {"src": "s", "dst": "t", "full": false},
        {"src": "s", "dst": "t"},
        {"src": "s", "dst": "t", "mode": 259, "full": true, "delay": 3, "endEdit": true},
        {"src": "s", "dst": "t", "mode": "1", "full": true, "delay": -4},
        {"src": "s", "dst": "unknown"},
        {"src": "ghost", "dst": "t"},
        {"src": "s"},
        {"dst": 1, "src": "s"},
        "not an object"
    ]})");
    EXPECT_EQ(alertsOf(capture), (Alerts{{"Error looking up parameter", "unknown"},
                                         {"Error looking up parameter", "ghost"}}));
    const auto& relations = d.getParameter(0)->relations;
    // Of the nine elements four survive. The two with unknown ids raise alerts; a missing
    // destination, one that is not a string and an element that is not an object are skipped
    // silently.
    ASSERT_EQ(relations.size(), 4u);
    // A numeric "mode" is taken as it is and wins over "full", as 259 shows. Otherwise "full"
    // decides: true gives 1, false gives 2, and without it the mode is 0. The text "1" is no
    // number, so the fourth relation gets its 1 from "full".
    const struct {
        int32_t mode;
        int32_t delay;
        bool onEndEdit;
    } expected[] = {{2, 0, false}, {0, 0, false}, {259, 3, true}, {1, 0, false}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(relations[i].destination, 1) << i;
        EXPECT_EQ(relations[i].mode, expected[i].mode) << i;
        EXPECT_EQ(relations[i].delay, expected[i].delay) << i; // a negative delay becomes 0
        EXPECT_EQ(relations[i].onEndEdit, expected[i].onEndEdit) << i;
    }
    EXPECT_TRUE(d.getParameter(1)->relations.empty());
}

TEST(EngineParameters, RelationCyclesThatSetAgainAreBroken) {
    Definition d;
    ScopedAlertCapture capture;
    d.init(R"({"p": [{"id": "a"}, {"id": "b"}, {"id": "c"}, {"id": "d"}], "pr": [
        {"src": "a", "dst": "b", "full": true},
        {"src": "b", "dst": "c", "mode": 2},
        {"src": "c", "dst": "a", "mode": 256},
        {"src": "c", "dst": "a", "mode": 4},
        {"src": "c", "dst": "a", "mode": 1, "endEdit": true},
        {"src": "d", "dst": "d", "mode": 1},
        {"src": "d", "dst": "d", "mode": 3},
        {"src": "b", "dst": "a"}
    ]})");
    // The relations a -> b with mode 1, b -> c with mode 2 and c -> a with mode 256 form the first
    // cycle, and the closing one is removed.
    EXPECT_EQ(alertsOf(capture), (Alerts{{"Error loading parameters.json", "Relations form a cycle: c -> a -> b -> c"},
                                         {"Error loading parameters.json", "Relations form a cycle: d -> d"}}));
    // Three relations lead from c to a and only one is removed, so the mode and the end-of-edit
    // flag decide, not the pair of parameters.
    ASSERT_EQ(d.getParameter(2)->relations.size(), 2u); // a redraw and an end-of-edit action stay
    EXPECT_EQ(d.getParameter(2)->relations[0].mode, 4);
    EXPECT_TRUE(d.getParameter(2)->relations[1].onEndEdit);
    ASSERT_EQ(d.getParameter(3)->relations.size(), 1u);
    // The same holds for d: its relation to itself with mode 1 is removed and the one with mode 3
    // stays.
    EXPECT_EQ(d.getParameter(3)->relations[0].mode, 3);
    EXPECT_EQ(d.getParameter(1)->relations.size(), 2u); // mode 0 does nothing and stays
}

TEST(EngineParameters, AutomatableFlagsAndTheirCache) {
    Definition d;
    d.init(R"([{"cba": false}, {}, {"cba": true}])");
    EXPECT_FALSE(d.canBeAutomated(0));
    EXPECT_TRUE(d.canBeAutomated(1));
    // Asking canBeAutomated() does not fill the cache; only fillAutomatableCache() does.
    EXPECT_FALSE(d.isAutomatableCacheFilled());

    d.setCanBeAutomated(1, false); // reported at once while the cache is empty
    EXPECT_FALSE(d.canBeAutomated(1));

    d.fillAutomatableCache();
    EXPECT_TRUE(d.isAutomatableCacheFilled());
    d.setCanBeAutomated(0, true); // the filled cache still answers the old value
    EXPECT_FALSE(d.canBeAutomated(0));
    d.fillAutomatableCache();
    EXPECT_TRUE(d.canBeAutomated(0));

    d.setCanBeAutomated(2, false);
    d.clearTargetCaches();
    EXPECT_FALSE(d.isAutomatableCacheFilled());
    // The cache filled above still held true for this entry, so the false shows that clearing
    // leads back to the current flags.
    EXPECT_FALSE(d.canBeAutomated(2));
    EXPECT_FALSE(d.canBeAutomated(3));
    EXPECT_FALSE(d.hasFeature(0, 0));
}

TEST(EngineParameters, RunStateIsSizedToTheListAndClearedByInit) {
    Definition d;
    d.init(R"([{}, {}, {}])");
    // Each bit set and the slots have one place per parameter, sized by init().
    EXPECT_EQ(d.changedBits().size(), 3u);
    EXPECT_EQ(d.triggeredBits().size(), 3u);
    EXPECT_EQ(d.reportBits().size(), 3u);
    EXPECT_EQ(d.slots().size(), 3u);
    // Something is set in each kind of state first, so that the reset has something to clear.
    d.changedBits().set(2);
    d.slots().store(1, {4, 2});
    d.pendingFlag() = true;
    d.resetRunState();
    EXPECT_FALSE(d.changedBits().any());
    EXPECT_EQ(d.slots().load(1).mode, 0);
    EXPECT_FALSE(d.pendingFlag());

    // Loading a shorter list has to shrink the state as well, or an old index 2 would still be
    // accepted.
    d.init(R"([{}])");
    EXPECT_EQ(d.changedBits().size(), 1u);
    EXPECT_EQ(d.slots().size(), 1u);
}

TEST(EngineParameterBits, SetTestAndClearAcrossWords) {
    Dvk::EngineParameterBits bits;
    EXPECT_FALSE(bits.test(0));
    bits.set(0); // nothing allocated: ignored
    EXPECT_FALSE(bits.any());

    // 130 bits reach into a third 64-bit word; 63 and 64 lie on either side of the first word
    // boundary, and 129 is the last valid index.
    bits.allocate(130);
    for (size_t index : {size_t{0}, size_t{63}, size_t{64}, size_t{129}})
        bits.set(index);
    // Index 130 would still fit into the last word, so the limit has to be the allocated size and
    // not the storage behind it.
    bits.set(130);
    bits.set(std::numeric_limits<size_t>::max());
    EXPECT_TRUE(bits.test(63));
    EXPECT_TRUE(bits.test(64));
    EXPECT_FALSE(bits.test(65));
    EXPECT_FALSE(bits.test(130));
    // The call answers the bit's old value, so a signal is taken by one caller only and the second
    // call sees false.
    EXPECT_TRUE(bits.testAndClear(129));
    EXPECT_FALSE(bits.testAndClear(129));
    bits.clear(0);
    EXPECT_FALSE(bits.test(0));
    // Bits 63 and 64 are still set after 0 and 129 were cleared.
    EXPECT_TRUE(bits.any());
    bits.clearAll();
    EXPECT_FALSE(bits.any());
}

TEST(EngineParameterBits, RelationSlotsKeepModeAndDelayTogether) {
    Dvk::EngineRelationSlots slots;
    slots.allocate(2);
    // A negative mode beside a large delay shows that neither half spills into the other.
    slots.store(1, {-7, 123456});
    slots.store(5, {1, 1}); // outside: ignored
    EXPECT_EQ(slots.load(1).mode, -7);
    EXPECT_EQ(slots.load(1).delay, 123456);
    // Slots never written, like those outside the range, read as mode 0 and delay 0.
    EXPECT_EQ(slots.load(0).mode, 0);
    EXPECT_EQ(slots.load(5).delay, 0);
    slots.clearAll();
    EXPECT_EQ(slots.load(1).delay, 0);
}

TEST(EngineParameters, PublishesIdsAsScriptGlobals) {
    TempFolder folder;
    folder.write("parameters.json", R"({"p": [{"id": "cutoff"}, {"n": "no id"}, {"id": "res"}, {"id": "cutoff"}]})");
    Dvk::PhysicalFileSystem pack(folder.path());
    FakeOwner owner;
    owner.fileSystem = &pack;
    Definition d(&owner);
    RecordingGlobals globals;
    ScopedAlertCapture capture;
    // init() is not called here: this call reads parameters.json from the owner's pack and parses
    // it first.
    d.publishToScript(globals);
    EXPECT_EQ(capture.count(), 0u);
    // Each entry is published with its index as the value. An entry without an id keeps its turn
    // under an empty name, and the repeated "cutoff" is defined twice, so the later index 3 is
    // what remains.
    EXPECT_EQ(globals.defined,
              (std::vector<std::pair<std::string, int32_t>>{{"cutoff", 0}, {"", 1}, {"res", 2}, {"cutoff", 3}}));
    EXPECT_EQ(d.getParameterIndex("cutoff"), 3); // the global and the lookup agree
}

TEST(EngineParameters, PublishingWithoutAFileOrPack) {
    TempFolder folder;
    Dvk::PhysicalFileSystem pack(folder.path());
    FakeOwner owner;
    owner.fileSystem = &pack;
    // Shared by all the cases below, so that one check at the end covers them.
    RecordingGlobals globals;
    {
        ScopedAlertCapture capture;
        Definition d(&owner);
        d.publishToScript(globals);
        // A pack without the file is worth an alert, which comes from the publishing call, as
        // init() stays silent on an empty text.
        EXPECT_EQ(alertsOf(capture), (Alerts{{"Dravik Engine", "Parameters definition not found"}}));
        EXPECT_EQ(d.getNumParameters(), 0);
    }
    {
        folder.write("parameters.json", "{broken");
        ScopedAlertCapture capture;
        Definition d(&owner);
        d.publishToScript(globals);
        // The file exists now, so only the parse failure is reported, not a missing definition as
        // well.
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.alerts()[0].title, "Error loading parameters.json");
    }
    {
        // An owner without a pack and a definition without an owner both return silently: with
        // nowhere to look, no file counts as missing.
        FakeOwner noPack;
        ScopedAlertCapture capture;
        Definition d(&noPack);
        d.publishToScript(globals);
        Definition orphan;
        orphan.publishToScript(globals);
        EXPECT_EQ(capture.count(), 0u);
    }
    EXPECT_TRUE(globals.defined.empty());
}

} // namespace ZORV_TEST_FILE
