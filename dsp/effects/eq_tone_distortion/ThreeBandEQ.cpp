/*
 * Runs each sample through a resonant mid band and then through low and high shelves built from
 * one-pole filters, with an output gain at the end. applyParameter turns the stored values into
 * target coefficients, and process moves the current ones towards them, so tick only ever sees the
 * current set. Mono mode runs one channel state and writes its result to both outputs. The
 * property methods serve a display: they set a point count and return a drawn curve and marker
 * positions.
 */
#include "dsp/effects/eq_tone_distortion/ThreeBandEQ.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

// The band range in dB; the gain formulas use it too.
constexpr float kThreeBandRange = 15.0f;

const xrParameterTypeCutBoost kThreeBandGainType("%+.1f", "dB", 0, 0, true, -kThreeBandRange, kThreeBandRange);
const xrParameterTypeCutBoost kThreeBandOutputType("%+.1f", "dB", 0, 0, true, -20.0f, 20.0f);
const xrParameterTypeExp kThreeBandLowFreqType("Hz", nullptr, 20.0f, 1000.0f);
const xrParameterTypeExp kThreeBandMidFreqType("Hz", nullptr, 40.0f, 16000.0f);
const xrParameterTypeExp kThreeBandHighFreqType("Hz", nullptr, 2000.0f, 20000.0f);
const xrParameterTypeQ kThreeBandQType;
const xrParameterTypeOnOff kThreeBandMonoType("%d", nullptr, 0, 1, true, 1);

const xrParameterEntry* threeBandTable() {
    static const xrParameterEntry rows[ThreeBandEQ::kNumValues] = {
        {"LowGain", "Low Gain", &kThreeBandGainType, nullptr, 0, 0, 0.5f, 0},
        {"LowFreq", "Low Freq", &kThreeBandLowFreqType, nullptr, 0, 0, 0.5f, 0},
        {"MidGain", "Mid Gain", &kThreeBandGainType, nullptr, 0, 0, 0.5f, 0},
        {"MidFreq", "Mid Freq", &kThreeBandMidFreqType, nullptr, 0, 0, 0.5f, 0},
        {"MidQ", "Mid Q", &kThreeBandQType, nullptr, 0, 0, 0.5f, 0},
        {"HighGain", "High Gain", &kThreeBandGainType, nullptr, 0, 0, 0.5f, 0},
        {"HighFreq", "High Freq", &kThreeBandHighFreqType, nullptr, 0, 0, 0.5f, 0},
        {"Output", "Output", &kThreeBandOutputType, nullptr, 0, 0, 0.5f, 0},
        {"MonoMode", "MonoMode", &kThreeBandMonoType, nullptr, 0, 0, 0.0f, 0},
    };
    return rows;
}

} // namespace

ThreeBandEQ::ThreeBandEQ(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(threeBandTable(), kNumEntries, kNumValues);
}

ThreeBandEQ::~ThreeBandEQ() = default;

void ThreeBandEQ::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= kNumValues)
        return;
    xrDSP::setParameter(index, value);
    applyParameter(index);
    // Mono is a switch with nothing to glide, so it starts no ramp and holds from the next block.
    if (index != kMonoMode)
        ramping = true;
}

void ThreeBandEQ::applyParameter(int64_t index) noexcept {
    const float* v = values;
    // Values can be set before a sample rate is known; the fallback avoids a division by zero.
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    constexpr float K = kThreeBandRange;
    switch (index) {
    case kLowGain:
    case kLowFreq: {
        // d is the square root of the shelf gain. Gain 1 gives d = 2.369 and d * d = 5.61, about
        // +15 dB, and 0.5 gives d = 1, where kHL is 0 and the shelf vanishes.
        const float d = std::exp((v[kLowGain] - 0.5f) * K * 0.115f);
        const float f = kThreeBandLowFreqType.normalisedToPlain(v[kLowFreq]);
        target[kEL] = f * (1.0f / rate) * 13.0f / d;
        target[kHL] = (d * d - 1.0f) / 2.0f;
        break;
    }
    case kMidGain:
    case kMidFreq:
    case kMidQ: {
        // Gain 1 gives b = 2.306, so that 1 + 2b is 5.61, about +15 dB; gain 0.5 gives 0 and a cut
        // gives a negative b. Cuts get twice the damping in the next line.
        const float b = (std::exp((v[kMidGain] - 0.5f) * K * 0.23f) - 1.0f) / 2.0f;
        const float zeta = (1.75f - 1.7f * v[kMidQ]) * (b < 0.0f ? 2.0f : 1.0f);
        const float f = kThreeBandMidFreqType.normalisedToPlain(v[kMidFreq]);
        const float c = std::cos(6.2831855f * f / rate);
        const float q = (1.0f - c) * zeta / 2.0f;
        target[kB] = b;
        target[kZeta] = zeta;
        // The positive root of m * m + 2 * q * m = 2 * (1 - c). Without damping it would be 2 *
        // sin(pi * f / rate). For 8 kHz at 48 kHz, c is 0.5; with zeta 0.9, q is 0.225 and the
        // result is about 0.8.
        target[kM] = std::sqrt(q * q + 2.0f * (1.0f - c)) - q;
        break;
    }
    case kHighGain:
    case kHighFreq: {
        const float d = std::exp(K * 0.115f * (v[kHighGain] - 0.5f));
        const float phi = kThreeBandHighFreqType.normalisedToPlain(v[kHighFreq]) / rate;
        const float phi1 = 3.14f * phi - 2.0f * phi * phi;
        // The cap keeps the one-pole from overshooting its input. At 12 kHz and 48 kHz phi1 is
        // 0.66: a flat band (d = 1) gives 0.66, while full boost (d = 2.369) works out at about
        // 1.15 and is cut to 1.
        target[kEH] = std::min(1.0f, ((1.0f - d) * 0.7f * phi1 + d) * phi1);
        target[kHH] = (d * d - 1.0f) / 2.0f;
        break;
    }
    // 0.5 gives a gain of 1, while 0 and 1 give 0.1 and 10, that is -20 and +20 dB.
    case kOutput: target[kJ] = std::exp(4.6052f * v[kOutput] - 2.3026f); break;
    default: mono = v[kMonoMode] >= 0.5f; break;
    }
}

bool ThreeBandEQ::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (int64_t i = 0; i < kNumEntries; ++i)
        ThreeBandEQ::setParameter(i, values[i]);
    // The setParameter calls above raised the flag; with current copied from target below, there
    // is nothing left to glide.
    ramping = false;
    left = Channel{};
    right = Channel{};
    current = target;
    return true;
}

float ThreeBandEQ::tick(float x, Channel& c, const std::array<float, kNumWorking>& w, bool ramp, bool midOn) noexcept {
    float y = x;
    if (midOn) {
        float zeta = w[kZeta];
        if (ramp) {
            // Keeps the resonator stable while its frequency and damping glide.
            const float l = 1.98f - w[kM];
            // The limit tightens as kM grows: at 0.8 it is about 2.0 and leaves a zeta of 0.9
            // alone, at 1.9 it is about 0.08.
            zeta = std::min(zeta, l + l * l * l * (0.15f * l * l + 0.3f));
        }
        // s1 uses the old s2, and s2 then uses the new s1; swapping the two updates changes the
        // filter. The 1e-8 keeps the states out of the denormal range.
        c.s1 += w[kM] * (zeta * ((c.xp + x) * w[kB] + 1e-8f - c.s1) - c.s2);
        c.s2 += w[kM] * c.s1;
        c.xp = x;
        y = x + c.s1;
    }
    // Both shelves filter yp + y, which is 2y for a constant signal and 0 at half the sample rate.
    // That is why kHL and kHH carry a division by 2: at low frequencies c.lp settles at (d * d -
    // 1) * y, and adding y gives the gain d * d.
    c.lp += w[kEL] * (w[kHL] * (c.yp + y) - c.lp);
    c.hp += w[kEH] * ((c.yp + y) - c.hp);
    c.yp = y;
    // 2y - c.hp is 0 for a constant signal and 2y at half the sample rate, so the high shelf acts
    // at the top only.
    return w[kJ] * (y + c.lp + w[kHH] * (2.0f * y - c.hp));
}

void ThreeBandEQ::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    uint64_t none = 0;
    uint64_t& flags = status != nullptr ? *status : none;
    if (!continueTail(flags, frames)) {
        flags |= kOutputSilent;
        if (!ramping)
            return;
    }
    flags &= ~kOutputSilent;

    std::array<float, kNumWorking> steps{};
    bool ramp = false;
    if (ramping) {
        ramping = false;
        for (size_t k = 0; k < kNumWorking; ++k) {
            // The step covers a share of the remaining distance per frame and is recomputed each
            // block; below 1e-6 the value snaps, so the glide can end.
            const float step = (target[k] - current[k]) * smoothingCoefficient;
            if (std::fabs(step) < 1e-6f) {
                current[k] = target[k];
            } else {
                steps[k] = step;
                ramping = ramp = true;
            }
        }
    }
    // Outside a glide a mid band at (nearly) 0 dB is skipped and its states cleared.
    const bool midOn = ramp || std::fabs(current[kB]) > 0.01f;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    if (mono) {
        // Reads input 0 instead of output 0: they are the same buffer when the owner renders in
        // place, the one case where output 0 holds the input; with separate buffers output 0
        // holds the last block's result, and the effect would feed on its own output.
        const float* inL = inputs[0] + offset;
        for (int i = 0; i < frames; ++i) {
            const float y = tick(inL[i], left, current, ramp, midOn);
            outL[i] = outR[i] = y;
            if (ramp) {
                for (size_t k = 0; k < kNumWorking; ++k)
                    current[k] += steps[k];
            }
        }
    } else {
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        for (int i = 0; i < frames; ++i) {
            // Both inputs are read before either output is written, so an output that shares a
            // buffer with an input cannot spoil this frame.
            const float xl = inL[i], xr = inR[i];
            outL[i] = tick(xl, left, current, ramp, midOn);
            outR[i] = tick(xr, right, current, ramp, midOn);
            if (ramp) {
                for (size_t k = 0; k < kNumWorking; ++k)
                    current[k] += steps[k];
            }
        }
    }
    if (!midOn) {
        for (Channel* c : {&left, &right})
            c->s1 = c->s2 = c->xp = 0.0f;
    }
    // The shelf states have no bias like that of the mid band, so tiny values are set to zero once
    // a block, before they turn denormal.
    for (Channel* c : {&left, &right}) {
        if (std::fabs(c->lp) < 1e-8f)
            c->lp = 0.0f;
        if (std::fabs(c->hp) < 1e-8f)
            c->hp = 0.0f;
    }
}

bool ThreeBandEQ::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id != kCurveCountProperty || data == nullptr || size < 4)
        return false;
    int32_t n = 0;
    // A copy, because data need not be aligned for an int32_t.
    std::memcpy(&n, data, sizeof n);
    // The curve buffer holds 512 points and the curve needs two: other counts are refused (and
    // answer false), so that the curve never writes past the buffer.
    if (n < 2 || n > kMaxCurvePoints)
        return false;
    curveCount = n;
    return true;
}

// The returned pointers lead into this object, so a later query or count change can alter what
// they show; an unknown id gives size 0 and null.
const void* ThreeBandEQ::getProperty(uint64_t id, int64_t& size) {
    if (id == kCurveCountProperty) {
        size = 4;
        return &curveCount;
    }
    if (id == kCurveProperty) {
        computeCurve();
        size = static_cast<int64_t>(curveCount - 1) * 4;
        return curve.data();
    }
    if (id == kMarkerProperty) {
        const float last = static_cast<float>(curveCount - 1);
        markers[0] = 0;
        int slot = 1;
        for (float k : {0.5663f, 0.1f, 0.9677f, 0.6667f})
            markers[static_cast<size_t>(slot++)] = static_cast<int32_t>(k * last + 0.5f);
        markers[5] = curveCount - 1;
        size = 24;
        return markers.data();
    }
    size = 0;
    return nullptr;
}

// Draws a stylised picture from the parameter values, not a computed frequency response: a bell
// for the mid band, then two shelves added on top.
void ThreeBandEQ::computeCurve() noexcept {
    const float* v = values;
    constexpr float K = kThreeBandRange;
    const int n = curveCount;
    const float b1 = static_cast<float>(n - 1);
    // The same threshold by which process skips the mid band, so a band that is not run is drawn
    // flat.
    const bool bump = std::fabs(current[kB]) > 0.01f;
    const float centre = (0.867f * v[kMidFreq] + 0.1f) * b1;
    const float sharpness = std::exp(6.0f * v[kMidQ] - 9.0f);
    for (int i = 0; i < n; ++i) {
        const float d = static_cast<float>(i) - centre;
        // The height is K at full gain, and half of it is left where sharpness * d * d reaches 1:
        // at MidQ 0.5 that is about 20 points from the centre.
        curve[static_cast<size_t>(i)] = bump ? K * (2.0f * v[kMidGain] - 1.0f) / (sharpness * d * d + 1.0f) : 0.0f;
    }
    const int iL = static_cast<int>((0.5663f * v[kLowFreq] + 0.1f) * b1);
    const int iH = static_cast<int>((0.3333f * v[kHighFreq] + 0.5667f) * b1);
    const float gL = (v[kLowGain] - 0.5f) * K;
    const float gH = (v[kHighGain] - 0.5f) * K;
    // The slopes may run off either end of the curve, so points outside it are dropped here.
    auto add = [&](int i, float dB) {
        if (i >= 0 && i < n)
            curve[static_cast<size_t>(i)] += dB;
    };
    add(iL, gL);
    add(iH, gH);
    int s = 0;
    // Draws both slopes outwards from their corners. A corner holds half the shelf, gL or gH; on
    // the shelf side (2 - o) rises towards twice that, on the other side o falls to 0. With 512
    // points mu reaches 0 after 170 steps, and s keeps that count for the fills below.
    for (;; ++s) {
        const float mu = 1.0f - 3.0f * static_cast<float>(s + 1) / b1;
        if (!(mu > 0.0f))
            break;
        const float o = mu * mu;
        add(iL + s + 1, gL * o);
        add(iL - s - 1, (2.0f - o) * gL);
        add(iH - s - 1, gH * o);
        add(iH + s + 1, (2.0f - o) * gH);
    }
    // Continues the full shelf from where the slope stopped, at iL - s, down to the first point;
    // if that lies off the curve, the loop does nothing.
    for (int i = 0; i < iL - s; ++i)
        add(i, 2.0f * gL);
    for (int i = iH + s + 1; i < n; ++i)
        add(i, 2.0f * gH);
}

} // namespace Vantor::Q6Z
