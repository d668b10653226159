// The settings check: the windows of the keys whose arithmetic needs them, the float window of
// every other number, nested values, and the description's output factors.
#include <gtest/gtest.h>

#include <picojson.h>

#include <string>

#include "engine/project/ProjectSettings.h"
#include "engine/project/SettingsCheck.h"
#include "framework/core/LogLines.h"
#include "framework/core/PluginDescription.h"
#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

TEST(SettingsCheck, EachKeyKeepsWhatItsModuleCanUseAndNamesWhatItTakes) {
    struct Case {
        const char* typeId;
        const char* settings;  // one member
        bool kept;
    };
    const Case cases[] = {
        // Any module: every finite float, nothing beyond.
        {"@Any", R"({"someTime": 3.4e38})", true},
        {"@Any", R"({"someTime": 1e39})", false},
        {"@Any", R"({"someTime": -1e39})", false},
        {"@Any", R"({"someText": "NaN"})", true},  // not known as a number: the reader decides
        // The Gain module's dB values: -1000 .. +48 dB.
        {"@Gain", R"({"centerGain": -1000})", true},
        {"@Gain", R"({"centerGain": 3.4e38})", false},
        {"@Gain", R"({"minGain": 49})", false},
        {"@Gain", R"({"maxGain": "NaN"})", false},
        // Compressor levels and makeup factors, in either compressor.
        {"@Compressor", R"({"minThreshold": -3.4e38})", false},
        {"@SidechainCompressor", R"({"gainScale": 3.4e38})", false},
        {"@Compressor", R"({"minRange": -100})", true},
        {"@Compressor", R"({"maxMakeupGain": -3.4e38})", false},
        {"@Compressor", R"({"minMakeupGain": 0.5})", true},
        // Oscillator pitch ranges, in semitones.
        {"@Quillaven", R"({"pitchMin": 3.4e38})", false},
        {"@Quillaven", R"({"transposeMin": -96})", true},
        // The layer's times and meter range.
        {"@DvkLayer", R"({"stealVoiceFadeOutTimeMs": 1e7})", false},
        {"@DvkLayer", R"({"dbMax": 0})", true},
        // The sine shaper's compensation in dB and the decimator's hold factor.
        {"@SineShaper", R"({"dynamicGainCompensationDB": 3.4e38})", false},
        {"@SineShaper", R"({"dynamicGainCompensationDB": -6})", true},
        {"@Decimator", R"({"maxDownsamplingAmount": -3.4e38})", false},
        {"@Decimator", R"({"maxDownsamplingAmount": 0.5})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typeId) + " " + c.settings);
        picojson::value settings = json::parse(c.settings);
        const std::string key = settings.get<picojson::object>().begin()->first;
        Halvern::ScopedLogCapture log;
        const size_t taken = Dvk::checkSettings(settings, c.typeId, "Module7");
        EXPECT_EQ(taken, c.kept ? 0u : 1u);
        EXPECT_EQ(settings.get<picojson::object>().count(key), c.kept ? 1u : 0u);
        EXPECT_EQ(log.hasLineWith({"Module7", "\"" + key + "\"", "the default is used"}), !c.kept) << log.text();
    }
}

TEST(SettingsCheck, KeysTheModuleWritesAsNumbersRefuseAnythingElse) {
    const picojson::value written = json::parse(R"({"rate": 2, "label": "x"})");
    picojson::value settings = json::parse(R"({"rate": "NaN", "label": "y"})");
    Halvern::ScopedLogCapture log;
    EXPECT_EQ(Dvk::checkSettings(settings, "@Any", "M", &written), 1u);
    EXPECT_EQ(settings.serialize(), R"({"label":"y"})");
    EXPECT_TRUE(log.hasLineWith({"\"rate\"", "\"NaN\""})) << log.text();
}

// Nested values: an object member beyond the float range goes, an array element becomes 0 (the
// array keeps its length and positions).
TEST(SettingsCheck, NestedNumbersBeyondTheFloatRange) {
    picojson::value settings = json::parse(R"({"points": [0.5, 1e39, {"x": -1e39, "y": 2}], "inner": {"v": 1e300}})");
    Halvern::ScopedLogCapture log;
    EXPECT_EQ(Dvk::checkSettings(settings, "@Any", "M"), 3u);
    EXPECT_EQ(settings.serialize(), R"({"inner":{},"points":[0.5,0,{"y":2}]})");
    EXPECT_TRUE(log.hasLineWith({"\"points[1]\""})) << log.text();
    EXPECT_TRUE(log.hasLineWith({"\"points[2].x\""})) << log.text();
    EXPECT_TRUE(log.hasLineWith({"\"inner.v\""})) << log.text();
}

// The description's factors on the output: 0 .. 15.85 (+24 dB), else 1 with a log line.
TEST(SettingsCheck, DescriptionOutputFactorsOutsideTheirWindowReadAsOne) {
    struct Case {
        const char* key;
        const char* value;
        float expected;
        bool logged;
    };
    const Case cases[] = {
        {"instrumentOutputGain", "1e308", 1.0f, true},
        {"instrumentOutputGain", "-1e308", 1.0f, true},
        {"instrumentOutputGain", "0.5", 0.5f, false},
        {"panCenterGainCompensation", "1e308", 1.0f, true},
        {"panCenterGainCompensation", "1.4142", 1.4142f, false},
        {"linearPanCenterGainCompensation", "-2", 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        const Halvern::JsonPluginDescription description(std::string("{\"") + c.key + "\": " + c.value + "}");
        Halvern::ScopedLogCapture log;
        Dvk::ProjectSettings settings;
        settings.read(description, nullptr, nullptr, nullptr);
        picojson::object keys;
        settings.writeKeys(keys);
        EXPECT_FLOAT_EQ(static_cast<float>(keys.at(c.key).get<double>()), c.expected);
        EXPECT_EQ(log.hasLineWith({"pluginDescription.json", c.key}), c.logged) << log.text();
    }
}

} // namespace
} // namespace zorv::test
