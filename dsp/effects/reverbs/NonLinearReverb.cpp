/*
 * Sums the stereo input to mono, filters it, turns it into a gated or reverse burst and mixes that
 * with a delayed stereo dry signal. Settings that would move a delay only raise a flag in
 * applyParameter; process acts on it at a block start, once the affected signal has faded, and
 * computeTaps then lays out the ring for the chosen shape. The filter and gain settings take
 * effect without a new layout. prepare has to come first: process returns at once while the ring
 * is empty.
 */
#include "dsp/effects/reverbs/NonLinearReverb.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

// The 1500 ms top stays below the 1.65 s line that prepare sizes, so a single wrap of the read
// position in process is enough. A longer range needs a longer line.
const xrParameterTypeSquared kDryDelayType("%.0f", "ms", 0, 0, true, 0.0f, 1500.0f);
const xrParameterTypeSquared kNonLinearPreDelayType("%.0f", "ms", 0, 0, true, 0.0f, 250.0f);
const xrParameterTypeSquared kNonLinearTimeType("%.0f", "ms", 0, 0, true, 0.0f, 1000.0f);
const xrParameterTypePercent kNonLinearPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

// computeTaps tests the normalised value, so 0.5 and above selects Reverse.
const xrParameterTypeString& shapeType() {
    static const xrParameterTypeString type("Gated|Reverse", -1);
    return type;
}

// Not const: 'PTCC' raises the "Mix" default of the class (every instance reads this table).
xrParameterEntry* nonLinearTable() {
    // The rows stand in the order of the Parameter enum, because values and applyParameter are
    // indexed by it.
    static xrParameterEntry rows[NonLinearReverb::kNumParameters] = {
        {"DryDelay", "Dry Delay", &kDryDelayType, nullptr, 0, 0, 0.0f, 0},
        {"PreDelay", "Pre-Delay", &kNonLinearPreDelayType, nullptr, 0, 0, 0.0f, 0},
        {"RevTime", "Time", &kNonLinearTimeType, nullptr, 0, 0, 0.5f, 0},
        {"Diffusion", "Diffusion", &kNonLinearPercentType, nullptr, 0, 0, 1.0f, 0},
        {"LowCut", "Low Cut", &sharedLowCutType(), nullptr, 0, 0, 0.5f, 0},
        {"HighCut", "High Cut", &sharedHighCutType(), nullptr, 0, 0, 0.75f, 0},
        {"Width", "Width", &kNonLinearPercentType, nullptr, 0, 0, 0.5f, 0},
        {"Shape", "Shape", &shapeType(), nullptr, 0, 0, 0.0f, 0},
        {"Mix", "Mix", &kNonLinearPercentType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// First column h, then the five gate lengths; length 7 is a whole multiple of lengths 8 to 11.
constexpr int32_t kGateTable[7][6] = {
    {1, 1512, 378, 252, 216, 168}, {1, 1680, 336, 280, 240, 210}, {1, 2520, 504, 360, 315, 280},
    {1, 3465, 693, 495, 385, 315}, {2, 2520, 504, 360, 315, 280}, {2, 3465, 693, 495, 385, 315},
    {3, 2520, 504, 360, 315, 280},
};

// Delay lengths in samples at scale 1. The first eleven belong to the first allpass run (taps 1 to
// 11), the last six to the second (taps 12 to 17).
constexpr float kReverseLengths[17] = {479,  719,  1069, 1567, 2309, 503,  757,  1123, 1657,
                                       2447, 3607, 659,  967,  1433, 2113, 3119, 4603};
constexpr float kGatedDiffuserLengths[6] = {659, 971, 1433, 2113, 3119, 4603};

} // namespace

// Skips the first column, so index 0 is the gate length itself, the one that tap 7 uses.
const int32_t* NonLinearReverb::gateLengths(int r) noexcept {
    return &kGateTable[std::clamp(r, 0, 6)][1];
}

NonLinearReverb::NonLinearReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : SharedRowsReverb(parent_, stream_, nonLinearTable(), kNumParameters, kMix) {}

NonLinearReverb::~NonLinearReverb() = default;

void NonLinearReverb::applyParameter(int64_t index, float x, float previous, float rate) noexcept {
    switch (index) {
    case kDryDelay: dryDelayChanged = true; break;
    case kPreDelay:
    case kRevTime:
    case kShape:
        // Smaller moves are ignored, so setting the same value again does not fade the reverb out.
        if (std::fabs(x - previous) > 0.001f) {
            retune = true;
            if (index == kRevTime)
                mute = static_cast<int32_t>(1.2f * x * rate);
        }
        break;
    case kLowCut: lowCut = onePoleCoefficient(sharedLowCutType().normalisedToPlain(x) / rate); break;
    case kHighCut: highCut = openableLowPass(x, rate); break;
    case kWidth:
        // A goal of 0.5 is the narrowest and 0 the widest. The wet goal also depends on Width,
        // which is why Mix is applied again.
        widthGoal = 0.5f - 0.5f * x;
        setParameter(kMix, values[kMix]);
        break;
    case kMix: {
        const float w = values[kWidth];
        dryGoal = 1.0f - x * x;
        // Both branches give 0.5 at x = 0.5, so the curve has no jump there. With Width at 0.5 as
        // well, the wet goal is 0.08 × 0.5 = 0.04.
        wetGoal = (0.1f - 0.04f * w) * (x < 0.5f ? 2.0f * x * x : x);
        break;
    }
    default: break;
    }
}

void NonLinearReverb::computeTaps() noexcept {
    retune = false;
    const float rate = sampleRate;
    preDelay = 2 * static_cast<int32_t>(kNonLinearPreDelayType.normalisedToPlain(values[kPreDelay]) * 0.001f * rate);
    const float t = values[kRevTime];
    DescendingTaps& taps = stageTaps;
    if (values[kShape] >= 0.5f) {
        reverse = true;
        const float tt = std::max(0.04f, t);
        // At 48 kHz a Time of 0.5 gives a scale of 0.625, so the first stage is 299 samples long.
        // The floor of 0.04 on Time keeps that stage from shrinking to nothing.
        scale = rate * 2.5f * (tt * tt) / 48000.0f;
        for (int k = 1; k <= 17; ++k)
            taps[k] = taps.after(taps[k - 1], static_cast<int32_t>(kReverseLengths[k - 1] * scale));
        taps.setActiveCount(18);
        taps.findLowest();
        return;
    }
    reverse = false;
    // The gate table is laid out for rates up to 48 kHz: above, the rate is halved (and the gate
    // lengths doubled) until it is at most 48 kHz. Halved once only, a rate past 96 kHz picked a
    // scale that grew with the rate squared and a layout longer than the ring (1.12 rings at 192 kHz
    // and Time at 1), whose taps lost their order and wrote below the buffer.
    float r = rate;
    int multiple = 1;
    while (r > 48000.0f) {
        r *= 0.5f;
        multiple *= 2;
    }
    // The wanted gate length in samples at the reduced rate. At 48 kHz a Time of 0.25 gives 2148,
    // hence row 1 and 1680 samples; a Time of 0.5 gives 8592, hence row 2 with h = 3 and 7560
    // samples.
    const float f = 0.716f * (t * t) * r;
    int h = 0;
    if (f > 7560.0f) {
        row = 2;
        h = static_cast<int>(f) / 2520;
    } else {
        row = std::min(static_cast<int>(f) / 1100, 6);
        h = kGateTable[row][0];
    }
    // Uses the full rate, not the halved one, because the diffuser lengths are not multiplied by
    // factor.
    scale = std::max(0.005f, static_cast<float>(h) * 0.1f * rate / 48000.0f);
    taps[0] = 0;
    // The combs feed back at unity gain, so old ring content under them would repeat without
    // decaying. The gate stays shut until it has been passed over.
    running = false;
    for (int k = 1; k <= 6; ++k)
        taps[k] = taps.after(taps[k - 1], static_cast<int32_t>(kGatedDiffuserLengths[k - 1] * scale));
    // At 192 kHz the rate is halved twice, so multiple is 4; with Time at 1, h is 13 and the gate
    // lasts 52 × 2520 = 131040 samples.
    factor = multiple * h;
    for (int k = 7; k <= 11; ++k)
        taps[k] = taps.after(taps[k - 1], factor * kGateTable[row][k - 6]);
    taps.setActiveCount(12);
    taps.findLowest();
}

bool NonLinearReverb::prepare(xrStreamInfo* stream_) {
    prepareRate(stream_);
    stageTaps[0] = 0;
    // 1.65 s holds the longest dry delay (1.5 s) and the longest reverse layout, about 1.52 s at
    // scale 2.5 and 48 kHz.
    ringLast = static_cast<int32_t>(1.65f * sampleRate);
    const auto ringSize = static_cast<size_t>(ringLast + 1);
    zeroBuffer(ring, ringSize);
    zeroBuffer(frames2, 2 * ringSize);
    stageTaps.setLastIndex(ringLast);
    position = 1;
    tailLength = 2 * static_cast<int64_t>(ringLast) + 1;
    high1 = high2 = lowState = 0.0f;
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // Start at the goals, so the first block has no fade-in.
    width = widthGoal;
    wet = wetGoal;
    dry = dryGoal;
    computeTaps();
    // Overrides computeTaps: the ring has just been zeroed, so the combs hold nothing to wait for.
    running = true;
    mute = 0;
    dryDelay = 2 * static_cast<int32_t>(kDryDelayType.normalisedToPlain(values[kDryDelay]) * 0.001f * sampleRate);
    // Applying the rows above raised this flag; the delay is already set, so no fade is needed.
    dryDelayChanged = false;
    return true;
}

void NonLinearReverb::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0 || ring.empty())
        return;
    // A pending change keeps the block running even in silence, so that its fade and new layout
    // can finish.
    if (outputFallsSilent(status, frames, tailCounter, tailLength) && !retune && !dryDelayChanged)
        return;
    if (dryDelayChanged && dry < 0.01f) {
        dryDelayChanged = false;
        dryDelay = 2 * static_cast<int32_t>(kDryDelayType.normalisedToPlain(values[kDryDelay]) * 0.001f * sampleRate);
    }
    if (retune && wet < 0.01f)
        computeTaps();
    // Counted in whole blocks, so the hold ends at a block boundary.
    if (mute > 0)
        mute -= frames;
    const auto span = static_cast<int32_t>(frames2.size()); // 2M + 2
    int32_t dryRead = position + dryDelay;
    if (dryRead >= span)
        dryRead -= span;
    int32_t preRead = position + preDelay;
    if (preRead >= span)
        preRead -= span;
    // The two shapes use width differently: Reverse scales its second run by 0 to 0.33, while
    // Gated uses the goal directly.
    const float widthStep =
        blockGlideStep(width, reverse ? 0.33f - 0.66f * widthGoal : widthGoal, smoothingCoefficient);
    const float dryStep = blockGlideStep(dry, dryDelayChanged ? 0.0f : dryGoal, smoothingCoefficient);
    const float wetStep = blockGlideStep(wet, (retune || mute > 0) ? 0.0f : wetGoal, smoothingCoefficient);
    const float d = 0.4f + 0.6f * values[kDiffusion];
    const float inputScale = reverse ? 8.0f : 2.0f;

    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    float* A = frames2.data();
    float* B = ring.data();
    DescendingTaps& T = stageTaps;
    // Left samples sit at odd indices and right ones just below. With both delays stored as even
    // numbers, every position stays odd, and 1 wraps to the odd span - 1.
    auto down = [span](int32_t& p) { p = p == 1 ? span - 1 : p - 2; };
    // Allpass from tap a to tap b: out = B[Tb] − g·u, B[Ta] = u + g·out.
    auto allpass = [&](int a, int b, float g, float u) {
        // Tap b is read before the next stage writes to it as its own tap a. The stages therefore
        // have to run in ascending order.
        const float out = B[T[b]] - g * u;
        B[T[a]] = u + g * out;
        return out;
    };
    for (int i = 0; i < frames; ++i) {
        const float L = inL[i], R = inR[i];
        // The frame is stored before any read, so a delay of 0 returns the current sample.
        A[position] = L;
        A[position - 1] = R;
        down(position);
        float x = A[preRead] + A[preRead - 1];
        down(preRead);
        // The tiny offset keeps the filter states away from slow denormal numbers when the input
        // is silent.
        x = x * inputScale + 1e-8f;
        high1 += (x - high1) * highCut;
        high2 += (high1 - high2) * highCut;
        lowState += (high2 - lowState) * lowCut;
        const float y = high2 - lowState + 1e-8f;

        width += widthStep;
        float wetL = 0.0f, wetR = 0.0f;
        if (reverse) {
            float a = allpass(0, 1, 0.69f * d, y);
            a = allpass(1, 2, 0.59f * d, a);
            a = allpass(2, 3, 0.49f * d, a);
            const float a4 = allpass(3, 4, 0.39f * d, a);
            const float a5 = allpass(4, 5, 0.29f * d, a4);
            a = allpass(5, 6, 0.64f * d, a5);
            a = allpass(6, 7, 0.54f * d, a);
            a = allpass(7, 8, 0.44f * d, a);
            a = allpass(8, 9, 0.34f * d, a);
            a = allpass(9, 10, 0.24f * d, a);
            const float a11 = allpass(10, 11, 0.14f * d, a);
            // The second run branches off the fourth and fifth stages. It comes after allpass(10,
            // 11), which still needs the old content of tap 11.
            float b = B[T[12]] - 0.69f * d * a5;
            B[T[11]] = a4 + 0.69f * d * a5;
            b = allpass(12, 13, 0.59f * d, b);
            b = allpass(13, 14, 0.49f * d, b);
            b = allpass(14, 15, 0.39f * d, b);
            b = allpass(15, 16, 0.29f * d, b);
            const float b6 = allpass(16, 17, 0.19f * d, b);
            T.step();
            wetL = a11 - width * b6;
            wetR = 1.155f * (a11 + width * b6);
        } else {
            float a = allpass(0, 1, 0.69f * d, y);
            a = allpass(1, 2, 0.59f * d, a);
            a = allpass(2, 3, 0.49f * d, a);
            a = allpass(3, 4, 0.39f * d, a);
            a = allpass(4, 5, 0.29f * d, a);
            const float a6 = allpass(5, 6, 0.19f * d, a);
            // The gate starts once the pointer reaches T11: every comb cell has been passed over.
            if (!running && T.lowestTap() == 11)
                running = true;
            float gateL = 0.0f, gateR = 0.0f;
            if (running) {
                B[T[6]] = a6;
                // An impulse enters the combs and is subtracted again one gate length later. Since
                // each comb length divides the gate length, the subtraction lands on an echo and
                // cancels it: 2520 / 504 leaves five equal echoes, at 0 to 2016 samples.
                const float v = a6 - B[T[7]];
                // Each of these taps ends one comb and, up to tap 10, starts the next, so all are
                // read before any is overwritten.
                const float p8 = B[T[8]], p9 = B[T[9]], p10 = B[T[10]], p11 = B[T[11]];
                B[T[7]] = v + p8;
                B[T[8]] = v + p9;
                B[T[9]] = v + p10;
                B[T[10]] = v + p11;
                gateL = v + p8 - p9 + p11;
                gateR = v + p8 - p9 + p10;
            } else {
                B[T[6]] = 0.0f;
            }
            T.step();
            // At width 0.5 both sides become the mean of the two gates; at 0 they stay as they
            // are.
            const float spreadPart = width * (gateL - gateR);
            wetL = gateL - spreadPart;
            wetR = gateR + spreadPart;
        }
        dry += dryStep;
        wet += wetStep;
        outL[i] = wet * wetL + dry * A[dryRead];
        outR[i] = wet * wetR + dry * A[dryRead - 1];
        down(dryRead);
    }
    if (status != nullptr)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
