/*
 * Sums three modulated taps of one shared mono delay line into a stereo chorus and feeds part of
 * the sum back. Parameter changes only set targets: width, dry and wet glide per sample inside
 * process, while depth, delay and shimmer are smoothed in controlUpdate, which then steers the
 * read pointers. The line is written downwards, so an older sample sits at a higher index and a
 * voice's delay is its index minus the write index. prepare must build the line before process can
 * do more than hand the block to beginChorusBlock.
 */
#include "dsp/effects/modulation/Ensemble.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/effects/modulation/ChorusLine.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeSquared kEnsembleMsType("%.2f", "ms", 0, 0, true, 0.0f, 24.0f);
const xrParameterTypePercent kEnsemblePercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterEntry* ensembleTable() {
    static const xrParameterEntry rows[Ensemble::kNumParameters] = {
        {"Rate", "Rate", &sharedLfoRateType(), "", 0, 0, 0.5f, 0},
        {"Depth", "Depth", &kEnsembleMsType, "", 0, 0, 0.5f, 0},
        {"Delay", "Delay", &kEnsembleMsType, "", 0, 0, 0.0f, 0},
        {"Shimmer", "Shimmer", &kEnsemblePercentType, "", 0, 0, 0.5f, 0},
        {"Width", "Width", &kEnsemblePercentType, "", 0, 0, 1.0f, 0},
        {"Mix", "Mix", &kEnsemblePercentType, "", 0, 0, 0.75f, 0},
    };
    return rows;
}

struct EnsembleVoice {
    float phaseOffset; // LFO phase units, 2 per cycle
    float wobble;      // times the LFO rate
    float base;        // of the depth
    float preDelay;    // of the delay
};

// The offsets lie close to thirds of the two-unit cycle (0, 0.67, 1.33), which spreads the voices
// around the LFO. The wobble factors must stay whole numbers: sin(wobble * pi * q) is then zero at
// both q = -1 and q = 1, and the delay does not jump when the phase wraps.
constexpr EnsembleVoice kEnsembleVoices[Ensemble::kVoices] = {
    {0.0f, 5.0f, 0.45f, 1.0f},
    {0.64f, 6.0f, 0.4f, 0.9f},
    {1.27f, 7.0f, 0.35f, 1.1f},
};

} // namespace

Ensemble::Ensemble(xrDSP_Parent* parent_, xrStreamInfo* stream_) : ChorusEffect(parent_, stream_) {
    setParameterTable(ensembleTable(), kNumParameters, kNumParameters);
}

Ensemble::~Ensemble() = default;

void Ensemble::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    const float ms = 0.001f * sampleRate;
    switch (index) {
    case kRate:
        // Phase units per control update: two per cycle times 64 samples gives the 128. At 1 Hz
        // and 48 kHz that is 0.00267, and 750 updates a second add up to 2, one full cycle.
        rateIncrement = sharedLfoRateType().normalisedToPlain(x) * 128.0f * inverseSampleRate;
        return; // used from the next control update
    case kDepth:
        target[kDepthValue] = kEnsembleMsType.normalisedToPlain(x) * ms;
        break;
    case kDelay:
        target[kDelayValue] = kEnsembleMsType.normalisedToPlain(x) * ms + 0.001f;
        break;
    case kShimmer:
        target[kShimmerValue] = 0.1f * x;
        break;
    case kWidth:
        target[kWidthValue] = 1.5f * x;
        break;
    case kMix:
        // Mix 0.75 gives a dry gain of 0.4375 and a line input gain of about 0.141. At 1 the dry
        // signal is gone and the input gain peaks at 0.15. The wet value scales what enters the
        // line, not what leaves it, so voices already in the line ring on after a mix change.
        target[kDryValue] = 1.0f - x * x;
        target[kWetValue] = 0.3f * x - 0.15f * x * x;
        break;
    default:
        return;
    }
    parametersChanged = true;
}

bool Ensemble::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // At least 2 cells, so the pointers and the write position have somewhere to go.
    length = prepareChorusLine(line, stream, sampleRate, 0.05f, 2, 1);
    lastIndex = length - 1;
    for (ReadPointer& v : voices)
        v = ReadPointer{std::min(100, std::max(0, lastIndex)), 0.0f, -1.0f};
    lfoPhase = 0.0f;
    controlCountdown = 1;
    writeIndex = 0;
    // Depth and delay targets are held in samples, so they must be worked out again for the new
    // sample rate before current is copied from them.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    std::copy(std::begin(target), std::end(target), std::begin(current));
    current[kWetValue] = 0.0f; // the wet input fades in
    parametersChanged = true;
    return true;
}

void Ensemble::controlUpdate() noexcept {
    // Ten times the smoothing coefficient, held at most 1: below a few hundred hertz of sample rate
    // a larger step would overshoot the target and swing the delays further each update.
    const float k = std::min(1.0f, 10.0f * smoothingCoefficient);
    for (const Value v : {kDepthValue, kDelayValue, kShimmerValue})
        current[v] += k * (target[v] - current[v]);
    // One subtraction is enough to wrap because a step is far below a whole cycle at usual rates;
    // the phase stays within -1 to 1.
    lfoPhase += rateIncrement;
    if (lfoPhase > 1.0f)
        lfoPhase -= 2.0f;
    const float d = current[kDepthValue], p = current[kDelayValue], s = current[kShimmerValue];
    for (int i = 0; i < kVoices; ++i) {
        const EnsembleVoice& e = kEnsembleVoices[i];
        float q = lfoPhase + e.phaseOffset;
        if (q > 1.0f)
            q -= 2.0f;
        // A parabola per half cycle, zero at q = 0 and q = 1 or -1, with peaks of 0.25 at 0.5 and
        // -0.25 at -0.5. The smallest base is 0.35 and the shimmer term is never negative, so the
        // depth factor stays at 0.1 or more. Voice 0 at q = 0.5 with shimmer 0.05 gets 2 * 0.05 +
        // 0.25 + 0.45 = 0.8 of the depth.
        const float wave = (1.0f - std::fabs(q)) * q;
        // Never beyond the line: a target past it would steer a pointer through the write position.
        targets[i] = std::min(((std::sin(e.wobble * static_cast<float>(M_PI) * q) + 1.0f) * s + wave + e.base) * d +
                                  e.preDelay * p,
                              static_cast<float>(length - 2));
        // The pointer may have wrapped when the write index has not, or the reverse. With a length
        // of 2400, index 10 and write index 2390 give -2380, which becomes a true delay of 20.
        int32_t distance = voices[i].index - writeIndex;
        if (distance < 0)
            distance += length;
        voices[i].steer(targets[i], distance, static_cast<float>(kControlPeriod));
    }
}

void Ensemble::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (!beginChorusBlock(!line.empty(), parametersChanged, inputs, outputs, frames, status, offset))
        return;
    float steps[kNumValues] = {};
    bool moving = false;
    if (parametersChanged) {
        // The flag is cleared and set again while some step is non-zero, so a glide carries on
        // over later blocks without another setParameter call.
        parametersChanged = false;
        const float c = blockGlideCoefficient(smoothingCoefficient, frames);
        for (const Value v : {kWidthValue, kDryValue, kWetValue}) {
            steps[v] = blockGlideStep(current[v], target[v], c);
            if (steps[v] != 0.0f)
                parametersChanged = true;
        }
        moving = parametersChanged;
    }
    float* s = line.data();
    for (int n = offset; n < offset + frames; ++n) {
        if (moving)
            for (const Value v : {kWidthValue, kDryValue, kWetValue})
                current[v] += steps[v];
        // The countdown runs on across blocks, so the update spacing does not depend on the block
        // size.
        if (--controlCountdown <= 0) {
            controlCountdown = kControlPeriod;
            controlUpdate();
        }
        const float inL = inputs[0][n];
        const float inR = inputs[1][n];
        float a[kVoices];
        for (int v = 0; v < kVoices; ++v) {
            ReadPointer& p = voices[v];
            const float s0 = s[p.index];
            a[v] = s0 + (s[p.index + 1] - s0) * p.fraction;
            p.advance(lastIndex);
        }
        const float sum = a[0] + a[1] + a[2];
        // Only the first two voices are spread, with opposite signs per side, so the difference
        // cancels in a mono sum. At full width (1.5) the left output holds 2.5 a[0] - 0.5 a[1] +
        // a[2].
        const float diff = (a[0] - a[1]) * current[kWidthValue];
        outputs[0][n] = current[kDryValue] * inL + sum + diff;
        outputs[1][n] = current[kDryValue] * inR + sum - diff;
        if (writeIndex <= 0) {
            // The guard cell must mirror cell 0 before writing restarts at the top: a pointer at
            // lastIndex interpolates towards index + 1, and the sample older than the one about to
            // be written there is in cell 0.
            s[length] = s[0];
            writeIndex = lastIndex;
        } else {
            --writeIndex;
        }
        // Written after the voices were read, so the feedback uses this sample's sum. The tiny
        // constant keeps the decaying loop away from denormal numbers.
        s[writeIndex] = 0.2f * sum + (inL + inR) * current[kWetValue] + 1e-8f;
    }
}

} // namespace Vantor::Q6Z
