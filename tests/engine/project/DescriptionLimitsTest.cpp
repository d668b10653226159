// Sizes a plug-in description asks for, limited to what the engine supports: the table of
// limits, and the description loader that applies them with one alert.
#include <gtest/gtest.h>

#include <string>

#include "engine/project/DescriptionLimits.h"
#include "engine/project/DravikPluginDescription.h"
#include "framework/core/Alerts.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/LogLines.h"
#include "tests/support/TempFolder.h"
#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace json = zorv::test::json;

namespace {

// Each row is limited in a document of its own, and the value, its JSON kind and the reported text
// are checked together.
TEST(DescriptionLimits, ValuesOutsideTheirRangeTakeTheNearestBound) {
    struct Case {
        const char* member;  // "key": value
        const char* key;
        int64_t expected;    // the value afterwards
        bool changed;
    };
    // The rows lie below, above or inside a range. For numOutputs, with 2..32, the values -5, 0
    // and 1 rise to 2 and 1000000 falls to 32. 1e300 does not fit any integer type, so it has to
    // be compared before it is converted.
    const Case cases[] = {
        {R"("numOutputs": 1000000)", "numOutputs", 32, true},
        {R"("numOutputs": -5)", "numOutputs", 2, true},
        {R"("numOutputs": 0)", "numOutputs", 2, true},
        {R"("numOutputs": 1)", "numOutputs", 2, true},  // the instrument renders a stereo pair
        {R"("numOutputs": 2)", "numOutputs", 2, false},
        {R"("numInputs": -1)", "numInputs", 0, true},
        {R"("numInputs": 0)", "numInputs", 0, false},
        {R"("numInputs": 2147483647)", "numInputs", 32, true},
        {R"("numPrograms": 1e9)", "numPrograms", 128, true},
        {R"("numPrograms": 0)", "numPrograms", 1, true},
        {R"("controlRate": 0)", "controlRate", 1, true},
        {R"("controlRate": 64)", "controlRate", 64, false},
        {R"("modulatorsRate": 1000000000)", "modulatorsRate", 4096, true},
        {R"("maxPolyphony": 100000000)", "maxPolyphony", 1024, true},
        {R"("maxLinuxPolyphony": -4)", "maxLinuxPolyphony", 1, true},
        {R"("voiceManagerPolyphonyScaling": -3)", "voiceManagerPolyphonyScaling", 1, true},
        {R"("numDecimators": 9)", "numDecimators", 4, true},
        {R"("modulationLinksPoolSize": 9223372036854775807)", "modulationLinksPoolSize", 65536, true},
        {R"("backgroundSampleLoaderQueueSize": -1)", "backgroundSampleLoaderQueueSize", 1, true},
        {R"("editorWidth": 1e300)", "editorWidth", 16384, true},
        {R"("numOutputs": 2.9)", "numOutputs", 2, false},  // read as its integer part, as the getter does
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // The extra member shows that limiting leaves the rest of the document as it was.
        picojson::value description = json::parse(std::string("{") + c.member + R"(, "name": "kept"})");
        const auto changes = Dvk::limitDescriptionSizes(description);
        // There is one text per changed member, and none when the value already lies in its range.
        EXPECT_EQ(changes.size(), c.changed ? 1u : 0u);
        if (c.changed) {
            // A limited value is written back as an integer even when the document gave a
            // floating-point number such as 1e9.
            EXPECT_EQ(Halvern::jsonKind(*Halvern::jsonMember(description, c.key)), Halvern::JsonKind::Integer);
            EXPECT_EQ(Halvern::jsonMember(description, c.key)->get<int64_t>(), c.expected);
            // rfind() with position 0 can match only at the start, so this asks whether the text
            // begins with the key.
            EXPECT_EQ(changes[0].rfind(c.key, 0), 0u) << changes[0];
        }
        EXPECT_EQ(Halvern::jsonMember(description, "name")->get<std::string>(), "kept");
    }
    // Members of other kinds are the getters' business; a non-object is left alone.
    picojson::value strings = json::parse(R"({"numOutputs": "many", "numInputs": null})");
    EXPECT_TRUE(Dvk::limitDescriptionSizes(strings).empty());
    picojson::value list = json::parse("[1, 2]");
    EXPECT_TRUE(Dvk::limitDescriptionSizes(list).empty());
    // The text of a change.
    picojson::value one = json::parse(R"({"numOutputs": 1000000})");
    EXPECT_EQ(Dvk::limitDescriptionSizes(one).at(0), "numOutputs 1000000 is outside 2..32; 32 is used");
}

TEST(DescriptionLimits, TheLoaderLimitsWithOneAlertAndLogsAParseError) {
    zorv::test::TempFolder pack("zorv-description-limits");
    pack.write("pluginDescription.json",
               R"({"name": "Zorv", "numOutputs": 1000000, "numInputs": -5, "controlRate": 0, "maxPolyphony": 64})");
    {
        // Opened before the description, because the file is read and limited in the constructor.
        Halvern::ScopedAlertCapture alerts;
        Dvk::DravikPluginDescription description(pack.path() + "/");
        EXPECT_EQ(description.getNumOutputs(), 32);
        EXPECT_EQ(description.getNumInputs(), 0);
        EXPECT_EQ(description.getControlRate(), 1);
        // 64 lies inside 1..1024, so it is kept and does not appear in the alert below.
        EXPECT_EQ(description.getInteger("maxPolyphony", 0), 64);
        // Three members are changed, yet they share one alert; a failed check stops here, since
        // the lines below index the first alert.
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.alerts()[0].title, "Dravik Engine");
        // The lines follow a fixed order of members, neither that of the document, where
        // numOutputs comes first, nor the alphabetical one, where controlRate would.
        EXPECT_EQ(alerts.alerts()[0].message,
                  "pluginDescription.json asks for sizes the engine does not support:\n"
                  "numInputs -5 is outside 0..32; 0 is used\n"
                  "numOutputs 1000000 is outside 2..32; 32 is used\n"
                  "controlRate 0 is outside 1..4096; 1 is used");
    }
    // An override file is limited too.
    pack.write("pluginDescription.json.mac", R"({"numOutputs": -5})");
    {
        Halvern::ScopedAlertCapture alerts;
        Dvk::DravikPluginDescription description(pack.path() + "/");
        EXPECT_EQ(description.getNumOutputs(), 2);
    }
    // A description that does not parse leaves the description empty and a log line.
    zorv::test::TempFolder deep("zorv-description-deep");
    // The 200 nested arrays are well-formed JSON; they are refused only because they go deeper
    // than the parser's 128 levels.
    deep.write("pluginDescription.json", std::string(200, '[') + std::string(200, ']'));
    {
        Halvern::ScopedAlertCapture alerts;
        Halvern::ScopedLogCapture log;
        Dvk::DravikPluginDescription description(deep.path() + "/");
        EXPECT_EQ(description.getName(), "");
        EXPECT_TRUE(log.hasLineWith({"pluginDescription.json", "nesting deeper than 128 levels"})) << log.text();
        // A parse failure is reported in the log alone, unlike the limits, which raise an alert.
        EXPECT_EQ(alerts.count(), 0u);
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
