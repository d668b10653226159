#include "dsp/instruments/drum/DrumLadderFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace Vantor::Q6Z::Drum {

void DrumLadderFilter::init(float rate, float cutoff, float resonanceAmount, float envelopeDecay, float depth,
                            float mixAmount, int32_t outputTap, bool monoMode) noexcept {
    sampleRate = rate;
    invRate = 1.0f / rate;
    logInvRate = std::log(invRate);
    // The cut-off runs from about 23.37 Hz (0) to about 69.7 kHz (1) before the 0.5 limit.
    logCutoff = 8.0f * cutoff + 3.1514f + logInvRate;
    resonance = 1.06f * resonanceAmount;
    envelopeRate = 1.0f - std::exp(-std::exp(6.0f - 8.0f * envelopeDecay) / rate);
    envelopeDepth = depth;
    mix = mixAmount;
    tap = std::clamp(outputTap, 0, 5);
    mono = monoMode;
    prevInputL = prevInputR = 0.0f;
    std::fill(std::begin(stageL), std::end(stageL), 0.0f);
    std::fill(std::begin(stageR), std::end(stageR), 0.0f);
    bandL = highL = bandR = highR = 0.0f;
    envelope = 1.0f;
    attack = 1;
    offset = 1e-8f;
}

void DrumLadderFilter::processMono(float& x, bool advanceEnvelope) noexcept {
    float right = 0.0f;
    process(x, right, advanceEnvelope);
}

} // namespace Vantor::Q6Z::Drum
