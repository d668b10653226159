#include "dsp/effects/surround/SurroundTester.h"

#include <algorithm>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/SurroundChannelSet.h"

namespace Vantor::Q6Z {

SurroundTester::SurroundTester(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {}

SurroundTester::~SurroundTester() = default;

bool SurroundTester::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    step = 0;
    phase = 0.0f;
    increment = 0.0f;
    counter = 0;
    // One second; at least one sample, so that a step always ends.
    period = std::max(1, static_cast<int32_t>(sampleRate));
    return true;
}

void SurroundTester::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // The tone is added to what each output holds: with separate output buffers that is the
    // input, as processing in place leaves it.
    SurroundChannelSet::passOutputsFrom(0, inputs, outputs, frames, offset, stream);
    if (status != nullptr)
        *status = (*status | kRearPairPresent | kCentrePresent | kLfePresent | kExtraPairPresent) & ~kOutputSilent;
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(outputs, n, at); });
}

void SurroundTester::processSlice(float** outputs, int frames, int offset) noexcept {
    counter += frames;
    if (counter > period) {
        counter -= period;
        if (++step >= kSteps)
            step = 0;
    }
    const int channel = step % kSurroundMaxChannels;
    increment = (500.0f * static_cast<float>(step) + 500.0f) * inverseSampleRate;
    if (step == kSteps - 1)
        phase = increment = 0.0f;
    // A channel the stream does not have is not written (its tone step stays silent).
    if (outputs == nullptr || channel >= SurroundChannelSet::outputCountOf(stream))
        return;
    float* out = outputs[channel] + offset;
    for (int i = 0; i < frames; ++i) {
        phase += increment;
        if (phase > 1.0f)
            phase -= 2.0f;
        out[i] += (phase - phase * phase * phase) * 0.326f;
    }
}

} // namespace Vantor::Q6Z
