/*
 * Turns normalised parameters into filter coefficients, glides towards them and filters two
 * channels with one shared set. setParameter writes target and raises changed; processSlice
 * derives one step per coefficient from target minus current, adds it after each sample and lets
 * runChannel filter with current. prepare rebuilds the targets and copies them to current, so
 * playback starts without a glide. computeCurve draws from stored values, targets and the two cut
 * frequencies, so the display shows where a glide will end, not where it stands.
 */
#include "dsp/effects/utility/FourBandEQ.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

// The range of the four band gains, ± dB.
constexpr float kEqGainRange = 15.0f;
constexpr float kEqTwoPi = 6.2831855f;

const xrParameterTypeCutBoost kEqOutputType("%+.1f", "dB", 0, 0, true, -20.0f, 20.0f);

struct FourBandEqTypes {
    xrParameterTypeCutBoost gain{"%+.1f", "dB", 0, 0, true, -kEqGainRange, kEqGainRange};
    xrParameterTypeExp lowFreq{"Hz", nullptr, 20.0f, 1000.0f};
    xrParameterTypeExp midFreq{"Hz", nullptr, 40.0f, 16000.0f};
    xrParameterTypeExp highFreq{"Hz", nullptr, 2000.0f, 20000.0f};
    xrParameterTypeExp lowCut{"Hz", nullptr, 10.0f, 1000.0f};
    xrParameterTypeExp highCut{"Hz", nullptr, 200.0f, 20000.0f};
    xrParameterTypeQ q;
};

const FourBandEqTypes& eqTypes() {
    // Built on the first call and kept until the program ends, so the row table can hold pointers
    // to its members.
    static const FourBandEqTypes types;
    return types;
}

const xrParameterEntry* eqRows() {
    const FourBandEqTypes& t = eqTypes();
    // The rows follow the order of the Parameter enum. setMidBand also needs gain, frequency and Q
    // to be neighbours in that order.
    static const xrParameterEntry rows[FourBandEQ::kNumParameters] = {
        {"LowGain", "Low Gain", &t.gain, nullptr, 0, 0, 0.5f, 0},
        {"LowFreq", "Low Freq", &t.lowFreq, nullptr, 0, 0, 0.5f, 0},
        {"MidGain", "Mid Gain", &t.gain, nullptr, 0, 0, 0.5f, 0},
        {"MidFreq", "Mid Freq", &t.midFreq, nullptr, 0, 0, 0.5f, 0},
        {"MidQ", "Mid Q", &t.q, nullptr, 0, 0, 0.5f, 0},
        {"HiMidGain", "High Mid Gain", &t.gain, nullptr, 0, 0, 0.5f, 0},
        {"HiMidFreq", "High Mid Freq", &t.midFreq, nullptr, 0, 0, 0.5f, 0},
        {"HiMidQ", "High Mid Q", &t.q, nullptr, 0, 0, 0.5f, 0},
        {"HighGain", "High Gain", &t.gain, nullptr, 0, 0, 0.5f, 0},
        {"HighFreq", "High Freq", &t.highFreq, nullptr, 0, 0, 0.5f, 0},
        {"LowCut", "Low Cut", &t.lowCut, nullptr, 0, 0, 0.5f, 0},
        {"HighCut", "Hig hCut", &t.highCut, nullptr, 0, 0, 0.5f, 0},
        {"Output", "Output", &kEqOutputType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// The damping a mid band may use while its frequency glides, from its current coefficient.
float glidingDampingLimit(float frequency) noexcept {
    // With fixed coefficients, a mid band's recursion stays stable while 2 * damping * frequency +
    // frequency² is below 4. At a frequency coefficient of 1 that allows a damping below 1.5, and
    // this polynomial gives about 1.40; at 0.13 it gives about 7, above the largest damping of
    // 3.5, so low bands are not limited.
    const float n = 1.98f - frequency;
    return (0.15f * n * n + 0.3f) * n * n * n + n;
}

} // namespace

FourBandEQ::FourBandEQ(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(eqRows(), kNumParameters, kNumParameters);
}

FourBandEQ::~FourBandEQ() = default;

// The returned pointers lead into this object: they are good only while it lives, and the next
// curve request overwrites the points.
const void* FourBandEQ::getProperty(uint64_t id, int64_t& size) {
    if (id == static_cast<uint64_t>(kCurvePointsProperty)) {
        size = 4;
        return &curvePoints;
    }
    if (id == static_cast<uint64_t>(kCurveProperty) || id == static_cast<uint64_t>(fourCharCode("eqcv"))) {
        computeCurve();
        size = static_cast<int64_t>(curvePoints - 1) * 4;
        return curve.data();
    }
    size = 0;
    return nullptr;
}

// Derives one mid band's three targets together, as the frequency coefficient depends on the
// damping and the damping on the sign of the gain. It reads gain, frequency and Q at gainIndex, +1
// and +2, and writes frequency, gain and damping from first on, so both enums must keep these
// runs.
void FourBandEQ::setMidBand(int gainIndex, Coefficient first) noexcept {
    const FourBandEqTypes& t = eqTypes();
    // At full boost g is exp(1.725), about 5.6 or +15 dB. MidBand::run doubles k by summing two
    // samples, so at the centre the band adds g - 1 to the dry signal.
    const float g = std::exp(0.23f * kEqGainRange * (values[gainIndex] - 0.5f));
    const float k = (g - 1.0f) * 0.5f;
    // A cut doubles the damping: the dip is as wide, in octaves, as the peak of the same gain.
    const float d = (1.75f - 1.7f * values[gainIndex + 2]) * (k >= 0.0f ? 1.0f : 2.0f);
    const float f = t.midFreq.normalisedToPlain(values[gainIndex + 1]);
    const float c = 1.0f - std::cos(kEqTwoPi * f * inverseSampleRate);
    const float h = 0.5f * c * d;
    // This is the positive root of F² + c * d * F = 2c. With no damping it would be 2 * sin(w /
    // 2); the damping term pulls it lower, which keeps a settled band stable even with wide
    // settings.
    target[first] = std::sqrt(h * h + 2.0f * c) - h;
    target[first + 1] = k;
    target[first + 2] = d;
}

void FourBandEQ::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    const FourBandEqTypes& t = eqTypes();
    const float T = inverseSampleRate;
    const float G = kEqGainRange;
    switch (index) {
    case kLowGain:
    case kLowFreq: {
        // A is the square root of the shelf's gain: +15 dB gives A of about 2.37 and A² of about
        // 5.6. The stored factor is half of A² - 1 because the shelf input is a sum of two
        // samples.
        const float A = std::exp((values[kLowGain] - 0.5f) * G * 0.115f);
        const float f = t.lowFreq.normalisedToPlain(values[kLowFreq]);
        target[kLowShelfCoefficient] = f * T * 13.0f / A;
        target[kLowShelfGain] = (A * A - 1.0f) * 0.5f;
        break;
    }
    case kMidGain:
    case kMidFreq:
    case kMidQ: setMidBand(kMidGain, kMid1Frequency); break;
    case kHiMidGain:
    case kHiMidFreq:
    case kHiMidQ: setMidBand(kHiMidGain, kMid2Frequency); break;
    case kHighGain:
    case kHighFreq: {
        const float A = std::exp(0.115f * G * (values[kHighGain] - 0.5f));
        const float w = t.highFreq.normalisedToPlain(values[kHighFreq]) * T;
        const float v = 3.14f * w - 2.0f * w * w;
        // The cap at 1 makes the high shelf's low-pass follow its input exactly at most, instead
        // of overshooting it.
        target[kHighShelfCoefficient] = std::min(1.0f, ((1.0f - A) * 0.7f * v + A) * v);
        target[kHighShelfGain] = (A * A - 1.0f) * 0.5f;
        break;
    }
    case kLowCut:
        lowCutHz = t.lowCut.normalisedToPlain(value);
        target[kLowCutCoefficient] = onePoleCoefficient(std::min(lowCutHz * T, 0.49f));
        break;
    case kHighCut:
        highCutHz = t.highCut.normalisedToPlain(value);
        // The cuts' corners stay below half the rate: past about 0.75 of it the coefficient
        // passes 2 and the one-pole rings up (a 20 kHz high cut at 22.05 kHz ran up to NaN).
        target[kHighCutCoefficient] = onePoleCoefficient(std::min(highCutHz * T, 0.49f));
        break;
    // The output gain runs from 0.1 at 0 through 1 at 0.5 to 10 at 1, which is -20, 0 and +20 dB.
    default: target[kOutputGain] = std::exp(4.6052f * value - 2.3026f); break;
    }
    changed = true;
}

bool FourBandEQ::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    // The loop above raised changed through setParameter. With current set equal to target there
    // is nothing left to glide, so it is lowered again.
    changed = false;
    channels = {};
    current = target;
    return true;
}

// Runs the mid bands in series, then both shelves side by side on their result, then high cut, low
// cut and output gain. The dampings come in as arguments because processSlice may have limited
// them for this sample.
float FourBandEQ::runChannel(Channel& c, float x, float damping1, float damping2) noexcept {
    const float* k = current.data();
    const float y1 = x + c.mid1.run(x, k[kMid1Gain], damping1, k[kMid1Frequency]);
    const float y2 = y1 + c.mid2.run(y1, k[kMid2Gain], damping2, k[kMid2Frequency]);
    const float z = y2 + c.previousShelfInput;
    // The shelf gain sits inside this low-pass, so at low frequencies low settles at (A² - 1) *
    // y2, and adding y2 gives A² * y2.
    c.low = (k[kLowShelfGain] * z - c.low) * k[kLowShelfCoefficient] + c.low;
    c.high = (z - c.high) * k[kHighShelfCoefficient] + c.high;
    c.previousShelfInput = y2;
    // Twice the input minus its low-pass leaves the highs: at a steady level high equals 2 * y2
    // and the high shelf adds nothing.
    const float y3 = (2.0f * y2 - c.high) * k[kHighShelfGain] + c.low + y2;
    c.highCut = (y3 - c.highCut) * k[kHighCutCoefficient] + c.highCut;
    c.lowCut = (c.highCut - c.lowCut) * k[kLowCutCoefficient] + c.lowCut;
    // Subtracting the low-pass state from its own input turns the last one-pole into a high-pass.
    return (c.highCut - c.lowCut) * k[kOutputGain];
}

void FourBandEQ::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, status, at); });
}

void FourBandEQ::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (status != nullptr) {
        // A pending glide keeps the filter running after the tail has ended, so that current still
        // reaches its targets. When neither holds, the slice is flagged silent and the output
        // buffers are left unwritten.
        if (!continueTail(*status, frames) && !changed) {
            *status |= kOutputSilent;
            return;
        }
        *status &= ~kOutputSilent;
    }
    std::array<float, kNumCoefficients> step{};
    const bool gliding = changed;
    if (gliding) {
        // Lowered first and raised again by each coefficient still on its way, so the glide ends
        // in the first slice where all of them snap to their targets.
        changed = false;
        for (int i = 0; i < kNumCoefficients; ++i) {
            // The step stays constant for the whole slice, which therefore covers frames *
            // smoothingCoefficient of the distance; that product must not exceed 1, or current
            // would pass its target.
            step[i] = (target[i] - current[i]) * smoothingCoefficient;
            if (std::fabs(step[i]) < 1e-6f) {
                current[i] = target[i];
                step[i] = 0.0f;
            } else {
                changed = true;
            }
        }
    }
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int i = 0; i < frames; ++i) {
        float damping1 = current[kMid1Damping], damping2 = current[kMid2Damping];
        // Frequency and damping move separately in a glide and can form pairs that setMidBand
        // would not produce, hence the limit. Settled coefficients are used as they are.
        if (gliding) {
            damping1 = std::min(damping1, glidingDampingLimit(current[kMid1Frequency]));
            damping2 = std::min(damping2, glidingDampingLimit(current[kMid2Frequency]));
        }
        // Both inputs are read before either output is written, so the buffers may overlap in
        // place.
        const float l = runChannel(channels[0], inL[i], damping1, damping2);
        const float r = runChannel(channels[1], inR[i], damping1, damping2);
        outL[i] = l;
        outR[i] = r;
        // Stepping after both channels have run gives left and right the same coefficients for
        // each sample.
        if (gliding)
            for (int c = 0; c < kNumCoefficients; ++c)
                current[c] += step[c];
    }
    for (Channel& c : channels) {
        // Clears tiny remainders before they decay into denormal numbers, which can be slow to
        // compute.
        if (std::fabs(c.low) < 1e-8f)
            c.low = 0.0f;
        if (std::fabs(c.high) < 1e-8f)
            c.high = 0.0f;
    }
}

// The display curve in dB. Normalised values are read within 0..1 and every index is checked,
// so that no value a host may store moves a write outside the curve.
void FourBandEQ::computeCurve() noexcept {
    const int n = curvePoints;
    const int m = n - 1;
    const float G = kEqGainRange;
    const auto x = [this](int index) noexcept { return std::clamp(values[index], 0.0f, 1.0f); };
    const auto add = [&](int i, float dB) noexcept {
        if (i >= 0 && i < n)
            curve[static_cast<size_t>(i)] += dB;
    };
    // The first call must replace, as that is what wipes the previous curve; the second adds to
    // it. A band with almost no gain draws nothing but still clears when asked to replace.
    const auto midTerm = [&](int gainIndex, Coefficient gainFactor, bool replace) noexcept {
        if (std::fabs(target[gainFactor]) <= 0.01f) {
            if (replace)
                curve.fill(0.0f);
            return;
        }
        const float height = G * (2.0f * x(gainIndex) - 1.0f);
        // The bell falls to half its height 1 / sqrt(e) points from the centre: about 90 points at
        // Q 0 and 4.5 at Q 1.
        const float e = std::exp(6.0f * x(gainIndex + 2) - 9.0f);
        // Maps 40 Hz..16 kHz onto the logarithmic axis: position 0.1 is about 40 Hz and 0.967
        // about 16 kHz.
        const float centre = (0.867f * x(gainIndex + 1) + 0.1f) * static_cast<float>(m);
        for (int i = 0; i < n; ++i) {
            const float d = static_cast<float>(i) - centre;
            const float term = height / (e * d * d + 1.0f);
            curve[static_cast<size_t>(i)] = replace ? term : curve[static_cast<size_t>(i)] + term;
        }
    };
    midTerm(kMidGain, kMid1Gain, true);
    midTerm(kHiMidGain, kMid2Gain, false);

    const int a = static_cast<int>((0.5663f * x(kLowFreq) + 0.1f) * static_cast<float>(m));
    const int b = static_cast<int>((0.3333f * x(kHighFreq) + 0.5667f) * static_cast<float>(m));
    // Half the shelf's gain in dB, which is the height drawn at its midpoint; the plateau reaches
    // twice that, up to 15 dB.
    const float gl = (x(kLowGain) - 0.5f) * G;
    const float gh = (x(kHighGain) - 0.5f) * G;
    add(a, gl);
    add(b, gh);
    int steps = 0;
    // Draws both slopes outwards from their midpoints as parabolas. With 512 points, o stays
    // positive up to j = 170, so each side spans about a third of the curve, falling to 0 on one
    // side and rising to the full gain on the other.
    for (int j = 1;; ++j) {
        const float o = 1.0f - 3.0f * static_cast<float>(j) / static_cast<float>(m);
        if (!(o > 0.0f))
            break;
        const float t = o * o;
        add(a + j, gl * t);
        add(a - j, (2.0f - t) * gl);
        add(b - j, gh * t);
        add(b + j, (2.0f - t) * gh);
        steps = j;
    }
    // Fills the plateaus the slopes did not reach. A negative bound runs no pass, and the slopes
    // already wrote a - steps and b + steps.
    for (int i = 0; i < std::min(a - steps, n); ++i)
        add(i, 2.0f * gl);
    for (int i = std::max(b + steps + 1, 0); i < n; ++i)
        add(i, 2.0f * gh);

    for (int i = 0; i < n; ++i) {
        const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / static_cast<double>(m));
        const double h = f / static_cast<double>(highCutHz);
        const double l = f / static_cast<double>(lowCutHz);
        // The high cut is 3 dB down at its corner. The low cut is drawn as 1 minus the low-pass
        // magnitude, about -10.7 dB at its corner; l is above 0 here, so the logarithm never
        // receives 0.
        const double cut = -10.0 * std::log10(h * h + 1.0) + 20.0 * std::log10(1.0 - std::sqrt(1.0 / (l * l + 1.0)));
        curve[static_cast<size_t>(i)] += static_cast<float>(cut);
    }
}

} // namespace Vantor::Q6Z
