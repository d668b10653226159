// "parameters.json" documents in the whole engine: built on the factory pack with the document
// in place of the pack's own (its parameters bound to the factory instrument's modules),
// switched on, every parameter shown and a few moved, then played. The readers alone are
// fuzzed by fuzz-parameters-json, much faster.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/script/EngineVst.h"
#include "framework/core/ParametersDescription.h"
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
    Halvern::JsonParametersDescription parameters;
    if (!parameters.setState(text))
        return 0;
    for (int32_t i = -1; i <= parameters.getNumParameters(); ++i) {
        parameters.getParameterName(i);
        parameters.canBeAutomated(i);
        for (int32_t feature = -1; feature <= 5; ++feature)
            parameters.hasFeature(i, feature);
        parameters.getParameterProperties(i);
    }
    zorv::fuzz::FuzzEngine::Replacements replacements;
    replacements.parameters = text;
    zorv::fuzz::FuzzEngine engine(replacements);
    // The host reads every parameter and moves a few.
    Dvk::EngineVst& vst = engine.engine();
    char display[256];
    for (int32_t i = 0; i < vst.getAeffect()->numParams && i < 4096; ++i) {
        vst.getParameterDisplay(i, display);
        if (i % 3 == 0)
            vst.setParameter(i, 0.75f);
    }
    engine.render(1);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"engine-parameters-json", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
