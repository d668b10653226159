// Preset containers ("CcnK": "FBCh", "FPCh", "FxBk", "FxCk") as the in-process host restores
// them into the hosted engine: read against an effect that keeps chunks and one that keeps
// parameter values, each with a few programs and parameters.
#include <cstddef>
#include <cstdint>

#include "shell/state/StateContainer.h"
#include "tests/fuzz/FakeStateEffect.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    for (bool chunks : {true, false}) {
        zorv::fuzz::FakeStateEffect effect(chunks);
        zorv::juce_host::StateContainer container(effect);
        if (container.readStateContainer(data, size)) {
            zorv::juce_host::StateBytes saved;
            container.writeStateContainer(saved, true);
        }
    }
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"fxb", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
