/*
 * Fills the project settings from the plug-in description and writes them back as description
 * keys. `read` stores a value first and only then passes it to the service that depends on it, so
 * the loader start and the meter interval work from fields already set. The three output factors
 * take a stricter path through `checkedSetting`, while the streaming buffer size is clamped. The
 * tempo divisions come last and are the one result kept outside the struct.
 */
#include "engine/project/ProjectSettings.h"

#include <algorithm>

#include "engine/project/FileSystem.h"
#include "engine/project/SettingsCheck.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/PluginDescription.h"
#include "engine/project/TempoSyncDivisions.h"

namespace Dvk {

void ProjectSettings::read(const Halvern::PluginDescription& description, ProjectSettingsServices* services,
                           FileSystem* mainPack, ProjectTempoSyncDivisionsManagers* tempoDivisions) {
    controlBlockSize = description.getControlRate();
    // A control rate of 0 would make the reciprocal infinite, so it becomes 1 instead; a block of
    // 128 gives 0.0078125.
    inverseControlBlockSize = controlBlockSize == 0 ? 1.0f : 1.0f / static_cast<float>(controlBlockSize);

    voiceManagerPolyphonyScaling = description.getInteger("voiceManagerPolyphonyScaling", 4);
    maxPolyphony = description.getInteger("maxPolyphony", 64);
    maxLinuxPolyphony = description.getInteger("maxLinuxPolyphony", 16);
    flipTempoSyncTimes = description.getBool("flipTempoSyncTimes", false);
    savePresetsAsParameters = description.getBool("savePresetsAsParameters", false);
    flipTempoSyncDelays = description.getBool("flipTempoSyncDelays", false);
    reloadInitialTemplateWhenReceivingPreset = description.getBool("reloadInitialTemplateWhenReceivingPreset", false);
    ignoreSampleLoadsWhenLoadingTemplatePreset =
        description.getBool("ignoreSampleLoadsWhenLoadingTemplatePreset", false);
    silentDelayMsAfterPresetChanges = description.getInteger("silentDelayMsAfterPresetChanges", 0);
    loadSamplesInBackground = description.getBool("loadSamplesInBackground", false);
    // Out-of-range sizes move to the nearest bound instead of falling back to the default: 30
    // becomes 22 (4194304 floats) and 5 becomes 12 (4096 floats).
    samplerVoiceStreamingBufferBits = std::clamp<int64_t>(
        description.getInteger("samplerVoiceStreamingBufferBits", kDefaultStreamingBufferBits), kMinStreamingBufferBits,
        kMaxStreamingBufferBits);

    // Set before the test so that with background loading off the field holds 1024 whatever the
    // description names, and `writeKeys` then writes 1024.
    backgroundSampleLoaderQueueSize = kDefaultBackgroundLoaderQueueSize;
    if (loadSamplesInBackground) {
        backgroundSampleLoaderQueueSize =
            description.getInteger("backgroundSampleLoaderQueueSize", kDefaultBackgroundLoaderQueueSize);
        if (services != nullptr)
            services->startBackgroundSampleLoader(backgroundSampleLoaderQueueSize);
    }

    // Factors the instrument multiplies its output by: each passes the settings check.
    const auto factor = [&description](const char* key) {
        // The result of the read is ignored; starting at 1.0 is what gives a missing key its
        // default.
        double value = 1.0;
        Halvern::jsonReadDouble(description.getValue(key), value);
        // Unlike the clamped buffer bits, a factor outside the window is replaced, not limited: 20
        // becomes 1.0, not 15.85. The check runs on the double, so the narrowing to float only
        // sees values that fit.
        return static_cast<float>(checkedSetting(value, 1.0, "pluginDescription", key, "pluginDescription.json"));
    };
    instrumentOutputGain = factor("instrumentOutputGain");
    panCenterGainCompensation = factor("panCenterGainCompensation");
    linearPanCenterGainCompensation = factor("linearPanCenterGainCompensation");

    vuMetersFps = description.getInteger("vuMetersFps", 0);
    // `vuMetersIntervalMs` reads the field, so this must stay below the assignment.
    if (vuMetersFps != 0 && services != nullptr)
        services->setVuMetersInterval(vuMetersIntervalMs());

    if (tempoDivisions != nullptr) {
        // Having no main pack gives the same empty text as an empty file, and empty text selects
        // the built-in table.
        const std::string text = mainPack != nullptr ? mainPack->readTextFile("tempoDivisions.json", true)
                                                     : std::string();
        tempoDivisions->setStateOrBuiltIn(text);
    }
}

// The division drops the fraction: 60 fps gives 16 ms and 30 fps gives 33 ms.
int32_t ProjectSettings::vuMetersIntervalMs() const {
    if (vuMetersFps == 0)
        return 0;
    // Above 1000 fps the interval is 0 ms; a negative rate gives a negative interval, which
    // the updater's timer is left to refuse.
    return static_cast<int32_t>(1000 / vuMetersFps);
}

void ProjectSettings::writeKeys(picojson::object& keys) const {
    // The parameter widens the 32-bit block size to `int64_t`, which picks picojson's integer
    // constructor; a plain `int32_t` would be ambiguous between its overloads.
    const auto integer = [](int64_t v) { return picojson::value(v); };
    // Widening to double is exact, so narrowing the value again on the next read gives the same
    // float.
    const auto real = [](float v) { return picojson::value(static_cast<double>(v)); };
    // The reciprocal is left out because `read` derives it from this value.
    keys["modulatorsRate"] = integer(controlBlockSize);
    keys["voiceManagerPolyphonyScaling"] = integer(voiceManagerPolyphonyScaling);
    keys["maxPolyphony"] = integer(maxPolyphony);
    keys["maxLinuxPolyphony"] = integer(maxLinuxPolyphony);
    keys["flipTempoSyncTimes"] = picojson::value(flipTempoSyncTimes);
    keys["savePresetsAsParameters"] = picojson::value(savePresetsAsParameters);
    keys["flipTempoSyncDelays"] = picojson::value(flipTempoSyncDelays);
    keys["reloadInitialTemplateWhenReceivingPreset"] = picojson::value(reloadInitialTemplateWhenReceivingPreset);
    keys["ignoreSampleLoadsWhenLoadingTemplatePreset"] = picojson::value(ignoreSampleLoadsWhenLoadingTemplatePreset);
    keys["silentDelayMsAfterPresetChanges"] = integer(silentDelayMsAfterPresetChanges);
    keys["loadSamplesInBackground"] = picojson::value(loadSamplesInBackground);
    keys["backgroundSampleLoaderQueueSize"] = integer(backgroundSampleLoaderQueueSize);
    keys["samplerVoiceStreamingBufferBits"] = integer(samplerVoiceStreamingBufferBits);
    keys["instrumentOutputGain"] = real(instrumentOutputGain);
    keys["panCenterGainCompensation"] = real(panCenterGainCompensation);
    keys["linearPanCenterGainCompensation"] = real(linearPanCenterGainCompensation);
    keys["vuMetersFps"] = integer(vuMetersFps);
}

} // namespace Dvk
