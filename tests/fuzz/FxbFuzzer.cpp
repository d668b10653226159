// Preset containers ("CcnK": "FBCh", "FPCh", "FxBk", "FxCk") as the in-process host restores
// them into the hosted engine: read against an effect that keeps chunks and one that keeps
// parameter values, each with a few programs and parameters.
#include <cstddef>
#include <cstdint>

#include "shell/state/StateContainer.h"
#include "tests/fuzz/FakeStateEffect.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorv::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
