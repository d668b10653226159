// Project settings read from the plug-in description: defaults, every key, the services the
// keys switch on, and the tempo divisions of the main pack.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/project/FolderFileSystem.h"
#include "engine/project/ProjectSettings.h"
#include "framework/core/PluginDescription.h"
#include "engine/project/TempoSyncDivisions.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Dvk::ProjectSettings;
using zorv::test::TempFolder;

namespace {

// Keeps every request in a list instead of the last value, so that a second or an unwanted call
// shows up as well.
struct RecordingServices : Dvk::ProjectSettingsServices {
    void startBackgroundSampleLoader(int64_t queueSize) override { loaderStarts.push_back(queueSize); }
    void setVuMetersInterval(int32_t milliseconds) override { intervals.push_back(milliseconds); }
    std::vector<int64_t> loaderStarts;
    std::vector<int32_t> intervals;
};

// Reads settings from literal text without a main pack or tempo divisions. The services may be
// null, even when the text asks for the background loader.
ProjectSettings readFrom(const std::string& descriptionText, RecordingServices* services = nullptr) {
    const Halvern::JsonPluginDescription description(descriptionText);
    ProjectSettings settings;
    settings.read(description, services, nullptr, nullptr);
    return settings;
}

// Turns settings into a JSON value, so that one comparison covers every key writeKeys puts out.
picojson::value keysOf(const ProjectSettings& settings) {
    picojson::object keys;
    settings.writeKeys(keys);
    return picojson::value(keys);
}

} // namespace

TEST(ProjectSettings, DescriptionWithoutKeysGivesTheDefaultsAndStartsNothing) {
    RecordingServices services;
    const ProjectSettings settings = readFrom("{}", &services);
    EXPECT_EQ(settings.controlBlockSize, 128);
    // The inverse is 1 / 128 = 0.0078125.
    EXPECT_FLOAT_EQ(settings.inverseControlBlockSize, 0.0078125f);
    EXPECT_EQ(settings.voicesPerModule(), 256);
    EXPECT_EQ(settings.maxLinuxPolyphony, 16);
    EXPECT_FLOAT_EQ(settings.instrumentOutputGain, 1.0f);
    EXPECT_FLOAT_EQ(settings.panCenterGainCompensation, 1.0f);
    EXPECT_FLOAT_EQ(settings.linearPanCenterGainCompensation, 1.0f);
    EXPECT_FALSE(settings.loadSamplesInBackground);
    EXPECT_EQ(settings.silentDelayMsAfterPresetChanges, 0);
    EXPECT_TRUE(services.loaderStarts.empty());
    EXPECT_TRUE(services.intervals.empty());
    // A project whose loading stopped before reading its settings holds the same values.
    EXPECT_EQ(keysOf(ProjectSettings()), keysOf(settings));
}

TEST(ProjectSettings, EveryKeyIsReadAndWrittenBack) {
    // Values differ from the defaults, such as 12 voices instead of 64, so a key that was not read
    // would show.
    const std::string text = R"({"modulatorsRate": 32, "voiceManagerPolyphonyScaling": 2, "maxPolyphony": 12,
        "maxLinuxPolyphony": 6, "flipTempoSyncTimes": true, "savePresetsAsParameters": true,
        "flipTempoSyncDelays": true, "reloadInitialTemplateWhenReceivingPreset": true,
        "ignoreSampleLoadsWhenLoadingTemplatePreset": true, "silentDelayMsAfterPresetChanges": 250,
        "loadSamplesInBackground": true, "backgroundSampleLoaderQueueSize": 77,
        "instrumentOutputGain": 0.5, "panCenterGainCompensation": 1.25,
        "linearPanCenterGainCompensation": 2, "vuMetersFps": 20})";
    const ProjectSettings settings = readFrom(text);
    EXPECT_EQ(settings.controlBlockSize, 32);
    EXPECT_FLOAT_EQ(settings.inverseControlBlockSize, 1.0f / 32);
    EXPECT_EQ(settings.voiceManagerPolyphonyScaling, 2);
    EXPECT_EQ(settings.maxPolyphony, 12);
    // The polyphony of 12 times the scaling of 2.
    EXPECT_EQ(settings.voicesPerModule(), 24);
    EXPECT_EQ(settings.maxLinuxPolyphony, 6);
    EXPECT_TRUE(settings.flipTempoSyncTimes);
    EXPECT_TRUE(settings.savePresetsAsParameters);
    EXPECT_TRUE(settings.flipTempoSyncDelays);
    EXPECT_TRUE(settings.reloadInitialTemplateWhenReceivingPreset);
    EXPECT_TRUE(settings.ignoreSampleLoadsWhenLoadingTemplatePreset);
    EXPECT_EQ(settings.silentDelayMsAfterPresetChanges, 250);
    EXPECT_TRUE(settings.loadSamplesInBackground);
    EXPECT_EQ(settings.backgroundSampleLoaderQueueSize, 77);
    EXPECT_FLOAT_EQ(settings.instrumentOutputGain, 0.5f);
    EXPECT_FLOAT_EQ(settings.panCenterGainCompensation, 1.25f);
    // Written as the integer 2 in the text and still read as a real number.
    EXPECT_FLOAT_EQ(settings.linearPanCenterGainCompensation, 2.0f);
    // 1000 / 20 frames per second.
    EXPECT_EQ(settings.vuMetersIntervalMs(), 50);

    // settings -> description keys -> settings keeps every value.
    const ProjectSettings again = readFrom(keysOf(settings).serialize());
    EXPECT_EQ(keysOf(again), keysOf(settings));
}

TEST(ProjectSettings, ControlRateKeysAndZeroRate) {
    EXPECT_EQ(readFrom(R"({"controlRate": 64})").controlBlockSize, 64);
    // modulatorsRate goes before controlRate, whichever order they have in the text.
    EXPECT_EQ(readFrom(R"({"modulatorsRate": 16, "controlRate": 64})").controlBlockSize, 16);
    const ProjectSettings zero = readFrom(R"({"modulatorsRate": 0})");
    EXPECT_EQ(zero.controlBlockSize, 0);
    // A rate of zero has no inverse, so 1 is used instead of dividing by it.
    EXPECT_FLOAT_EQ(zero.inverseControlBlockSize, 1.0f);
    // A key of another JSON type counts as missing.
    EXPECT_EQ(readFrom(R"({"maxPolyphony": "many", "savePresetsAsParameters": 1})").maxPolyphony, 64);
    // The number 1 does not count as true; only a JSON boolean does.
    EXPECT_FALSE(readFrom(R"({"savePresetsAsParameters": 1})").savePresetsAsParameters);
}

TEST(ProjectSettings, VuMeterRateSetsTheUpdaterInterval) {
    // The interval is 1000 divided by the rate, cut to whole milliseconds: 1000 / 30 gives 33. A
    // rate of zero and a missing key both make no request, so the list stays empty.
    const struct { const char* text; std::vector<int32_t> intervals; } cases[] = {
        {R"({"vuMetersFps": 30})", {33}},
        {R"({"vuMetersFps": 25})", {40}},
        {R"({"vuMetersFps": 0})", {}},
        {R"({})", {}},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so that requests from an earlier text do not add up.
        RecordingServices services;
        readFrom(c.text, &services);
        EXPECT_EQ(services.intervals, c.intervals) << c.text;
    }
}

TEST(ProjectSettings, BackgroundLoaderStartsOnlyWhenAskedWithItsQueueSize) {
    // Without a size of its own the queue gets 1024. A size alone starts nothing, since
    // loadSamplesInBackground decides.
    const struct { const char* text; std::vector<int64_t> starts; } cases[] = {
        {R"({"loadSamplesInBackground": true})", {1024}},
        {R"({"loadSamplesInBackground": true, "backgroundSampleLoaderQueueSize": 64})", {64}},
        {R"({"loadSamplesInBackground": false, "backgroundSampleLoaderQueueSize": 64})", {}},
    };
    for (const auto& c : cases) {
        RecordingServices services;
        readFrom(c.text, &services);
        EXPECT_EQ(services.loaderStarts, c.starts) << c.text;
    }
}

TEST(ProjectSettings, TempoDivisionsComeFromTheMainPackOrTheBuiltInTable) {
    // Serves as the reference, so that the fallback cases need not repeat the size of the built-in
    // table.
    Dvk::ProjectTempoSyncDivisionsManagers builtIn;
    builtIn.setStateOrBuiltIn("");
    const Halvern::JsonPluginDescription description("{}");

    TempFolder pack;
    // The folder has no tempoDivisions.json yet. The same object is used again after the file is
    // written, and finds it then.
    Dvk::PhysicalFileSystem mainPack(pack.path());
    {
        Dvk::ProjectTempoSyncDivisionsManagers divisions;
        ProjectSettings().read(description, nullptr, &mainPack, &divisions);
        EXPECT_EQ(divisions.allDivisions.divisions.size(), builtIn.allDivisions.divisions.size());
    }
    {
        Dvk::ProjectTempoSyncDivisionsManagers divisions;
        // With no main pack at all the result is the same as with a pack that lacks the file.
        ProjectSettings().read(description, nullptr, nullptr, &divisions);
        EXPECT_EQ(divisions.allDivisions.divisions.size(), builtIn.allDivisions.divisions.size());
    }
    // Each row holds the value, whether it belongs to the short list, and the label.
    pack.write("tempoDivisions.json", R"([[0.25, true, "1/1"], [1.0, true, "1/4"], [4.0, false, "1/16"]])");
    Dvk::ProjectTempoSyncDivisionsManagers divisions;
    ProjectSettings().read(description, nullptr, &mainPack, &divisions);
    ASSERT_EQ(divisions.allDivisions.divisions.size(), 3u);
    // Only the rows marked true, "1/1" and "1/4".
    EXPECT_EQ(divisions.shortList.divisions.size(), 2u);
    // The label is found by value in the full list, so a division outside the short list has one
    // too.
    EXPECT_EQ(divisions.labelFor(4.0f), "1/16");
}

} // namespace ZORV_TEST_FILE
