/*
 * Filters a pair of samples with a four-stage resonant ladder, both channels being lanes of one
 * vector. init clears the state and stores log-domain settings, updateCoefficients turns the
 * current envelope into g and k, and process or processMono then steps the audio through
 * processLanes. The envelope moves inside the sample step, but the cut-off follows it only at the
 * next updateCoefficients call. init leaves g and k alone, so one of the two coefficient calls
 * belongs between it and the first sample.
 */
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
    // With log(1/rate) added in, exp(logCutoff) is the cut-off as a fraction of the rate: cutoff
    // 0.5 at 44100 Hz gives exp(7.1514) / 44100, about 0.029.
    logInvRate = std::log(invRate);
    // The cut-off runs from about 23.37 Hz (0) to about 69.7 kHz (1) before the 0.5 limit.
    logCutoff = 8.0f * cutoff + 3.1514f + logInvRate;
    resonance = 1.06f * resonanceAmount;
    envelopeRate = 1.0f - std::exp(-std::exp(6.0f - 8.0f * envelopeDecay) / rate);
    envelopeDepth = depth;
    mix = mixAmount;
    tap = std::clamp(outputTap, 0, 5);
    mono = monoMode;
    prevInput = band = high = Halvern::Dsp::FloatLanes{};
    std::fill(std::begin(stage), std::end(stage), Halvern::Dsp::FloatLanes{});
    // The envelope starts above the 0.2 threshold, so the first step still aims at 0.5 and later
    // steps aim at 0.
    envelope = 1.0f;
    attack = 1;
    offset = 1e-8f;
}

LadderCoefficients DrumLadderFilter::updateCoefficients() noexcept {
    const float f = std::min(std::exp(envelopeDepth * envelope + logCutoff), 0.5f);
    g = f + 0.8f * f * (1.0f - f);
    const float d = f - 0.366f;
    const float d2 = d * d;
    k = ((20.0f * d2 + 7.0f) * d2 + 2.5f) * (1.0f - f) * resonance;
    return {g, k};
}

void DrumLadderFilter::setCoefficients(float newG, float newK) noexcept {
    g = newG;
    k = newK;
}

namespace {

using Halvern::Dsp::FloatLanes;
typedef int32_t DrumLadderBits __attribute__((vector_size(16)));

} // namespace

// Both channels' step, lane by lane as one channel's: always inlined where it runs.
[[gnu::always_inline]] inline FloatLanes DrumLadderFilter::channels(FloatLanes x) noexcept {
    // The feedback uses stage 4 from the previous sample. The flipping offset plus 1e-8 alternates
    // between 2e-8 and 0, which keeps silent input from decaying the stages into denormals.
    FloatLanes u = inputGain * x + offset + 1e-8f - k * stage[0];
    // |u| >= 2 (and inf/NaN) sets bit 30 of the float: limited to ±2 with u's sign.
    const auto bits = reinterpret_cast<DrumLadderBits>(u);
    const DrumLadderBits two = reinterpret_cast<DrumLadderBits>(FloatLanes{2.0f, 2.0f, 2.0f, 2.0f});
    const DrumLadderBits limited = (bits & static_cast<int32_t>(0x80000000u)) | two;
    u = reinterpret_cast<FloatLanes>((bits & 0x40000000) != 0 ? limited : bits);
    // The cubic's slope is about zero at ±2, so it meets the limiter without a corner.
    u = u - 0.083333f * u * u * u;
    // Four bilinear one-poles sharing g; each stage's previous input is the stage before's
    // previous output (the stored input for stage 1).
    const FloatLanes s1 = stage[3];
    const FloatLanes s2 = stage[2];
    const FloatLanes s3 = stage[1];
    const FloatLanes s4 = stage[0];
    const FloatLanes y1 = s1 + g * (u + prevInput - 2.0f * s1);
    const FloatLanes y2 = s2 + g * (y1 + s1 - 2.0f * s2);
    const FloatLanes y3 = s3 + g * (y2 + s2 - 2.0f * s3);
    const FloatLanes y4 = s4 + g * (y3 + s3 - 2.0f * s4);
    prevInput = u;
    stage[3] = y1;
    stage[2] = y2;
    stage[1] = y3;
    stage[0] = y4;
    band = y4 - y2;
    high = y1 - u;
    FloatLanes out = y4;
    switch (tap) {
    case 1: out = y3; break;
    case 2: out = y2; break;
    case 3: out = y1; break;
    case 4: out = band; break;
    case 5: out = high; break;
    default: break;
    }
    return x * (1.0f - mix) + out * mix;
}

void DrumLadderFilter::processLanes(FloatLanes& x, bool advanceEnvelope) noexcept {
    // The target is taken before attack is cleared, so the crossing step still uses 0.5.
    const float target = attack != 0 ? 0.5f : 0.0f;
    if (attack != 0 && envelope > 0.2f)
        attack = 0;
    if (advanceEnvelope)
        envelope += (target - envelope) * envelopeRate;
    x = channels(x);
    if (mono)
        x[1] = x[0];
    offset = -offset;
    if (envelope < 1e-8f)
        envelope = 0.0f;
}

void DrumLadderFilter::process(float& left, float& right, bool advanceEnvelope) noexcept {
    FloatLanes x{left, right, 0.0f, 0.0f};
    processLanes(x, advanceEnvelope);
    left = x[0];
    right = x[1];
}

void DrumLadderFilter::processMono(float& x, bool advanceEnvelope) noexcept {
    float right = 0.0f;
    process(x, right, advanceEnvelope);
}

} // namespace Vantor::Q6Z::Drum
