// "pluginDescription.json" documents read as the product reads them, without an engine: the
// text into the engine's description, its sizes limited as the loader limits them, then every
// answer it gives asked for (the whole engine on a fuzzed description is
// fuzz-engine-plugin-description-json).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/project/DravikPluginDescription.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    Dvk::DravikPluginDescription description;
    if (!description.setState(zorv::fuzz::inputText(data, size)))
        return 0;
    description.limitSizes();
    const Halvern::PluginDescription& d = description;
    d.getCanDo();
    d.getVuMeters();
    for (int32_t i = -1; i <= d.getNumOutputs() && i < 64; ++i)
        d.getOutputName(i);
    for (int32_t i = -1; i <= d.getNumInputs() && i < 64; ++i)
        d.getInputName(i);
    d.getVstId();
    d.getName();
    d.getProductName();
    d.getVendorName();
    d.getVendorVersion();
    d.getPatchFormatVersion();
    d.getNumPrograms();
    d.getControlRate();
    d.getNumDecimators();
    d.getEditorMinWidth();
    d.getEditorMinHeight();
    d.getInitialPreset();
    d.getVuMeterRefreshMs();
    d.getVuMeterDbMin();
    d.getMidiNoteDisplayOffset();
    d.getPitchBendRangeUp();
    d.getPitchBendRangeDown();
    d.getMaxCrossInstancesNotesCount();
    d.getInputLevelScaling();
    d.getOutputLevelScaling();
    d.getDataFolder();
    // What the engine asks by key, each in every type.
    for (const char* key : {"compatibleTemplateVersions", "saveSettingsForPanels", "extraExpansionFolders",
                            "overrideSettings", "uiScales", "pitchBendRange", "maxPolyphony",
                            "voiceManagerPolyphonyScaling", "modulationLinksPoolSize",
                            "panCenterGainCompensation", "tuningBaseFrequency", "savePresetsAsParameters",
                            "scaling"}) {
        d.getValue(key);
        d.getInteger(key, 12);
        d.getFloat(key, 1.0f);
        d.getBool(key, false);
        d.getString(key, "");
    }
    // What the description writes back is read again.
    Dvk::DravikPluginDescription again;
    if (!again.setState(description.getStateText(false)))
        __builtin_trap();
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"plugin-description-json", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
