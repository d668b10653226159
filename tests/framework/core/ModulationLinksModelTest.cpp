/*
 * Checks a list of modulation links and the JSON form of a single link. Most tests fill a list
 * through addLink and setters that take an index, then read it back through the getters, through
 * saved text or through a second list. The tests on single links instead pass literal JSON to
 * fromJson and look at the model's fields. Where JSON is refused, they also check that the values
 * set earlier survive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/JsonHelpers.h"
#include "framework/core/ModulationLinksModel.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

namespace {

// The fatal ASSERT macros need a function returning void, so a failed parse is only recorded here,
// and the caller carries on with whatever the value then holds.
picojson::value parse(const std::string& text) {
    picojson::value value;
    std::string error;
    EXPECT_TRUE(parseJson(text, value, error)) << error << " in " << text;
    return value;
}

// A links model with two links whose every saved field differs from its default.
ModulationLinksModel makeTwoLinks() {
    ModulationLinksModel links;
    // The setters take a signed index, so the index returned by addLink is cast once here and
    // reused.
    const auto a = static_cast<int64_t>(links.addLink());
    links.setLinkEnabled(a, false);
    links.setLinkX(a, false);
    // The fractions in this helper are exact in binary, so rounding in the decimal text cannot
    // blur a comparison after reloading.
    links.setLinkAmount(a, 0.25f);
    links.setLinkMin(a, 0.125f);
    links.setLinkMax(a, 0.75f);
    links.setLinkMappingMode(a, ModulationLinkModel::ReverseScaled);
    links.setLinkOneShot(a, true);
    links.setLinkShape(a, ModulationLinkModel::Quantize5075);
    links.setLinkShapeAmount(a, 0.5f);
    links.setLinkUid(a, "20240101120000");
    links.setLinkParameter(a, 127);
    links.setLinkSourceOutput(a, 3);
    // The second link gets its own uid and parameter, so a reload that swapped the links or
    // repeated the first one would show.
    const auto b = static_cast<int64_t>(links.addLink());
    links.setLinkUid(b, "other");
    links.setLinkParameter(b, 7);
    return links;
}

} // namespace

TEST(ModulationLinksModel, NewLinkHasDefaultsAndAFreshSerial) {
    ModulationLinksModel links;
    EXPECT_EQ(links.addLink(), 0u);
    EXPECT_EQ(links.addLink(), 1u);
    EXPECT_TRUE(links.isLinkEnabled(0));
    EXPECT_TRUE(links.getLinkX(0));
    EXPECT_EQ(links.getLinkAmount(0), 1.0f);
    EXPECT_EQ(links.getLinkMin(0), 0.0f);
    EXPECT_EQ(links.getLinkMax(0), 1.0f);
    EXPECT_EQ(links.getLinkMappingMode(0), 0u);
    EXPECT_FALSE(links.isLinkOneShot(0));
    EXPECT_EQ(links.getLinkShape(0), 0);
    EXPECT_EQ(links.getLinkShapeAmount(0), 1.0f);
    EXPECT_EQ(links.getLinkTarget(0), 0u);
    EXPECT_TRUE(links.getLinkModel(0)->sourceUid.empty());
    // Only a positive, rising serial is required, so the test does not depend on the number at
    // which counting starts.
    EXPECT_GT(links.getLinkSerial(0), 0);
    EXPECT_GT(links.getLinkSerial(1), links.getLinkSerial(0));
    EXPECT_EQ(links.getCount(), 2);
}

TEST(ModulationLinksModel, RoundTripsThroughJsonText) {
    ModulationLinksModel links = makeTwoLinks();
    const std::string text = links.getStateText(false);

    ModulationLinksModel restored;
    ASSERT_TRUE(restored.setState(text));
    // This stops the test on a wrong size, before the getters below could report fallback values
    // for missing links.
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_FALSE(restored.isLinkEnabled(0));
    EXPECT_FALSE(restored.getLinkX(0));
    EXPECT_FLOAT_EQ(restored.getLinkAmount(0), 0.25f);
    EXPECT_FLOAT_EQ(restored.getLinkMin(0), 0.125f);
    EXPECT_FLOAT_EQ(restored.getLinkMax(0), 0.75f);
    // The enumerators set in makeTwoLinks read back as plain numbers: ReverseScaled is 3 here, and
    // Quantize5075 is 13 below.
    EXPECT_EQ(restored.getLinkMappingMode(0), 3u);
    EXPECT_TRUE(restored.isLinkOneShot(0));
    EXPECT_EQ(restored.getLinkShape(0), 13);
    EXPECT_FLOAT_EQ(restored.getLinkShapeAmount(0), 0.5f);
    EXPECT_EQ(restored.getLinkUid(0), "20240101120000");
    EXPECT_EQ(restored.getLinkParameter(0), 127);
    EXPECT_EQ(restored.getLinkSourceOutput(0), 3);
    EXPECT_EQ(restored.getLinkUid(1), "other");
    EXPECT_EQ(restored.getLinkParameter(1), 7);
    // Saving the restored list gives the same text (also through the compressed form).
    EXPECT_EQ(restored.getStateText(false), text);
    // setState is not told which form it receives, so it has to recognise compressed text by
    // itself. The result is compared as plain text, against the same string as before.
    ModulationLinksModel fromCompressed;
    ASSERT_TRUE(fromCompressed.setState(links.getStateText(true)));
    EXPECT_EQ(fromCompressed.getStateText(false), text);
}

TEST(ModulationLinksModel, WritesEachMemberAsItsKind) {
    ModulationLinksModel links = makeTwoLinks();
    picojson::value state;
    links.getState(state);
    ASSERT_TRUE(state.is<picojson::array>());
    const picojson::value& link = state.get<picojson::array>()[0];
    const std::vector<std::pair<std::string, JsonKind>> expected{
        {"t", JsonKind::Integer},  {"ls", JsonKind::Integer}, {"x", JsonKind::Boolean},
        {"e", JsonKind::Boolean},  {"o", JsonKind::Boolean},  {"lsa", JsonKind::Number},
        {"M", JsonKind::Number},   {"m", JsonKind::Number},   {"k", JsonKind::Number},
        {"p", JsonKind::Integer},  {"s", JsonKind::Integer},  {"uid", JsonKind::String}};
    // The size check completes the loop below: with twelve distinct keys all found and exactly
    // twelve members, no unexpected member can be present. Keys are case sensitive, as "M" and "m"
    // are separate members.
    ASSERT_EQ(link.get<picojson::object>().size(), expected.size());
    for (const auto& [key, kind] : expected) {
        const picojson::value* member = jsonMember(link, key);
        ASSERT_NE(member, nullptr) << key;
        EXPECT_EQ(jsonKind(*member), kind) << key;
    }
}

TEST(ModulationLinksModel, ReadsOldAndPartialLinks) {
    struct Case {
        const char* json;
        uint32_t mode;
        std::string uid;
        float amount;
        bool enabled;
    };
    // The presence of "b" decides the mode, not its truth: false with "t" 4 gives mode 0, not 4.
    // In the same way "uid" wins over "d" when both are there.
    const std::vector<Case> cases{
        {R"({"b":true,"t":4})", 1u, "", 0.0f, true},             // "b" wins over "t"
        {R"({"b":false,"t":4})", 0u, "", 0.0f, true},
        {R"({"t":5,"d":"old","k":0.5})", 5u, "old", 0.5f, true}, // target uid in "d"
        {R"({"uid":"new","d":"old"})", 0u, "new", 0.0f, true},
        {R"({"e":"yes","k":"loud"})", 0u, "", 0.0f, true},        // wrong kinds read as absent
        {R"({"e":false,"p":2.0})", 0u, "", 0.0f, false},          // "p" written as a number
    };
    for (const Case& c : cases) {
        ModulationLinkModel model;
        ASSERT_TRUE(model.fromJson(parse(c.json))) << c.json;
        EXPECT_EQ(model.mappingMode, c.mode) << c.json;
        EXPECT_EQ(model.uid, c.uid) << c.json;
        // A link read without a usable "k" has amount 0, whereas addLink starts at 1. The max,
        // shape amount and x checked below do match a new link's defaults.
        EXPECT_EQ(model.amount, c.amount) << c.json;
        EXPECT_EQ(model.enabled, c.enabled) << c.json;
        EXPECT_EQ(model.shape, 0) << c.json;
        EXPECT_EQ(model.shapeAmount, 1.0f) << c.json;
        EXPECT_EQ(model.max, 1.0f) << c.json;
        EXPECT_TRUE(model.x) << c.json;
    }
}

// Link indices from a damaged preset or a script never get as far as indexing anything.
TEST(ModulationLinksModel, RefusesLinksWhoseIndicesAreOutOfRange) {
    // Unlike a wrong kind for "e" or "k", a wrong kind for an index refuses the link. The huge
    // numbers catch a range check made after narrowing: 4294967296 is 2^32, which cut to 32 bits
    // becomes 0 and would pass as valid.
    const std::vector<const char*> bad{
        R"({"p":128})",   R"({"p":-1})",        R"({"p":1e30})",   R"({"p":"3"})",
        R"({"p":true})",  R"({"s":-1})",        R"({"s":4294967296})", R"({"s":[0]})",
        R"({"p":9223372036854775807})",
    };
    for (const char* json : bad) {
        ModulationLinkModel model;
        // None of the inputs contains 5, so any write made before the refusal would be visible.
        model.parameter = 5;
        EXPECT_FALSE(model.fromJson(parse(json))) << json;
        EXPECT_EQ(model.parameter, 5) << json;  // a refused model is left unchanged
    }
    ModulationLinkModel edge;
    // Both values are the highest accepted: 127 for the parameter and the largest signed 32-bit
    // integer for the source output.
    EXPECT_TRUE(edge.fromJson(parse(R"({"p":127,"s":2147483647})")));
    EXPECT_FALSE(edge.fromJson(parse("[]")));
}

TEST(ModulationLinksModel, RefusedStateKeepsTheLinks) {
    ModulationLinksModel links = makeTwoLinks();
    const std::string before = links.getStateText(false);
    // In the list ending with 200 the first link is good, so replacing links while reading would
    // already have altered the list when the bad one was reached.
    const std::vector<std::string> refused{
        R"({"p":1})",                  // an object, not an array
        R"([{"p":1},{"p":200}])",      // one bad link refuses the whole list
        R"([{"p":1},7])",              // an element that is not an object
        "not json",
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(links.setState(text)) << text;
        EXPECT_EQ(links.getStateText(false), before) << text;
    }
    // An empty array is a valid state, not a refused one, and it empties the list.
    EXPECT_TRUE(links.setState(std::string("[]")));
    EXPECT_EQ(links.size(), 0u);
}

TEST(ModulationLinksModel, RemovesByIndexAndByUid) {
    ModulationLinksModel links;
    for (const char* uid : {"a", "b", "a", "c", "a"}) {
        const auto i = static_cast<int64_t>(links.addLink());
        links.setLinkUid(i, uid);
        // The parameter records each link's original position plus one, which identifies links
        // sharing a uid. After index 1 is removed the parameters run 1, 3, 4, 5, so index 1 then
        // holds 3.
        links.setLinkParameter(i, i + 1);
    }
    EXPECT_TRUE(links.removeLink(1));  // "b": later links move down
    EXPECT_EQ(links.getLinkParameter(1), 3);
    EXPECT_TRUE(links.hasLink("a"));
    EXPECT_FALSE(links.hasLink("b"));
    // Two of the "a" links are now neighbours, at indices 0 and 1, so a removal loop that skipped
    // the element after an erased one would return 2 instead of 3.
    EXPECT_EQ(links.removeLinksByUid("a"), 3u);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.getLinkUid(0), "c");
    EXPECT_EQ(links.removeLinksByUid("a"), 0u);
    links.clear();
    EXPECT_EQ(links.getCount(), 0);
}

TEST(ModulationLinksModel, BadIndicesAndValuesAreRefused) {
    ModulationLinksModel links;
    links.addLink();
    // With one link in the list, 1 is the first index past the end.
    for (int64_t index : {int64_t{-1}, int64_t{1}, INT64_MAX}) {
        EXPECT_FALSE(links.setLinkAmount(index, 0.5f));
        EXPECT_FALSE(links.setLinkUid(index, "x"));
        EXPECT_FALSE(links.setLinkParameter(index, 1));
        // Getters answer a bad index with a fallback value. An amount of 1 is also what a new link
        // has, so only the null from getLinkModel tells a caller that the link does not exist.
        EXPECT_EQ(links.getLinkAmount(index), 1.0f);
        EXPECT_EQ(links.getLinkParameter(index), 0);
        EXPECT_EQ(links.getLinkUid(index), "");
        EXPECT_FALSE(links.removeLink(index));
        EXPECT_EQ(links.getLinkModel(index), nullptr);
    }
    EXPECT_FALSE(links.setLinkParameter(0, 128));
    EXPECT_FALSE(links.setLinkParameter(0, -1));
    EXPECT_FALSE(links.setLinkSourceOutput(0, -1));
    EXPECT_TRUE(links.setLinkParameter(0, 127));
    EXPECT_EQ(links.getLinkParameter(0), 127);
    EXPECT_EQ(links.size(), 1u);
}

TEST(ModulationLinksModel, CopiesShareTheLinkModels) {
    ModulationLinksModel links = makeTwoLinks();
    ModulationLinksModel copy(links);
    ModulationLinksModel assigned;
    assigned = links;
    // The change is made after both copies exist, so seeing 0.5 through them proves that the copy
    // constructor and the assignment share the models rather than duplicate them.
    links.setLinkAmount(1, 0.5f);
    EXPECT_EQ(copy.getLinkAmount(1), 0.5f);
    EXPECT_EQ(assigned.getLinkAmount(1), 0.5f);
    EXPECT_EQ(copy.getLinkModel(0), links.getLinkModel(0));
    // The lists themselves are separate.
    copy.removeLink(0);
    EXPECT_EQ(links.size(), 2u);
}

TEST(ModulationLinksModel, NamesModesAndShapes) {
    EXPECT_EQ(ModulationLinkModel::getMappingModeName(0), "Scaled");
    EXPECT_EQ(ModulationLinkModel::getMappingModeName(2), "Center Scaled");
    EXPECT_EQ(ModulationLinkModel::getMappingModeName(5), "Reverse Unipolar");
    // Modes end at 5 and shapes at 14. Numbers outside the range give an empty name, and shapes
    // are also tried with a negative number.
    EXPECT_EQ(ModulationLinkModel::getMappingModeName(6), "");
    EXPECT_EQ(ModulationLinkModel::getShapeName(0), "Linear");
    EXPECT_EQ(ModulationLinkModel::getShapeName(8), "DoubleSine");
    EXPECT_EQ(ModulationLinkModel::getShapeName(14), "Quantize75100");
    EXPECT_EQ(ModulationLinkModel::getShapeName(15), "");
    EXPECT_EQ(ModulationLinkModel::getShapeName(-1), "");
}

} // namespace ZORV_TEST_FILE
