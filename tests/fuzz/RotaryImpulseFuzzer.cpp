// The rotary speaker's impulse file: the input as "tonewheels/leslie760.wav" of a content cache
// over memory files, loaded when the speaker is built. Whatever it holds, the speaker either
// takes a response set whose loop fits its history (1..1024 taps, at least one whole response,
// finite values of a bounded size) or adds nothing (a trap otherwise); then noise runs through it at full speed, in blocks with a
// silent stretch, and every sample must be finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/effects/utility/ConvolutionLeslie.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/dsp/KeysOrganFixtures.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    using namespace Vantor::Q6Z;
    zorv::test::ContentTestParent content;
    content.add(ConvolutionLeslie::kImpulsePath, std::vector<uint8_t>(data, data + size));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = 256;
    ConvolutionLeslie leslie(&content.parent, &stream);
    leslie.setParameter(ConvolutionLeslie::kSpeed, 1.0f);
    leslie.prepare(&stream);
    if (leslie.hasImpulses() && (leslie.getTapCount() < 1 || leslie.getTapCount() > ConvolutionLeslie::kHistoryLength ||
                                 leslie.getImpulseCount() < 1))
        std::abort();
    std::vector<float> left(256), right(256);
    float* io[2] = {left.data(), right.data()};
    uint32_t seed = 1;
    for (int block = 0; block < 8; ++block) {
        for (size_t i = 0; i < left.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            left[i] = block == 5 ? 0.0f : static_cast<float>(static_cast<int32_t>(seed)) * 4.6566e-10f;
            right[i] = -left[i];
        }
        uint64_t status = block == 5 ? kInputSilent : 0;
        leslie.process(io, io, 256, &status, 0);
        for (size_t i = 0; i < left.size(); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                std::abort();
    }
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"rotary-impulse", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
