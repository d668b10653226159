/*
 * Checks how a JSON list of parameter entries is loaded and queried, both through a description
 * object and by reading one entry directly. Several cases load the same five-entry text with
 * setState and then ask by index, so what they expect depends on the order and the deliberate
 * defects of those entries. Bad indices and members of the wrong type are expected to give
 * defaults, not failures. The later cases pin which "fl" bits let other keys be read, and how
 * numbers too large for their field are narrowed.
 */
#include <gtest/gtest.h>

#include "framework/core/JsonHelpers.h"
#include "framework/core/LogLines.h"
#include "framework/core/ParametersDescription.h"

#include <string>
#include <vector>
#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace json = zorv::test::json;

using namespace Halvern;

namespace {

// Each entry has its own shape: 0 has no "cba", 1 sets it false, 2 has no name, 3 has the wrong
// type in every member and 4 is no object. The tests address them by position, so inserting or
// reordering entries shifts their expectations.
const char* kEntries = R"([
    {"n": "Cutoff", "fl": 6},
    {"n": "Mode", "cba": false, "fl": 1},
    {"cba": true, "fl": 16},
    {"n": 5, "cba": "no", "fl": 2.5},
    7
])";

} // namespace

TEST(JsonParametersDescription, BareArrayAndObjectFormGiveTheSameList) {
    JsonParametersDescription bare;
    ASSERT_TRUE(bare.setState(std::string(kEntries)));
    JsonParametersDescription wrapped;
    ASSERT_TRUE(wrapped.setState(std::string(R"({"p": )") + kEntries + R"(, "c": {"x": 1}, "pg": ["A"]})"));

    for (const JsonParametersDescription* d : {&bare, &wrapped}) {
        ASSERT_EQ(d->getNumParameters(), 5);
        EXPECT_EQ(d->getParameterName(0), "Cutoff");
        EXPECT_EQ(d->getParameterName(1), "Mode");
        EXPECT_EQ(d->getParameterName(2), "");
        EXPECT_EQ(d->getParameterName(3), ""); // not a string
        EXPECT_EQ(d->getParameterName(4), ""); // not an object
    }
    // The extra value is what "c" held. A bare array has no place for it, so there it stays null.
    EXPECT_TRUE(bare.getExtra().is<picojson::null>());
    EXPECT_EQ(wrapped.getExtra().serialize(), R"({"x":1})");
}

// The engine's list keeps every entry, in either form, beyond what the host-facing list gives
// its host (kMaxHostParameters), and says nothing about it.
TEST(JsonParametersDescription, ListsBeyondTheHostBudgetKeepEveryEntry) {
    // Pins the limit the counts below are chosen around: exactly 4096, one more, and far more. If
    // the constant changes, this fails and the counts need choosing again.
    EXPECT_EQ(kMaxHostParameters, 4096);
    // entries(2) gives [{"n": "P0"},{"n": "P1"}]. Each name carries its index, so reading the last
    // one shows that the end of the list was kept.
    auto entries = [](size_t count) {
        std::string text = "[";
        for (size_t i = 0; i < count; ++i)
            text += (i == 0 ? "" : ",") + std::string("{\"n\": \"P") + std::to_string(i) + "\"}";
        return text + "]";
    };
    const struct {
        std::string text;
        int32_t count;
    } cases[] = {{entries(4096), 4096}, {entries(4097), 4097}, {"{\"p\": " + entries(20000) + "}", 20000}};
    for (const auto& c : cases) {
        // Made anew for each case, so a line logged by one list is not held against the next.
        ScopedLogCapture log;
        JsonParametersDescription list;
        ASSERT_TRUE(list.setState(json::parse(c.text)));
        EXPECT_EQ(list.getNumParameters(), c.count);
        EXPECT_EQ(list.getParameterName(c.count - 1), "P" + std::to_string(c.count - 1));
        EXPECT_TRUE(log.lines().empty()) << log.text();
    }
}

// The same description is used for every refused document, so the entry "A" loaded first has to
// survive each of them in turn.
TEST(JsonParametersDescription, RefusedDocumentsChangeNothing) {
    JsonParametersDescription d;
    ASSERT_TRUE(d.setState(std::string(R"([{"n": "A"}])")));
    const struct {
        const char* text;
    } cases[] = {{R"({"pg": ["only groups"]})"}, {"12"}, {R"("text")"}, {"null"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(d.setState(json::parse(c.text))) << c.text;
        EXPECT_EQ(d.getNumParameters(), 1) << c.text;
        EXPECT_EQ(d.getParameterName(0), "A") << c.text;
    }
    // A "p" that is no array is taken, and then holds no parameters.
    EXPECT_TRUE(d.setState(json::parse(R"({"p": {"n": "x"}})")));
    EXPECT_EQ(d.getNumParameters(), 0);
    EXPECT_EQ(d.getParameterName(0), "");
}

// An entry in the list counts as automatable unless its "cba" is the boolean false; an index
// outside the list answers false.
TEST(JsonParametersDescription, AutomationAndFeaturesPerEntryAndOutsideTheList) {
    JsonParametersDescription d;
    ASSERT_TRUE(d.setState(std::string(kEntries)));
    // Feature f is bit f + 1 of "fl", because bit 0 is the switch. So 6 = 2 + 4 gives features 0
    // and 1, and 16, which is bit 4, gives feature 3.
    const struct {
        int32_t index;
        bool automatable;
        std::vector<bool> features; // features 0..4
    } cases[] = {
        {0, true, {true, true, false, false, false}},   // fl 6: bits 1 and 2
        {1, false, {false, false, false, false, false}}, // fl 1: the switch bit is no feature
        {2, true, {false, false, false, true, false}},  // fl 16: bit 4
        {3, true, {false, false, false, false, false}}, // "cba" not boolean, "fl" not integer
        {4, true, {false, false, false, false, false}}, // not an object
        {-1, false, {false, false, false, false, false}},
        {5, false, {false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(d.canBeAutomated(c.index), c.automatable) << c.index;
        for (int32_t f = 0; f < 5; ++f)
            EXPECT_EQ(d.hasFeature(c.index, f), c.features[static_cast<size_t>(f)]) << c.index << " feature " << f;
        EXPECT_FALSE(d.hasFeature(c.index, -1));
        // By the same offset feature 63 would be bit 64, past the end of a 64-bit integer; like -1
        // it has to answer false.
        EXPECT_FALSE(d.hasFeature(c.index, 63));
    }
    EXPECT_EQ(d.getParameterName(-1), "");
    EXPECT_EQ(d.getParameterName(5), "");
}

TEST(JsonParametersDescription, SetCanBeAutomatedWritesTheEntry) {
    JsonParametersDescription d;
    ASSERT_TRUE(d.setState(std::string(kEntries)));
    d.setCanBeAutomated(0, false); // member added
    d.setCanBeAutomated(1, true);  // member replaced
    d.setCanBeAutomated(4, false); // not an object: ignored
    d.setCanBeAutomated(-1, false);
    d.setCanBeAutomated(5, false);
    EXPECT_FALSE(d.canBeAutomated(0));
    EXPECT_TRUE(d.canBeAutomated(1));
    // A bare number has nowhere to hold the member, so entry 4 keeps the default of true. The
    // count checked next shows that writing to -1 and 5 added no entries.
    EXPECT_TRUE(d.canBeAutomated(4));
    EXPECT_EQ(d.getNumParameters(), 5);
    // Looks at the stored JSON, so the change is seen in the entry itself and not just in what
    // canBeAutomated answers.
    EXPECT_EQ(jsonMember(*d.getEntry(0), "cba")->serialize(), "false");
}

TEST(JsonParametersDescription, WritesNoState) {
    JsonParametersDescription d;
    ASSERT_TRUE(d.setState(std::string(kEntries)));
    // Starts as an empty object, so a key written by getState would show up in the serialized
    // text.
    picojson::value state{picojson::object()};
    d.getState(state);
    EXPECT_EQ(state.serialize(), "{}");
}

TEST(ParameterProperties, FlagsDecideWhichKeysAreRead) {
    // "fl" 6 is 2 + 4, which turns on the integer range and the float steps. "si1", "si2" and "di"
    // are present as well, but their bits 8 and 16 are not set, so the integer steps keep their
    // defaults of 1 and 2.
    const ParameterProperties p = readParameterProperties(json::parse(
        R"({"n": "Cut", "sn": "C", "fl": 6, "mi1": -3, "mi2": 12, "sf1": 0.5, "sf2": 1e-2, "sf3": 2,
            "si1": 9, "si2": 9, "di": 3})"));
    EXPECT_EQ(p.name, "Cut");
    EXPECT_EQ(p.shortName, "C");
    EXPECT_TRUE(p.hasFeature(ParameterProperties::IntegerRange));
    EXPECT_TRUE(p.hasFeature(ParameterProperties::FloatSteps));
    EXPECT_FALSE(p.hasFeature(ParameterProperties::IntegerSteps));
    EXPECT_FALSE(p.hasFeature(ParameterProperties::DisplayIndex));
    EXPECT_FALSE(p.hasFeature(ParameterProperties::Switch));
    EXPECT_EQ(p.minInteger, -3);
    EXPECT_EQ(p.maxInteger, 12);
    // The float keys run step, small step, large step, unlike the integer pair, where "si2" is
    // already the large step.
    EXPECT_FLOAT_EQ(p.stepFloat, 0.5f);
    EXPECT_FLOAT_EQ(p.smallStepFloat, 0.01f);
    EXPECT_FLOAT_EQ(p.largeStepFloat, 2.0f);
    EXPECT_EQ(p.stepInteger, 1); // flag 8 not set
    EXPECT_EQ(p.largeStepInteger, 2);
    EXPECT_FALSE(p.hasDisplayIndex);

    // Without "fl" no bit is set, so "mi1" is ignored and the minimum stays 0. "cba" needs no flag
    // and is still read.
    const ParameterProperties none = readParameterProperties(json::parse(R"({"mi1": 5, "cba": false})"));
    EXPECT_EQ(none.minInteger, 0);
    EXPECT_EQ(none.features, 0u);
    EXPECT_FALSE(none.canBeAutomated);

    // "fl" 9 is 1 + 8. 4294967301 is 2^32 + 5, so its low 32 bits are 5; 16777217 is 2^24 + 1, the
    // first whole number a 32-bit float cannot hold, and it rounds to 16777216.
    const ParameterProperties steps =
        readParameterProperties(json::parse(R"({"fl": 9, "si1": 4294967301, "si2": 16777217})"));
    EXPECT_TRUE(steps.hasFeature(ParameterProperties::Switch));
    EXPECT_TRUE(steps.hasFeature(ParameterProperties::IntegerSteps));
    EXPECT_EQ(steps.stepInteger, 5);               // low 32 bits
    EXPECT_EQ(steps.largeStepInteger, 16777216);   // through a 32-bit float
}

// The index wraps at 65536: 70000 - 65536 = 4464, while 40000 is above 32767 and becomes 40000 -
// 65536 = -25536.
TEST(ParameterProperties, DisplayIndexKeepsItsLowSixteenBitsSigned) {
    const struct {
        const char* entry;
        bool present;
        int16_t index;
    } cases[] = {
        {R"({"fl": 16, "di": 70000})", true, 4464},
        {R"({"fl": 16, "di": 40000})", true, -25536},
        {R"({"fl": 16, "di": -1})", true, -1},
        {R"({"fl": 16})", false, 0},
        {R"({"fl": 16, "di": 3.5})", false, 0}, // not an integer
        {R"({"di": 7})", false, 0},             // flag missing
        {R"({"fl": 16.0, "di": 7})", false, 0}, // "fl" not an integer
    };
    for (const auto& c : cases) {
        const ParameterProperties p = readParameterProperties(json::parse(c.entry));
        // A missing index reads as 0, which could also be a real one, so the presence flag is
        // checked separately.
        EXPECT_EQ(p.hasDisplayIndex, c.present) << c.entry;
        EXPECT_EQ(p.displayIndex, c.index) << c.entry;
    }
}

TEST(ParameterProperties, DescriptionAnswersPerIndex) {
    JsonParametersDescription d;
    ASSERT_TRUE(d.setState(std::string(kEntries)));
    // Entry 2 has "fl" 16 but no "di": the feature follows the flag alone, even though there is no
    // index to show.
    EXPECT_TRUE(d.getParameterProperties(2).hasFeature(ParameterProperties::DisplayIndex));
    EXPECT_EQ(d.getParameterProperties(1).name, "Mode");
    EXPECT_EQ(d.getParameterProperties(-1).name, "");
    EXPECT_EQ(d.getParameterProperties(99).features, 0u);
}

} // namespace ZORV_TEST_FILE
