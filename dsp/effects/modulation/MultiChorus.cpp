/*
 * Thickens a stereo signal by adding copies read from delay lines at slowly moving distances.
 * setParameter writes targets and raises parametersChanged; process turns these into per-sample
 * steps for width, dry, wet and the input fade, and picks the voice layout for the block. run then
 * handles each sample, calling controlUpdate every 32 samples to glide the remaining values, move
 * the LFO and steer the read pointers. Both lines share one write position that counts down, so a
 * higher index holds an older sample until the ring wraps.
 */
#include "dsp/effects/modulation/MultiChorus.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

// readVoice reads up to two samples past its index, so the first samples of the ring are repeated
// behind its end.
constexpr int32_t kMultiGuard = 4;

const xrParameterTypeSquared kMultiMsType("%.2f", "ms", 0, 0, true, 0.0f, 24.0f);
const xrParameterTypePercent kMultiPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterTypeString& multiVoicesType() {
    static const xrParameterTypeString type("3|4|6", -1);
    return type;
}

const xrParameterTypeString& multiWaveType() {
    static const xrParameterTypeString type("Triangle|Sine", -1);
    return type;
}

const xrParameterEntry* multiChorusTable() {
    static const xrParameterEntry rows[MultiChorus::kNumParameters] = {
        {"Rate", "Rate", &sharedLfoRateType(), "", 0, 0, 0.5f, 0},
        {"Depth", "Depth", &kMultiMsType, "", 0, 0, 0.5f, 0},
        {"PreDelay", "Delay", &kMultiMsType, "", 0, 0, 0.5f, 0},
        {"Width", "Width", &kMultiPercentType, "", 0, 0, 1.0f, 0},
        {"LowCut", "Low Cut", &sharedInterpolatedLowCutType(), "", 0, 0, 0.0f, 0},
        {"Mode", "Voices", &multiVoicesType(), "", 0, 0, 0.5f, 0},
        {"LfoWave", "LFO Wave", &multiWaveType(), "", 0, 0, 1.0f, 0},
        {"Mix", "Mix", &kMultiPercentType, "", 0, 0, 0.5f, 0},
    };
    return rows;
}

// Phase spacing of the voice groups (sine, triangle) and the gain of voices 3 and 4, per mode.
struct MultiLayout {
    float sineSpacing;
    float triangleSpacing;
    float centreGain;
};
// Spacings count in LFO phase, where a full cycle spans 2: a triangle spacing of 0.5 is a quarter
// cycle. The 3-voice row halves the centre gain because voices 3 and 4 share one delay there and
// act as a single voice on both sides.
constexpr MultiLayout kMultiLayouts[3] = {{1.0f / 3.0f, 0.5f, 0.5f}, {0.4f, 1.0f, 1.0f}, {2.0f / 7.0f, 1.0f, 1.0f}};

} // namespace

MultiChorus::MultiChorus(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(multiChorusTable(), kNumParameters, kNumParameters);
}

MultiChorus::~MultiChorus() = default;

void MultiChorus::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    const float ms = 0.001f * sampleRate;
    switch (index) {
    case kRate:
        // Phase advance per control update: 32 samples times 2 units per cycle. At 48 kHz, 1 Hz
        // gives 0.00133, and 1500 updates make one cycle.
        rateIncrement = sharedLfoRateType().normalisedToPlain(x) * 64.0f * inverseSampleRate;
        return; // used from the next control update
    case kDepth:
        target[kDepthValue] = kMultiMsType.normalisedToPlain(x) * ms;
        break;
    case kDelay:
        // At the sweep's zero point a voice may be left with just this delay, so it stays above
        // one sample.
        target[kPreDelayValue] = std::max(kMultiMsType.normalisedToPlain(x) * ms, 1.01f);
        break;
    case kWidth:
        // The share of the side difference that run removes: 0 at full width, and 0.5 at zero
        // width, where both sides become their mean. The mix is applied again because the wet gain
        // depends on the width.
        target[kWidthValue] = 0.5f - 0.5f * x;
        setParameter(kMix, values[kMix]);
        break;
    case kLowCut: {
        const float hz = x < 0.01f ? 5.0f : 2.0f * sharedInterpolatedLowCutType().normalisedToPlain(x);
        // At most a quarter of the rate (coefficient 0.74): above that the filter runs away.
        // Only rates below 8 kHz reach the limit.
        target[kLowCutValue] = onePoleCoefficient(std::min(0.25f, hz * inverseSampleRate));
        break;
    }
    case kVoices: {
        voiceMode = std::clamp(multiVoicesType().normalisedToIndex(x), 0, 2);
        const MultiLayout& layout = kMultiLayouts[voiceMode];
        voiceSpacing = sineShape ? layout.sineSpacing : layout.triangleSpacing;
        centreGain = layout.centreGain;
        break;
    }
    case kLfoWave:
        sineShape = multiWaveType().normalisedToIndex(x) != 0;
        // The phase spacing depends on the wave as well as on the voice count.
        setParameter(kVoices, values[kVoices]);
        break;
    case kMix: {
        // The bulge h keeps the middle of the range from dipping: at x = 0.5 it is 0.207, so dry
        // is 0.707 instead of 0.5, about -3 dB. The wet side follows the same curve before its own
        // scaling.
        const float h = 0.8284f * (x - x * x);
        target[kDryValue] = 1.0f - x + h;
        target[kWetValue] = (1.0f - 0.293f * values[kWidth]) * 0.33f * (x + h);
        break;
    }
    default:
        return;
    }
    parametersChanged = true;
}

bool MultiChorus::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // The negated comparison also catches a NaN rate. A length of 0 makes process pass its input
    // through.
    if (stream == nullptr || !(sampleRate >= 1.0f)) {
        lines[0].clear();
        lines[1].clear();
        length = 0;
    } else {
        // At least 4, so the voices' three-point reads and the guard stay apart.
        length = std::max(4, static_cast<int32_t>(sampleRate * 0.055f));
        for (std::vector<float>& line : lines) {
            zeroBuffer(line, static_cast<size_t>(length + 1 + kMultiGuard));
        }
    }
    writeIndex = 0;
    for (ReadPointer& v : voices)
        v = ReadPointer{std::min(100, length), 0.0f, -1.0f};
    // The first sample triggers a control update, so the voices are steered before they are read.
    controlCountdown = 1;
    lfoPhase = 0.0f;
    // At most a full step per update (blocks shorter than 32 samples make the coefficient large).
    controlSmoothing = std::min(1.0f, 32.0f * smoothingCoefficient);
    lowLeft = bandLeft = lowRight = bandRight = 0.0f;
    emphasisLeft = emphasisRight = 0.0f;
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    activeVoiceMode = voiceMode;
    activeSineShape = sineShape;
    // Starts at the targets instead of gliding from old values; only the feed into the lines fades
    // in, from 0.
    std::copy(std::begin(target), std::end(target), std::begin(current));
    inputFade = 0.0f;
    parametersChanged = true;
    return true;
}

// Expects q of at most 3, as one subtraction must bring it back to 1 or less. Returns 0..1: the
// triangle |q|, or its smoothed form, where 0.25 becomes 0.156.
float MultiChorus::shape(float q) const noexcept {
    if (q > 1.0f)
        q -= 2.0f;
    const float t = std::fabs(q);
    return activeSineShape ? t * t * (3.0f - 2.0f * t) : t;
}

// Runs once per control period and sets a target delay in samples for each voice in use. Paired
// voices mostly use t and 1 - t, so one delay grows while the other shrinks and their pitch shifts
// oppose each other.
void MultiChorus::controlUpdate(bool cascade) noexcept {
    for (const Value v : {kLowCutValue, kDepthValue, kPreDelayValue})
        current[v] += controlSmoothing * (target[v] - current[v]);
    lfoPhase += rateIncrement;
    if (lfoPhase > 1.0f)
        lfoPhase -= 2.0f;
    const float d = current[kDepthValue], p = current[kPreDelayValue], s = voiceSpacing;
    const float g = activeSineShape ? 0.0f : 0.005f * sampleRate;
    const float t0 = shape(lfoPhase), t1 = shape(lfoPhase + s), t2 = shape(lfoPhase + 2.0f * s);
    int used = 4;
    // Voices 4 and 5 read the mono first line at half depth; the other four read the second line,
    // which already contains them.
    if (cascade) {
        targets[4] = 0.5f * d * t2 + g;
        targets[5] = 0.5f * d * (1.0f - t2) + g;
        targets[0] = d * t0 + p;
        targets[1] = d * (1.0f - t0) + p + g;
        targets[2] = d * t1 + 0.5f * p + 1.0f;
        targets[3] = d * (1.0f - t1) + 0.5f * p + g;
        used = 6;
    } else {
        const float da = activeVoiceMode == 1 && activeSineShape ? 0.8695652f * d : d;
        const float db = activeVoiceMode == 2 ? 0.826087f * d : d;
        // With 4 triangle voices the spacing of 1 makes t1 equal 1 - t0, so two voices per sweep
        // would coincide. The different base delay separates them.
        const float p3 = activeVoiceMode == 1 && !activeSineShape ? 0.5f * p + g : p;
        targets[0] = da * t0 + p;
        targets[1] = activeVoiceMode == 0 ? da * t2 + p : da * (1.0f - t0) + p;
        targets[2] = db * t1 + p3;
        targets[3] = activeVoiceMode == 0 ? db * t1 + p3 : db * (1.0f - t1) + p3;
        if (activeVoiceMode == 2) {
            targets[4] = 0.7391304f * d * t2 + p;
            targets[5] = 0.7391304f * d * (1.0f - t2) + p;
            used = 6;
        }
    }
    // Never beyond the line: a target past it would steer a pointer through the write position.
    const auto longest = static_cast<float>(length - 3);
    for (int v = 0; v < used; ++v) {
        targets[v] = std::min(targets[v], longest);
        // Distance behind the write position, unwrapped around a ring of length + 1 samples: with
        // length 2640, index 10 and write position 2600, it is -2590 + 2641 = 51.
        int32_t distance = voices[v].index - writeIndex;
        if (distance <= 0)
            distance += length + 1;
        voices[v].steer(targets[v], distance, static_cast<float>(kControlPeriod));
    }
}

// Moves the voice's pointer before reading, so it must be called exactly once per sample and
// voice. The weights add up to 2, and both branches meet at f = 0.5 with 0.5 s0 + 1.5 s1.
float MultiChorus::readVoice(int voice, const float* line) noexcept {
    ReadPointer& v = voices[voice];
    v.advance(length);
    const float f = v.fraction;
    const float s0 = line[v.index], s1 = line[v.index + 1], s2 = line[v.index + 2];
    // Two linear reads half a sample apart, summed.
    return f <= 0.5f ? 2.0f * (s0 + (s1 - s0) * (f + 0.25f)) : (1.0f - f) * s0 + 1.5f * s1 + (f - 0.5f) * s2;
}

// Call it after both lines are written for this sample. At position 0 the first four samples are
// all fresh, which is the moment to copy them behind the end before writing resumes there.
void MultiChorus::advanceWrite() noexcept {
    if (writeIndex == 0) {
        for (std::vector<float>& line : lines)
            std::copy(line.begin(), line.begin() + kMultiGuard, line.begin() + length + 1);
        writeIndex = length;
    } else {
        --writeIndex;
    }
}

template <bool Cascade>
void MultiChorus::run(float** inputs, float** outputs, int frames, int offset, const float* steps,
                      bool moving) noexcept {
    float* one = lines[0].data();
    float* two = lines[1].data();
    for (int n = offset; n < offset + frames; ++n) {
        if (moving) {
            inputFade += steps[kNumValues];
            for (const Value v : {kWidthValue, kDryValue, kWetValue})
                current[v] += steps[v];
        }
        if (--controlCountdown <= 0) {
            controlCountdown = kControlPeriod;
            controlUpdate(Cascade);
        }
        const float xL = inputs[0][n];
        const float xR = inputs[1][n];
        const float c = current[kLowCutValue];
        // The tiny offset keeps the filter states away from denormals in silence. The band state
        // is updated before the low state, which uses the new value.
        const float hpL = xL + 1e-8f - 2.0f * bandLeft - lowLeft;
        bandLeft += c * hpL;
        lowLeft += c * bandLeft;
        const float hpR = xR + 1e-8f - 2.0f * bandRight - lowRight;
        bandRight += c * hpR;
        lowRight += c * bandRight;
        float sumL = 0.0f, sumR = 0.0f;
        if constexpr (Cascade) {
            one[writeIndex] = inputFade * 0.5f * (hpL + hpR);
            // These reads must come first, as their results are part of what is written to the
            // second line.
            const float a5 = readVoice(4, one);
            const float a6 = readVoice(5, one);
            two[writeIndex] = inputFade * 0.3535f * (hpL + hpR + a5 + a6);
            advanceWrite();
            const float a1 = readVoice(0, two), a2 = readVoice(1, two), a3 = readVoice(2, two), a4 = readVoice(3, two);
            sumL = a1 + a3;
            sumR = a2 + a4;
        } else {
            one[writeIndex] = inputFade * hpL;
            two[writeIndex] = inputFade * hpR;
            advanceWrite();
            const float a1 = readVoice(0, one), a2 = readVoice(1, two), a3 = readVoice(2, one), a4 = readVoice(3, two);
            sumL = a1 + centreGain * a3;
            sumR = a2 + centreGain * a4;
            if (activeVoiceMode == 2) {
                sumL += readVoice(4, one);
                sumR += readVoice(5, two);
            }
        }
        // Lifts the treble while leaving steady signals at unit gain; at half the sample rate the
        // gain is 1.45 / 0.55, about 2.6.
        emphasisLeft = 1.45f * (sumL + 1e-8f) - 0.45f * emphasisLeft;
        emphasisRight = 1.45f * (sumR + 1e-8f) - 0.45f * emphasisRight;
        const float diff = (emphasisLeft - emphasisRight) * current[kWidthValue];
        outputs[0][n] = (emphasisLeft - diff) * current[kWetValue] + lowLeft + current[kDryValue] * (xL - lowLeft);
        outputs[1][n] = (emphasisRight + diff) * current[kWetValue] + lowRight + current[kDryValue] * (xR - lowRight);
    }
}

void MultiChorus::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (length == 0) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    if (status != nullptr && !parametersChanged) {
        if (!continueTail(*status, frames)) {
            *status |= kOutputSilent;
            // The LFO keeps moving through silence as if the block had run: 512 frames count as 16
            // control updates.
            lfoPhase += rateIncrement * static_cast<float>(frames) / static_cast<float>(kControlPeriod);
            while (lfoPhase > 1.0f)
                lfoPhase -= 2.0f;
            return;
        }
    }
    // Layout changes are taken over only between blocks, so one block never mixes two layouts.
    if (voiceMode != activeVoiceMode || sineShape != activeSineShape) {
        activeVoiceMode = voiceMode;
        activeSineShape = sineShape;
        current[kWetValue] = 0.0f; // the wet signal fades in again
        parametersChanged = true;
    }
    // Steps of width, dry and wet at their indices; the input fade's after them.
    float steps[kNumValues + 1] = {};
    bool moving = false;
    if (parametersChanged) {
        // The flag is cleared and raised again by any nonzero step, so it stays set, and the
        // silence check stays off, until each glide has arrived.
        parametersChanged = false;
        const float c = blockGlideCoefficient(smoothingCoefficient, frames);
        const auto stepOf = [&](float& value, float to, float& step) noexcept {
            step = blockGlideStep(value, to, c);
            if (step != 0.0f)
                parametersChanged = true;
        };
        stepOf(inputFade, 1.0f, steps[kNumValues]);
        for (const Value v : {kWidthValue, kDryValue, kWetValue})
            stepOf(current[v], target[v], steps[v]);
        moving = parametersChanged;
    }
    // Chosen once per block, so the cascade test is not repeated for each sample.
    if (usesCascade())
        run<true>(inputs, outputs, frames, offset, steps, moving);
    else
        run<false>(inputs, outputs, frames, offset, steps, moving);
    if (status != nullptr) {
        *status &= ~kOutputSilent;
        // The voices' lines still ring after the tail counted down: kept while the output sounds.
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
    }
}

} // namespace Vantor::Q6Z
