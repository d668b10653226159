// The DSP library patch's raw MIDI input: a patch with the example synth, a compressor, a
// container with a child and a limiter, MPE zones from the first input byte (low nibble: the
// zone's channel count, bit 4: upper zone, bit 5: bend range 2 instead of 48, bit 6: a step
// sequencer, switched on, in front of the example synth and feeding it). The rest is a
// sequence of messages, each 0x70 with five more bytes (message and sample offset) or three bytes
// (fewer at the end), taken by the host's raw MIDI entry; a block of 32 frames renders after each
// message, and the part named by bit 6 of the message's status is muted or unmuted on the way.
// Every output sample must be finite (a trap otherwise).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6Assignment.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/PatchHostOutputs.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

constexpr int kFuzzBlock = 32;
constexpr std::size_t kFuzzPrefixed = 6;
constexpr std::size_t kFuzzMessage = 3;
constexpr int kFuzzMaxMessages = 4096;

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    using namespace Vantor::Q6Z;
    if (size == 0)
        return 0;
    PatchHost host(44100.0f, kFuzzBlock, 2);
    const int first = (data[0] & 0x40) != 0 ? 1 : 0;
    if ((first != 0 && !host.addPart(0, "StepSequencerV2", "Sequencer")) ||
        !host.addPart(first, "KrxSynthDemo", "Synth") || !host.addPart(first + 1, "Compressor", "Comp") ||
        !host.addPart(first + 2, "Q6Part", "Box") || !host.addPart(first + 3, "TestSynth", "Inside") ||
        !host.addPart(first + 4, "SafetyLimiter", "Limit"))
        std::abort();
    Q6Patch& patch = host.getPatch();
    patch.setPartChildCount(first + 2, 1);
    if (first != 0) {
        patch.setPartChildCount(0, 1);
        patch.setPartParameterByIndex(0, 0, 1.0f);
    }
    patch.setMpeZone((data[0] & 0x10) != 0, data[0] & 0x0F);
    patch.setMpeBendRange((data[0] & 0x20) != 0 ? 2 : 48);
    host.prepare();
    std::size_t at = 1;
    for (int n = 0; at < size && n < kFuzzMaxMessages; ++n) {
        const std::size_t wanted = data[at] == 0x70 ? kFuzzPrefixed : kFuzzMessage;
        const std::size_t length = size - at < wanted ? size - at : wanted;
        host.midi(data + at, length);
        if ((data[at] & 0x40) != 0) {
            const Q6PartArray* parts = patch.getInstalledParts();
            if (parts != nullptr && parts->size() > 1) {
                Q6PartSlot* slot = (*parts)[n % 2].slot;
                patch.setPartParameter(slot, Q6Assignment::kMuteRow, slot->mute ? 0.0f : 1.0f);
            }
        }
        at += length;
        host.renderBlock(kFuzzBlock);
        zorv::fuzz::abortUnlessOutputsFinite(host, kFuzzBlock);
        if (n % 8 == 7)
            host.idle();
    }
    host.idle();
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"q6-midi", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
