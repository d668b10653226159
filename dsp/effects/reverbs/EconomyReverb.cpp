/*
 * Feeds a mono sum of the input through a diffuser ring, a four-line feedback network and a width
 * mix, then adds the dry signal. applyParameter turns rows into coefficients and goals, and
 * process glides the live wet, dry and width toward them. Tap moves are deferred: applyParameter
 * raises retune, process fades the wet down, and computeTaps then moves the taps and lowers the
 * flag. prepare must come first, because process returns at once while the ring is empty.
 */
#include "dsp/effects/reverbs/EconomyReverb.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeSquared kEconomyPreDelayType("%.0f", "ms", 0, 0, true, 0.0f, 250.0f);
const xrParameterTypeSquared kEconomyTimeType("%.1f", "s", 0, 0, true, 0.5f, 10.0f);
const xrParameterTypePercent kEconomyPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterEntry* economyTable() {
    static const xrParameterEntry rows[EconomyReverb::kNumParameters] = {
        {"PreDelay", "Pre-Delay", &kEconomyPreDelayType, nullptr, 0, 0, 0.0f, 0},
        {"RevTime", "Time", &kEconomyTimeType, nullptr, 0, 0, 0.5f, 0},
        {"LowCut", "Low Cut", &sharedLowCutType(), nullptr, 0, 0, 0.5f, 0},
        {"HighCut", "High Cut", &sharedHighCutType(), nullptr, 0, 0, 0.75f, 0},
        {"Damping", "Damping", &sharedHighCutType(), nullptr, 0, 0, 0.75f, 0},
        {"Size", "Size", &kEconomyPercentType, nullptr, 0, 0, 1.0f, 0},
        {"Width", "Width", &kEconomyPercentType, nullptr, 0, 0, 0.5f, 0},
        {"Mix", "Mix", &kEconomyPercentType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

} // namespace

EconomyReverb::EconomyReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : SharedRowsReverb(parent_, stream_, economyTable(), kNumParameters) {
    diffuserTaps.setActiveCount(8);
}

EconomyReverb::~EconomyReverb() = default;

void EconomyReverb::applyParameter(int64_t index, float x, float previous, float rate) noexcept {
    switch (index) {
    case kPreDelay:
    case kSize:
        if (std::fabs(x - previous) > 0.001f) {
            retune = true;
            // The taps stay where they are for now, since moving them under an audible wet signal
            // would make it jump. At 48 kHz the hold is 24000 frames for Size and 9600 for
            // Pre-Delay.
            mute = static_cast<int32_t>((index == kSize ? 0.5f : 0.2f) * rate);
        }
        break;
    case kRevTime: {
        // For x = 0.5, g is about 0.713 and h about 0.408, giving k1 = 0.758 and k2 = 0.708. At x
        // = 1 the three gains are still below 1, so the network and the diffusers decay.
        g = 1.0f - std::exp(-2.5f * x);
        const float h = (g + 0.5f * (g - g * g)) * 0.5f;
        k1 = 0.35f + h;
        k2 = 0.3f + h;
        break;
    }
    case kLowCut: lowCut = onePoleCoefficient(sharedLowCutType().normalisedToPlain(x) / rate); break;
    case kHighCut: highCut = openableLowPass(x, rate); break;
    case kDamping: damping = openableLowPass(x, rate); break;
    case kWidth:
        widthGoal = 0.5f - 0.5f * x;
        // wetGoal depends on the width as well, so the mix row is applied again with its stored
        // value.
        setParameter(kMix, values[kMix]);
        break;
    default: {
        const float w = values[kWidth];
        dryGoal = 1.0f - x * x;
        // The two curves meet at x = 0.5, where 2x² and x are both 0.5. With w = 0.5 that gives
        // 0.32 × 0.5 = 0.16 wet against 0.75 dry.
        wetGoal = (0.37f - 0.1f * w) * (x < 0.5f ? 2.0f * x * x : x);
        break;
    }
    }
}

void EconomyReverb::computeTaps() noexcept {
    retune = false;
    const float u = values[kSize];
    // Size spans 0.45 to 0.99 of the line length, so the longest read stays within a line's
    // buffer; u = 0.5 gives 0.855.
    size = ((2.0f * u - u * u) * 0.54f + 0.45f) * static_cast<float>(lineLength);
    const float a = 0.181f * size;
    static constexpr float kSteps[6] = {0.1706f, 0.2586f, 0.3344f, 0.4271f, 0.7309f, 1.0f};
    // The steps are distances from the previous tap, not from the writer. At full size they add up
    // to about 0.105 s, which together with 250 ms of pre-delay fits the half-second ring.
    for (int k = 1; k <= 6; ++k)
        diffuserTaps[k] = diffuserTaps.after(diffuserTaps[k - 1], static_cast<int32_t>(kSteps[k - 1] * a));
    const float ms = kEconomyPreDelayType.normalisedToPlain(values[kPreDelay]);
    diffuserTaps[7] = diffuserTaps.after(diffuserTaps[6], static_cast<int32_t>(ms * 0.001f * sampleRate) + 1);
    diffuserTaps.findLowest();
}

bool EconomyReverb::prepare(xrStreamInfo* stream_) {
    prepareRate(stream_);
    diffuserTaps[0] = 0;
    ringLast = static_cast<int32_t>(0.5f * sampleRate);
    zeroBuffer(ring, static_cast<size_t>(ringLast + 1));
    diffuserTaps.setLastIndex(ringLast);
    tailLength = ringLast;
    writeIndex = 0;
    lineLength = std::max(static_cast<int32_t>(0.2f * sampleRate), 1);
    for (auto& line : lines) {
        zeroBuffer(line, static_cast<size_t>(lineLength));
    }
    highState = lowState = 0.0f;
    dampStates = {};
    // Several coefficients depend on the sample rate, so the stored values are applied again; the
    // live gains then start on their goals instead of gliding there.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    wet = wetGoal;
    dry = dryGoal;
    width = widthGoal;
    computeTaps();
    mute = 0;
    return true;
}

void EconomyReverb::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0 || ring.empty())
        return;
    // A pending retune keeps the block running, because the fade and the tap move happen further
    // down.
    if (outputFallsSilent(status, frames, tailCounter, tailLength) && !retune)
        return;
    if (retune && wet < 0.01f)
        computeTaps();
    if (mute > 0)
        mute -= frames;
    const int32_t n = lineLength;
    auto behind = [&](float delay) {
        int32_t r = writeIndex - static_cast<int32_t>(delay);
        while (r < 0)
            r += n;
        return r;
    };
    const float s1 = size, s2 = 0.79f * s1, s3 = 0.79f * s2, s4 = 0.79f * s3, s5 = 0.72f * s4, s6 = 0.79f * s5;
    std::array<int32_t, 4> reads{behind(s1), behind(s2), behind(s3), behind(s4)};
    int32_t e1 = behind(s5), e2 = behind(s6);

    const float widthStep = blockGlideStep(width, widthGoal, smoothingCoefficient);
    const float dryStep = blockGlideStep(dry, dryGoal, smoothingCoefficient);
    const float wetStep = blockGlideStep(wet, (retune || mute > 0) ? 0.0f : wetGoal, smoothingCoefficient);

    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    float* A = ring.data();
    DescendingTaps& t = diffuserTaps;
    for (int i = 0; i < frames; ++i) {
        const float L = inL[i], R = inR[i];
        const float x = L + R + 1e-8f;
        highState += (x - highState) * highCut;
        lowState += (highState - lowState) * lowCut;
        const float y = highState - lowState + 1e-8f;

        // Each diffuser reads its tap before the next one writes to the same slot, so reordering
        // these lines would destroy samples still to be read. On an empty ring, y = 1 gives a1 =
        // -0.5 and stores 0.75.
        const float a1 = A[t[1]] - 0.5f * y;
        A[t[0]] = y + 0.5f * a1;
        const float a2 = A[t[2]] - 0.5f * a1;
        A[t[1]] = a1 + 0.5f * a2;
        const float a3 = A[t[3]] - 0.5f * a2;
        A[t[2]] = a2 + 0.5f * a3;
        const float a4 = A[t[4]] - 0.5f * a3;
        A[t[3]] = a3 + 0.5f * a4;
        const float a5 = A[t[5]] - k1 * a4;
        A[t[4]] = a4 + k1 * a5;
        const float a6 = A[t[6]] - k2 * a5;
        A[t[5]] = a5 + k2 * a6;
        A[t[6]] = a6;
        const float o = A[t[7]];
        t.step();

        const float sum = dampStates[0] + dampStates[1] + dampStates[2] + dampStates[3];
        // With the subtraction below, the damped states are mixed without loss: 1, 0, 0, 0 comes
        // back as g times -0.5, 0.5, 0.5, 0.5, whose energy is g². The decay is therefore set by g
        // and the damping.
        const float u = o + 0.5f * g * sum;
        writeIndex = writeIndex + 1 == n ? 0 : writeIndex + 1;
        for (size_t k = 0; k < 4; ++k)
            lines[k][static_cast<size_t>(writeIndex)] = u - g * dampStates[k];
        for (size_t k = 0; k < 4; ++k) {
            reads[k] = reads[k] + 1 == n ? 0 : reads[k] + 1;
            dampStates[k] += (lines[k][static_cast<size_t>(reads[k])] - dampStates[k]) * damping;
        }
        e1 = e1 + 1 == n ? 0 : e1 + 1;
        e2 = e2 + 1 == n ? 0 : e2 + 1;

        width += widthStep;
        dry += dryStep;
        wet += wetStep;
        const float P = lines[2][static_cast<size_t>(e2)] - lines[2][static_cast<size_t>(reads[2])];
        const float Q = lines[3][static_cast<size_t>(reads[3])] - lines[3][static_cast<size_t>(e1)];
        // At width 0.5 both sides get the mean of P and Q, so the wet signal is mono; at 0 the
        // left takes Q and the right takes P.
        const float m = width * (P - Q);
        outL[i] = wet * (o + m + Q) + dry * L;
        outR[i] = wet * (o - m + P) + dry * R;
    }
    if (status != nullptr)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
