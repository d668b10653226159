// "pluginDescription.json" documents in the whole engine: the engine built on the factory pack
// with the document in place of the pack's own, switched on, played and its state saved. What
// only an engine shows (channel layouts, voices, the project built from the description); the
// reader alone is fuzzed by fuzz-plugin-description-json, much faster.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/core/PluginDescription.h"
#include "tests/fuzz/FuzzEngine.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    const std::string text = zorv::fuzz::inputText(data, size);
    Halvern::JsonPluginDescription description;
    if (!description.setState(text))
        return 0;
    const Halvern::PluginDescription& d = description;
    d.getCanDo();
    d.getVuMeters();
    for (int32_t i = -1; i <= d.getNumOutputs() && i < 64; ++i)
        d.getOutputName(i);
    for (int32_t i = -1; i <= d.getNumInputs() && i < 64; ++i)
        d.getInputName(i);
    d.getModulatorsRate();
    d.getControlRate();
    d.getEditorMinWidth();
    d.getEditorMinHeight();
    d.getMidiNoteDisplayOffset();
    d.getPitchBendRangeUp();
    d.getPitchBendRangeDown();
    d.getInputLevelScaling();
    d.getOutputLevelScaling();
    d.getDataFolder();

    zorv::fuzz::FuzzEngine::Replacements replacements;
    replacements.description = text;
    zorv::fuzz::FuzzEngine engine(replacements);
    engine.render(1);
    engine.saveChunk();
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"engine-plugin-description-json", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
