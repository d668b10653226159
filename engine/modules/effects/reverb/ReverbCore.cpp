/*
 * Computes the reverb one stereo frame at a time, in series from input filters to feedback
 * network. Each stage keeps its own history between calls, so frames must arrive in order. The
 * setters change only the stage concerned, and a new sample rate calls for the cut frequencies to
 * be set again afterwards.
 */
#include "engine/modules/effects/reverb/ReverbCore.h"

#include <algorithm>

namespace Dvk::Fx::Reverb {

namespace {

// 1/sqrt(8), the factor that makes an 8 by 8 Hadamard matrix of +1 and -1 entries preserve energy.
constexpr float kCoreInverseSqrt8 = 0.35355338f;
constexpr float kTapLevel = 0.17782794f;  // -15 dB
constexpr float kLineLevel = 0.25118864f; // -12 dB
// 1/sqrt(2), which gives a second-order filter a maximally flat passband.
constexpr float kButterworthQ = 0.70710677f;

} // namespace

// 250 ms is the longest pre-delay the line can hold, matching `preDelayMs` at v = 1. The values
// set in the body are starting points until a voice applies its parameters.
ReverbCore::ReverbCore(float rate)
    : taps(rate), diffusion(rate), feedback(rate), sampleRate(rate), preDelay(250.0f, rate), hiCut(rate),
      lowCut(rate) {
    preDelay.setDelay(0.0f);
    diffusion.setSize(0.5f);
    feedback.setDensity(0.5f);
    feedback.setDecayTime(1.0f);
    feedback.setHighMultiplier(1.0f);
    setLowCut(20.0f);
    setHiCut(20000.0f);
    taps.setTapDelays();
}

void ReverbCore::setPreDelay(float ms) noexcept {
    preDelay.setDelay(ms);
}

void ReverbCore::designInputFilter(Halvern::Dsp::BiquadFilter<float, float>& filter, int32_t type,
                                   float hertz) noexcept {
    filter.type = type;
    // A digital filter design breaks down at half the sample rate, so the cutoff stays just below
    // it: 20000 Hz at a rate of 32000 becomes 15968 Hz.
    filter.frequency = std::clamp(hertz, 0.0f, 0.499f * sampleRate);
    filter.q = kButterworthQ;
    filter.gainDb = 0.0f;
    filter.computeCoefficientsFast();
}

void ReverbCore::setLowCut(float hertz) noexcept {
    designInputFilter(lowCut, Halvern::Dsp::BiquadFilter<float, float>::highPass, hertz);
}

void ReverbCore::setHiCut(float hertz) noexcept {
    designInputFilter(hiCut, Halvern::Dsp::BiquadFilter<float, float>::lowPass, hertz);
}

void ReverbCore::processFrame(float& left, float& right) noexcept {
    // This is a sum, not an average, so equal channels enter at twice their level. Being mono, it
    // uses only channel 0 of each filter.
    float m = left + right;
    m = lowCut.processSample(m, 0);
    m = hiCut.processSample(m, 0);
    const float p = preDelay.process(m);
    Frame e;
    Frame x;
    for (int i = 0; i < kLines; ++i) {
        // `e` keeps the unscaled taps for the output sums; only the copy going into the Hadamard
        // mix is scaled.
        e[static_cast<size_t>(i)] = taps[i].process(p);
        x[static_cast<size_t>(i)] = e[static_cast<size_t>(i)] * kCoreInverseSqrt8;
    }
    const Frame mixed = hadamardMix(x);
    Frame q;
    for (int i = 0; i < kLines; ++i)
        q[static_cast<size_t>(i)] = diffusion[i].process(mixed[static_cast<size_t>(i)]);
    const Frame y = feedback.process(q);
    // Lines whose number has an even count of 1 bits (0, 3, 5, 6) go left and the others right, so
    // the sides share no line.
    const float wetLeft = kTapLevel * (e[0] + e[3] + e[5] + e[6]) + kLineLevel * (q[0] + q[3] + q[5] + q[6]) +
                          kLineLevel * (y[0] + y[3] + y[5] + y[6]);
    const float wetRight = kTapLevel * (e[1] + e[2] + e[4] + e[7]) + kLineLevel * (q[1] + q[2] + q[4] + q[7]) +
                           kLineLevel * (y[1] + y[2] + y[4] + y[7]);
    // Both wet sums are complete by now, so overwriting the inputs in place is harmless; each side
    // keeps its own dry signal.
    left = wetGain * wetLeft + dryGain * left;
    right = wetGain * wetRight + dryGain * right;
}

void ReverbCore::clear() noexcept {
    taps.clear();
    diffusion.clear();
    feedback.clear();
    preDelay.clear();
    hiCut.clear();
    lowCut.clear();
}

void ReverbCore::setSampleRate(float rate) noexcept {
    sampleRate = rate;
    taps.setSampleRate(rate);
    diffusion.setSampleRate(rate);
    feedback.setSampleRate(rate);
    preDelay.setSampleRate(rate);
    // Exact-tangent designs for now; the voice applies its parameters right after, which
    // designs both again with the fast tangent.
    hiCut.setSampleRate(rate);
    lowCut.setSampleRate(rate);
}

} // namespace Dvk::Fx::Reverb
