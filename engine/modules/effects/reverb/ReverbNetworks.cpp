/*
 * Sets the delays of three banks of eight lines and runs the loop of the one that feeds back on
 * itself. In that loop a frame passes through the decay filters, the Hadamard mix and the lines,
 * and the line outputs wait in carried for the next frame. The decay filters and the input gain
 * are derived from the delays, the decay time, the high multiplier and the rate, so each setter
 * for one of these ends by running updateDecay again.
 */
#include "engine/modules/effects/reverb/ReverbNetworks.h"

#include <algorithm>
#include <cmath>

namespace Dvk::Fx::Reverb {

const Frame kDelayRatios = {0.0f,        1.0f,       0.8380633f, 0.38564074f,
                            0.70508415f, 0.24431135f, 0.5574839f, 0.15477626f};

namespace {

constexpr float kNetworkInverseSqrt8 = 0.35355338f;

float networkFastTan(float x) noexcept {
    return Halvern::Dsp::BiquadFilter<float, float>::fastTan(x);
}

} // namespace

Frame hadamardMix(const Frame& x) noexcept {
    // Three butterfly stages give the rows in Sylvester order (row k has the sign
    // (-1)^popcount(k & n) for x_n); the lines take them in the order of their sign patterns.
    const float a0 = x[0] + x[1], a1 = x[0] - x[1], a2 = x[2] + x[3], a3 = x[2] - x[3];
    const float a4 = x[4] + x[5], a5 = x[4] - x[5], a6 = x[6] + x[7], a7 = x[6] - x[7];
    const float b0 = a0 + a2, b2 = a0 - a2, b1 = a1 + a3, b3 = a1 - a3;
    const float b4 = a4 + a6, b6 = a4 - a6, b5 = a5 + a7, b7 = a5 - a7;
    const float c0 = b0 + b4, c4 = b0 - b4, c1 = b1 + b5, c5 = b1 - b5;
    const float c2 = b2 + b6, c6 = b2 - b6, c3 = b3 + b7, c7 = b3 - b7;
    return {c7, c4, c2, c6, c5, c1, c0, c3};
}

// ---- line banks -----------------------------------------------------------------------------

LineBank::LineBank(float maxDelayMs, float rate)
    : lines{DelayLine(maxDelayMs, rate), DelayLine(maxDelayMs, rate), DelayLine(maxDelayMs, rate),
            DelayLine(maxDelayMs, rate), DelayLine(maxDelayMs, rate), DelayLine(maxDelayMs, rate),
            DelayLine(maxDelayMs, rate), DelayLine(maxDelayMs, rate)} {}

void LineBank::setSampleRate(float rate) noexcept {
    for (DelayLine& line : lines)
        line.setSampleRate(rate);
}

void LineBank::clear() noexcept {
    for (DelayLine& line : lines)
        line.clear();
}

TapNetwork::TapNetwork(float rate) : LineBank(40.0f, rate) {}

void TapNetwork::setTapDelays() noexcept {
    for (int i = 0; i < kLines; ++i)
        (*this)[i].setDelay(20.0f + 20.0f * kDelayRatios[static_cast<size_t>(i)]);
}

DiffusionNetwork::DiffusionNetwork(float rate) : LineBank(80.0f, rate) {}

void DiffusionNetwork::setSize(float v) noexcept {
    const float m = v * 70.0f + 50.0f - 40.0f;
    for (int i = 0; i < kLines; ++i) {
        float d = m * kDelayRatios[static_cast<size_t>(i)];
        d = d > 0.0f ? d : 0.0f;
        (*this)[i].setDelay(d > m ? m : d);
    }
}

// ---- feedback network -----------------------------------------------------------------------

FeedbackNetwork::FeedbackNetwork(float rate) : LineBank(240.0f, rate) {
    // Only the rate fields are set here. The biquads get their first coefficients when a setter or
    // setSampleRate runs updateDecay.
    for (DecayFilter& f : filters) {
        f.rate = rate;
        f.period = 1.0f / rate;
    }
}

void FeedbackNetwork::setDensity(float v) noexcept {
    const float m = (0.7f * v + 0.3f) * 250.0f - 10.0f;
    for (int i = 0; i < kLines; ++i) {
        float d = 10.0f + (m - 10.0f) * kDelayRatios[static_cast<size_t>(i)];
        d = d > 10.0f ? d : 10.0f;
        (*this)[i].setDelay(d > m ? m : d);
    }
    updateDecay();
}

// The time must be above 0, since updateDecay divides by it.
void FeedbackNetwork::setDecayTime(float seconds) noexcept {
    decayTime = seconds;
    updateDecay();
}

void FeedbackNetwork::setHighMultiplier(float m) noexcept {
    mHigh = m;
    updateDecay();
}

void FeedbackNetwork::setSampleRate(float rate) noexcept {
    LineBank::setSampleRate(rate);
    for (DecayFilter& f : filters) {
        f.rate = rate;
        f.period = 1.0f / rate;
    }
    // The design reads each filter's period, so it has to come after the loop above.
    updateDecay();
    clear();
}

// Hides LineBank::clear, which is not virtual: a call through a LineBank reference would empty the
// lines but leave the filter states and carried.
void FeedbackNetwork::clear() noexcept {
    LineBank::clear();
    for (DecayFilter& f : filters)
        f.biquad.clear();
    carried.fill(0.0f);
}

void FeedbackNetwork::updateDecay() noexcept {
    const float base = std::pow(10.0f, -0.006f / decayTime);
    float sum = 0.0f;
    for (int i = 0; i < kLines; ++i) {
        DecayFilter& f = filters[static_cast<size_t>(i)];
        const float d = (*this)[i].getDelay();
        // Decibels lost in one pass through a line of d ms: 100 ms at a decay time of 1 s loses 6
        // dB, and with mHigh = 0.5 the high band loses 12 dB.
        const float db = -0.06f * d / decayTime;
        f.gLow = db / mLow;
        f.gMid = db / mMid;
        f.gHigh = db / mHigh;
        const float top = 0.499f * f.rate;
        f.fLow = std::clamp(fLow, 0.0f, top);
        f.fHigh = std::clamp(fHigh, 0.0f, top);
        // The design takes the crossovers as they are (250 Hz and 5 kHz lie below every
        // supported rate's limit).
        const float t = std::exp((f.gLow - f.gMid) * 0.115129255f);
        // First-order section with gain t at zero frequency and 1 at the top. With equal low and
        // middle gains t is 1, its zero and pole coincide and it drops out.
        const float k1 = networkFastTan(fLow * f.period) / std::sqrt(t);
        const float nL = 1.0f / (k1 + 1.0f);
        const float a1L = (k1 - 1.0f) * nL;
        const float bL = (t * k1 - 1.0f) / (t * k1 + 1.0f);
        const float gL = (t * k1 + 1.0f) * nL;
        const float u = std::exp((f.gMid - f.gHigh) * 0.115129255f);
        const float k2 = networkFastTan(fHigh * f.period) / std::sqrt(u);
        const float nH = 1.0f / (k2 + 1.0f);
        const float a1H = (k2 - 1.0f) * nH;
        const float bH = (u * k2 - 1.0f) / (u * k2 + 1.0f);
        const float gH = (u * k2 + 1.0f) * nH;
        const float g = std::exp(f.gHigh * 0.115129255f) * gL * gH;
        // Multiplies the two first-order sections out into one biquad. At low frequencies the
        // factors t and u lift the high-band gain to gLow, above fLow only u is left and gives
        // gMid, and at the top gHigh remains.
        f.biquad.b0 = g;
        f.biquad.b1 = (bL + bH) * g;
        f.biquad.b2 = bL * bH * g;
        f.biquad.a1 = a1L + a1H;
        f.biquad.a2 = a1L * a1H;
        // Energy kept by one pass. Eight lines of 100 ms at 1 s would sum to about 2.01 and give
        // an input gain near 1.73; the band multipliers play no part in it.
        sum += std::pow(base, d);
    }
    // Every term of the sum lies below 1, so the root stays real.
    inputGain = std::sqrt(8.0f / sum - 1.0f);
}

Frame FeedbackNetwork::process(const Frame& q) noexcept {
    Frame y;
    Frame v;
    for (size_t i = 0; i < kLines; ++i) {
        // Uses the line outputs of the previous frame, because this frame's outputs exist only
        // after the mix below has been fed in.
        y[i] = filters[i].biquad.processSample(carried[i], 0);
        v[i] = (inputGain * q[i] + y[i]) * kNetworkInverseSqrt8;
    }
    const Frame mixed = hadamardMix(v);
    for (int i = 0; i < kLines; ++i)
        carried[static_cast<size_t>(i)] = (*this)[i].process(mixed[static_cast<size_t>(i)]);
    return y;
}

} // namespace Dvk::Fx::Reverb
