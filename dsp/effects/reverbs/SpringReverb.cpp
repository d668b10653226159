/*
 * Renders the spring reverb block by block from two sets of circular buffers, one ring and four
 * feedback lines. Their heads walk backwards, so a sample written d frames ago lies d slots above
 * the write head. prepare sizes and clears this state and must run before process makes sound.
 * Parameter changes only set targets or request a pre-delay move; process turns the targets into
 * per-frame steps at the start of each block and derives the read heads afresh from the two write
 * heads.
 */
#include "dsp/effects/reverbs/SpringReverb.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/core/helpers/ZeroBuffer.h"
#include "dsp/effects/reverbs/SpringKernels.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeSquared kSpringPreDelayType("%.0f", "ms", 0, 0, true, 0.0f, 250.0f);
const xrParameterTypeExp kSpringTimeType("s", "%.1f", 1.0f, 10.0f);
const xrParameterTypePercent kSpringPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

// Not const: 'PTCC' raises the "Mix" default of the class (every instance reads this table).
xrParameterEntry* springTable() {
    // The row order must match the Parameter enum, whose values index this table, the stored
    // values and the cases of applyParameter.
    static xrParameterEntry rows[SpringReverb::kNumParameters] = {
        {"PreDelay", "Pre Delay", &kSpringPreDelayType, nullptr, 0, 0, 0.1f, 0},
        {"RevTime", "Time", &kSpringTimeType, nullptr, 0, 0, 0.6f, 0},
        {"LowCut", "Low Cut", &sharedLowCutType(), nullptr, 0, 0, 0.5f, 0},
        {"Diffusion", "Diffusion", &kSpringPercentType, nullptr, 0, 0, 1.0f, 0},
        {"Width", "Width", &kSpringPercentType, nullptr, 0, 0, 0.0f, 0},
        {"Mix", "Mix", &kSpringPercentType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

} // namespace

// The step is fixed for a block, so advance is one addition per frame; begin must run again each
// block or the value would drift past its goal.
void SpringReverb::Smoothed::begin(float goal, float k) noexcept {
    step = blockGlideStep(current, goal, k);
}

SpringReverb::SpringReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : SharedRowsReverb(parent_, stream_, springTable(), kNumParameters, kMix) {}

SpringReverb::~SpringReverb() = default;

void SpringReverb::applyParameter(int64_t index, float x, float previous, float rate) noexcept {
    switch (index) {
    case kPreDelay:
        if (std::fabs(x - previous) > 0.001f) {
            retune = true;
            mute = static_cast<int32_t>(0.1f * rate);
        }
        break;
    case kRevTime:
        // Feedback spans 0.5 to 0.9, below 1 so the tail decays. g2 depends on this row too, hence
        // the Diffusion row is applied again.
        feedback.target = 0.4f * x + 0.5f;
        setParameter(kDiffusion, values[kDiffusion]);
        break;
    case kLowCut:
        tiltCoefficient.target = onePoleCoefficient((1000.0f * x * x + 100.0f) / rate);
        // The share of low-passed signal added back: 3 at x = 0 lifts the lows fourfold, 0 at x =
        // 0.5 leaves them alone, -1 at x = 1 subtracts them.
        tiltMixValue.target = 4.0f * (1.0f - x) * (1.0f - x) - 1.0f;
        break;
    case kDiffusion:
        g1.target = 0.5f * x;
        g2.target = (x + 1.0f) * (0.15f * values[kRevTime] + 0.25f);
        break;
    case kWidth:
        width.target = 0.5f - 0.5f * x;
        // The wet gain depends on the width, so the Mix row is applied again with its stored
        // value.
        setParameter(kMix, values[kMix]);
        break;
    default: {
        const float w = values[kWidth];
        dry.target = 1.0f - x * x;
        // Both branches give 0.25 at x = 0.5, so the wet gain has no jump where the curve changes.
        wet.target = (0.4f - 0.07f * w) * (x > 0.5f ? 0.5f * x : x * x);
        break;
    }
    }
}

int32_t SpringReverb::preDelayFromParameter() const noexcept {
    return static_cast<int32_t>(kSpringPreDelayType.normalisedToPlain(values[kPreDelay]) * 0.001f * sampleRate);
}

bool SpringReverb::prepare(xrStreamInfo* stream_) {
    prepareRate(stream_);
    writeIndex = 0;
    // Room for every head: the diffusers start at 0.29 s and their four delays add about 0.144 s,
    // ending near 0.434 s.
    ringSize = static_cast<int32_t>(0.65f * sampleRate) + 1;
    zeroBuffer(ring, static_cast<size_t>(ringSize));
    tailLength = ringSize - 1;
    lineIndex = 0;
    const auto n = static_cast<int32_t>(0.2f * sampleRate);
    lineSize = n + 1;
    for (auto& line : lines) {
        zeroBuffer(line, static_cast<size_t>(lineSize));
    }
    tiltState = l1 = l2 = l3 = l4 = 0.0f;
    lineDamping = onePoleCoefficient(2500.0f / sampleRate);
    for (AllpassCrossover* crossover : {&inputCrossover, &outputCrossover}) {
        crossover->reset();
        crossover->setFrequency(11000.0 / static_cast<double>(sampleRate));
    }
    kernelRing.fill(0.0f);
    held = 0.0f;
    countdown = 1;
    kernelPosition = 1;
    // Example: 96,000 Hz is halved once to 48,000 and the factor becomes 6, so the kernel runs at
    // 16,000 Hz with 266 taps; 44,100 Hz keeps factor 3 and takes 244 taps at 14,700 Hz.
    float reduced = sampleRate;
    factor = 3;
    while (reduced > 64000.0f) {
        reduced *= 0.5f;
        factor *= 2;
    }
    if (reduced > 46000.0f) {
        kernel = SpringKernels::kKernel266.data();
        kernelSize = static_cast<int>(SpringKernels::kKernel266.size());
    } else {
        kernel = SpringKernels::kKernel244.data();
        kernelSize = static_cast<int>(SpringKernels::kKernel244.size());
    }
    // Recomputes the targets for the new rate. Each value equals its predecessor here, so the Pre
    // Delay row requests no move; settling afterwards starts the gains without a glide.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    for (Smoothed* s : {&g1, &g2, &feedback, &tiltCoefficient, &tiltMixValue, &width, &dry, &wet})
        s->settle();
    retune = false;
    preDelay = preDelayFromParameter();
    t = static_cast<float>(n);
    mute = 0;
    return true;
}

void SpringReverb::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0 || ring.empty() || kernel == nullptr)
        return;
    // A pending pre-delay move keeps the block running, since the wet gain only falls towards 0
    // while blocks are processed.
    if (outputFallsSilent(status, frames, tailCounter, tailLength) && !retune)
        return;
    // Done before the read heads are derived, so the whole block uses the new delay.
    if (retune && wet.current < 0.0001f) {
        retune = false;
        preDelay = preDelayFromParameter();
        t = static_cast<float>(lineSize - 1);
    }
    if (mute > 0)
        mute -= frames;

    const int32_t span = ringSize; // R + 1
    // One subtraction is enough because each offset added to a head is shorter than the ring.
    auto onRing = [span](int32_t p) { return p >= span ? p - span : p; };
    const float rate = sampleRate;
    int32_t j = onRing(writeIndex + preDelay);
    int32_t f = onRing(j + static_cast<int32_t>(0.038f * rate));
    // Input history lies below this head and diffuser data from it upwards. The longest pre-delay
    // plus the 38 ms echo reaches 0.288 s, so the input taps stay under 0.29 s.
    int32_t w = onRing(writeIndex + static_cast<int32_t>(0.29f * rate));
    const float s1 = 0.275f * t, s2 = s1 * 0.72f, s3 = s2 * 0.72f, s4 = s3 * 0.72f;
    int32_t a = onRing(w + static_cast<int32_t>(s1));
    int32_t c = onRing(a + static_cast<int32_t>(s2));
    int32_t d = onRing(c + static_cast<int32_t>(s3));
    int32_t e = onRing(d + static_cast<int32_t>(s4));

    const int32_t lines1 = lineSize; // N + 1
    auto onLine = [lines1](int32_t p) { return p >= lines1 ? p - lines1 : p; };
    const float t2 = 0.72f * t, t3 = 0.72f * t2, t4 = 0.72f * t3;
    // At 44,100 Hz the line delays are 8820, 6350, 4572 and 3292 samples, and the stereo taps sit
    // at 164.
    int32_t r1 = onLine(lineIndex + static_cast<int32_t>(t));
    int32_t r2 = onLine(lineIndex + static_cast<int32_t>(t2));
    int32_t r3 = onLine(lineIndex + static_cast<int32_t>(t3));
    int32_t r4 = onLine(lineIndex + static_cast<int32_t>(t4));
    int32_t q = onLine(lineIndex + static_cast<int32_t>(0.05f * t4));

    const float k = smoothingCoefficient;
    for (Smoothed* s : {&g1, &g2, &feedback, &tiltCoefficient, &tiltMixValue, &width, &dry})
        s->begin(s->target, k);
    // Only the goal becomes 0; wet.target keeps the mix gain for the fade back in.
    wet.begin((retune || mute > 0) ? 0.0f : wet.target, k);

    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    float* P = ring.data();
    float* line1 = lines[0].data();
    float* line2 = lines[1].data();
    float* line3 = lines[2].data();
    float* line4 = lines[3].data();
    auto downRing = [span](int32_t& p) { p = p == 0 ? span - 1 : p - 1; };
    auto downLine = [lines1](int32_t& p) { p = p == 0 ? lines1 - 1 : p - 1; };
    for (int n = 0; n < frames; ++n) {
        // Both inputs are read before either output is written, so the buffers may be shared.
        const float L = inL[n], R = inR[n];
        // Stored before the taps are read: with a pre-delay of 0, j is this very slot.
        P[writeIndex] = L + R + 1e-8f;
        const float u = 0.5f * P[f] + P[j];
        double low = 0.0, high = 0.0;
        inputCrossover.process(u, low, high);
        if (--countdown == 0) {
            countdown = factor;
            kernelPosition = kernelPosition == 0 ? kKernelRing - 1 : kernelPosition - 1;
            kernelRing[static_cast<size_t>(kernelPosition)] = static_cast<float>(low);
            // The convolution splits where the ring wraps: at position 900 with 266 taps, 100 come
            // from the end and 166 from index 0.
            const int first = std::min(kernelSize, kKernelRing - kernelPosition);
            const float* newest = kernelRing.data() + kernelPosition;
            float sum = 0.0f;
            for (int m = 0; m < first; ++m)
                sum += kernel[m] * newest[m];
            for (int m = first; m < kernelSize; ++m)
                sum += kernel[m] * kernelRing[static_cast<size_t>(m - first)];
            held = sum;
        }
        outputCrossover.process(held, low, high);
        const auto y = static_cast<float>(low);
        tiltState += (y - tiltState) * tiltCoefficient.current;
        const float z = y + tiltMixValue.current * tiltState + 1e-8f;
        tiltCoefficient.advance();
        tiltMixValue.advance();

        // Four allpasses in series share the ring. Each slot's old sample is read as one stage's
        // delay output before the next stage writes its own input there, so these lines must keep
        // their order.
        const float o1 = P[a] - g1.current * z;
        P[w] = z + g1.current * o1;
        const float o2 = P[c] - g1.current * o1;
        P[a] = o1 + g1.current * o2;
        const float o3 = P[d] - g2.current * o2;
        P[c] = o2 + g2.current * o3;
        const float o4 = P[e] - g2.current * o3;
        P[d] = o3 + g2.current * o4;
        g1.advance();
        g2.advance();

        feedback.advance();
        const float fb = feedback.current;
        downLine(lineIndex);
        // Each line gets half the input plus a reflection of the four outputs that preserves their
        // energy, so fb alone scales the loop. With l1 = 1, the others 0 and fb = 0.9, the lines
        // get -0.45, 0.45, 0.45, 0.45, whose energy is 0.81, or fb squared.
        const float m = 0.5f * (o4 + fb * (l1 + l2 + l3 + l4));
        const auto li = static_cast<size_t>(lineIndex);
        line1[li] = m - fb * l1;
        line2[li] = m - fb * l2;
        line3[li] = m - fb * l3;
        line4[li] = m - fb * l4;
        downLine(r1);
        downLine(r2);
        downLine(r3);
        downLine(r4);
        downLine(q);
        l1 = line1[r1];
        const float tapA = line1[q];
        l2 = line2[r2];
        const float tapB = line2[q];
        // Only the two shorter lines are damped; the low-passed values are what feeds back next
        // frame.
        l3 += (line3[r3] - l3) * lineDamping;
        l4 += (line4[r4] - l4) * lineDamping;

        width.advance();
        wet.advance();
        dry.advance();
        // At width 0 the factor is 0.5 and both sides get the mean of the taps; at full width it
        // is 0, leaving tapA left and tapB right.
        const float hh = width.current * (tapB - tapA);
        outL[n] = wet.current * (z + hh + tapA) + dry.current * L;
        outR[n] = wet.current * (z - hh + tapB) + dry.current * R;

        for (int32_t* p : {&writeIndex, &j, &f, &w, &a, &c, &d, &e})
            downRing(*p);
    }
    if (status != nullptr)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
