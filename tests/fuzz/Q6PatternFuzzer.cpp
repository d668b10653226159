// The step sequencer's pattern files: the input is written as pattern "A" of the sequencer's
// folder and selected, in a patch where the sequencer feeds the example synth; a key is then held
// through two bars (120 bpm) and released, the pattern selected again while the sequence runs
// (loaded at the next idle). Every output sample must be finite (a trap otherwise).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dsp/registry/PatchHost.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/PatchHostOutputs.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

constexpr int kPatternBlock = 256;
constexpr int kPatternTwoBars = 8 * 22050; // samples at 120 bpm, 44.1 kHz

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    using namespace Vantor::Q6Z;
    if (size > zorv::fuzz::kMaxFuzzedPlainBytes)
        return 0;
    zorv::fuzz::writeScratchFile("Step Sequencer/fuzz/A.stsq", data, size);
    PatchHost host(44100.0f, kPatternBlock, 2);
    if (!host.addPart(0, "StepSequencerV2", "Sequencer") || !host.addPart(1, "KrxSynthDemo", "Synth"))
        std::abort();
    Q6Patch& patch = host.getPatch();
    patch.setPartChildCount(0, 1);
    host.prepare();
    xrDSP* sequencer = patch.getPart(0);
    const std::string& folder = zorv::fuzz::scratchFolder();
    sequencer->setProperty(1000, folder.c_str(), static_cast<int64_t>(folder.size() + 1));
    sequencer->setProperty(1003, "fuzz", 5);
    patch.setPartParameterByIndex(0, 0, 1.0f);
    patch.setPartParameterByIndex(0, 201, 0.0625f);
    const uint8_t keyOn[3] = {0x90, 60, 100};
    const uint8_t keyOff[3] = {0x80, 60, 0};
    host.midi(keyOn, 3);
    for (int done = 0; done < kPatternTwoBars; done += kPatternBlock) {
        if (done == kPatternTwoBars / 2)
            patch.setPartParameterByIndex(0, 201, 0.0625f);
        host.renderBlock(kPatternBlock);
        zorv::fuzz::abortUnlessOutputsFinite(host, kPatternBlock);
        if ((done / kPatternBlock) % 64 == 63)
            host.idle();
    }
    host.midi(keyOff, 3);
    for (int block = 0; block < 64; ++block) {
        host.renderBlock(kPatternBlock);
        zorv::fuzz::abortUnlessOutputsFinite(host, kPatternBlock);
    }
    host.idle();
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"q6-pattern", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
