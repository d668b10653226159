#include "dsp/effects/modulation/VintageChorus.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/effects/modulation/ChorusLine.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeFloat kVintageChorusRateType("%.2f", "Hz", 0, 0, true, 0.4f, 3.2f);
const xrParameterTypePercent kVintageChorusPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterEntry* vintageChorusTable() {
    static const xrParameterEntry rows[VintageChorus::kNumParameters] = {
        {"Rate", "Rate", &kVintageChorusRateType, "", 0, 0, 0.5f, 0},
        {"Depth", "Depth", &kVintageChorusPercentType, "", 0, 0, 0.5f, 0},
        {"Mix", "Mix", &kVintageChorusPercentType, "", 0, 0, 0.5f, 0},
        {"Feedback", "Feedback", &kVintageChorusPercentType, "", 0, 0, 0.0f, 0},
    };
    return rows;
}

} // namespace

VintageChorus::VintageChorus(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(vintageChorusTable(), kVisibleRows, kNumParameters);
}

VintageChorus::~VintageChorus() = default;

void VintageChorus::mapMix() noexcept {
    const float m = values[kMix];
    target[kDryLeft] = target[kDryRight] = 1.0f - 0.29f * m;
    target[kWetLeft] = target[kWetRight] = 0.2175f * (1.0f - target[kFeedbackValue]) * m;
}

void VintageChorus::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kRate:
        lfoIncrement = kVintageChorusRateType.normalisedToPlain(x) * 2.0f * inverseSampleRate;
        return; // heard at the next sample, never smoothed
    case kDepth:
        target[kDepthValue] = 0.0098f * x * x * sampleRate;
        break;
    case kMix:
        mapMix();
        break;
    case kFeedback:
        target[kFeedbackValue] = 0.44f * (2.0f * x - x * x);
        mapMix();
        break;
    default:
        return;
    }
    changed = true;
}

bool VintageChorus::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    s1 = s2 = s3 = s4 = 0.0f;
    // The lower-rate formula holds up to and including 64 kHz.
    k = sampleRate <= 64000.0f ? 19051.0f * inverseSampleRate + 0.24f : 33290.0f * inverseSampleRate + 0.029f;
    // Below about 19.8 kHz the formula passes 1.2, where the two-pole stage runs away; the
    // limit leaves every usual rate (22.05 kHz gives 1.104) as it is.
    k = std::min(k, 1.2f);
    // At most 1: below 200 Hz the smoother would overshoot and run away.
    lfoSmoothing = std::min(1.0f, 200.0f * inverseSampleRate);
    lfoPhase = lfoSmoothed = 0.0f;
    // No line before a stream has given a usable rate; at very low rates the line keeps 4 cells
    // so the four-point read stays inside it.
    length = prepareChorusLine(line, stream, sampleRate, 0.012f, 4, kGuard);
    writeIndex = 0;
    baseDelay = 0.00175f * sampleRate;
    changed = false;
    std::copy(std::begin(target), std::end(target), std::begin(current));
    return true;
}

const void* VintageChorus::getProperty(uint64_t id, int64_t& size) {
    if (id != kLfoProperty) {
        size = 0;
        return nullptr;
    }
    size = 4;
    lfoIndicator = lfoPhase > 1.0f ? 1.0f : 0.0f;
    return &lfoIndicator;
}

void VintageChorus::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (line.empty()) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    const uint64_t entry = status != nullptr ? *status : 0;
    if (status != nullptr) {
        *status &= ~kOutputSilent;
        if (!continueTail(entry, frames) && !changed) {
            *status |= kOutputSilent;
            lfoPhase = std::fmod(lfoPhase + static_cast<float>(frames) * lfoIncrement, 2.0f);
            return;
        }
    }
    float steps[kNumValues] = {};
    bool gliding = false;
    if (changed) {
        changed = false;
        const float c = blockGlideCoefficient(smoothingCoefficient, frames);
        for (int v = 0; v < kNumValues; ++v) {
            steps[v] = blockGlideStep(current[v], target[v], c);
            if (steps[v] != 0.0f &&
                (v != kDepthValue || std::fabs(target[v] - current[v]) > 0.1f + 0.001f * current[v]))
                changed = true;
            gliding = gliding || steps[v] != 0.0f;
        }
    }
    float* s = line.data();
    // Reads never reach past the line, whatever the rate.
    const auto longest = static_cast<float>(length - 1);
    for (int n = offset; n < offset + frames; ++n) {
        const float inL = inputs[0][n];
        const float inR = inputs[1][n];
        if (gliding)
            for (int v = 0; v < kNumValues; ++v)
                current[v] += steps[v];
        lfoPhase += lfoIncrement;
        if (lfoPhase > 2.0f)
            lfoPhase -= 2.0f;
        const float t = lfoPhase > 1.0f ? 2.0f - lfoPhase : lfoPhase;
        lfoSmoothed += (t + 0.1f * (t * t - t) - lfoSmoothed) * lfoSmoothing;
        float p = current[kDepthValue] * lfoSmoothed + baseDelay;
        if (!(p <= longest)) // also catches a non-finite position
            p = longest;
        p = std::max(p, 0.0f);
        lastDelay = p + 2.0f;
        const auto i = static_cast<int32_t>(p);
        const float f = p - static_cast<float>(i);
        int32_t j = writeIndex + i;
        if (j >= length)
            j -= length;
        const float y0 = s[j], y1 = s[j + 1], y2 = s[j + 2], y3 = s[j + 3];
        const float read =
            y1 + 0.5f * f * (y2 - y0 + f * (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3 + f * (3.0f * (y1 - y2) + y3 - y0)));
        const float w = read * (0.91f + 0.09f * lfoSmoothed);
        if (writeIndex == 0) {
            std::copy(s, s + kGuard, s + length);
            writeIndex = length;
        }
        --writeIndex;
        outputs[0][n] = current[kDryLeft] * inL + current[kWetLeft] * w;
        outputs[1][n] = current[kDryRight] * inR + current[kWetRight] * w;
        const float feed = w * current[kFeedbackValue] + inL + inR + 1e-8f;
        s1 += (feed - s1) * k;
        const float s2old = s2;
        s2 += (s1 - s2) * k;
        s3 += k * (s2 + s2old - s3 - s4);
        s4 += k * s3;
        s[writeIndex] = s4;
    }
    // Output that still sounds after a flagged-silent input restarts the tail: with feedback the
    // line rings for longer than the tail, and counting it out would cut the ringing off.
    keepTailWhileSounding(entry, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
