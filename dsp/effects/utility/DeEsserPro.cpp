/*
 * Turns down the upper band of a stereo signal while a filtered copy of it is louder than a
 * threshold. Each input frame goes into a short delay ring and, undelayed, through the detection
 * filters; their envelopes set one gain for both channels, which is applied to the delayed signal
 * above a split frequency. The gain can thus begin to fall before the sound that caused it reaches
 * the output. Parameter changes are turned into coefficients and targets that the sample loop
 * reads, and prepare must size the ring before any of this runs.
 */
#include "dsp/effects/utility/DeEsserPro.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeSquared kDeEsserDetectType("%.0f", "Hz", 0, 0, true, 1200.0f, 10000.0f);
const xrParameterTypeOnOff kDeEsserOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeFloat kDeEsserThresholdType("%.1f", "dB", 0, 0, true, -60.0f, 0.0f);
const xrParameterTypeFloat kDeEsserSuppressionType("%.1f", "dB", 0, 0, true, 0.0f, -48.0f);
const xrParameterTypeSquared kDeEsserSplitType("%.0f", "Hz", 0, 0, true, 20.0f, 6000.0f);
const xrParameterTypeFloat kDeEsserAttackType("%.0f", "ms", 0, 0, true, 1.0f, 50.0f);
const xrParameterTypeFloat kDeEsserReleaseType("%.0f", "ms", 0, 0, true, 10.0f, 200.0f);
const xrParameterTypedB kDeEsserLevelType("%+.1f", "dB", 0, 0, true, -100.0f, 6.0f, "-Inf");

const xrParameterTypeString& deEsserModeType() {
    static const xrParameterTypeString type("Highpass|Bandpass", 1);
    return type;
}

const xrParameterEntry* deEsserRows() {
    // The mode row gets its type through deEsserModeType(), so that object is constructed before
    // its address is stored here.
    static const xrParameterEntry rows[DeEsserPro::kNumParameters] = {
        {"DetectFreq", "Detect Freq", &kDeEsserDetectType, nullptr, 0, 0, 0.5f, 0},
        {"DetectMode", "Detect Mode", &deEsserModeType(), nullptr, 0, 0, 0.0f, 0},
        {"Audition", "Audition", &kDeEsserOnOffType, nullptr, 0, 0, 0.0f, 0},
        {"Threshold", "Threshold", &kDeEsserThresholdType, nullptr, 0, 0, 0.5f, 0},
        {"Suppression", "Suppression", &kDeEsserSuppressionType, nullptr, 0, 0, 0.1875f, 0},
        {"SupprFreq", "Suppress Freq", &kDeEsserSplitType, nullptr, 0, 0, 0.4048f, 0},
        {"Att", "Att", &kDeEsserAttackType, nullptr, 0, 0, 0.0f, 0},
        {"Rel", "Rel", &kDeEsserReleaseType, nullptr, 0, 0, 0.105f, 0},
        {"Level", "Level", &kDeEsserLevelType, nullptr, 0, 0, 0.707f, 0},
    };
    return rows;
}

// Turns a time in milliseconds into a rate of 0.25 / seconds, scaled to one sample: 10 ms gives 25
// times inverseRate. The types passed in start at 1 ms and 10 ms, which keeps the divisor above
// zero.
float envelopeCoefficient(const xrParameterTypeFloat& type, float x, float inverseRate) noexcept {
    const float t = type.normalisedToPlain(x);
    return onePoleCoefficient(0.25f / (t * 0.001f) * inverseRate);
}

} // namespace

DeEsserPro::DeEsserPro(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(deEsserRows(), kNumParameters, kNumParameters);
}

DeEsserPro::~DeEsserPro() = default;

const void* DeEsserPro::getProperty(uint64_t id, int64_t& size) {
    size = 4;
    if (id == static_cast<uint64_t>(fourCharCode("rmet"))) {
        // The answer is a pointer to a member, so it outlives the call, but the next query may
        // overwrite the value.
        propertyValue = reductionMeter.read();
        return &propertyValue;
    }
    return answerMeterProperty(id, size, propertyValue,
                               {{fourCharCode("envF"), &detectMeter},
                                {fourCharCode("omtl"), &outputMeterLeft},
                                {fourCharCode("omtr"), &outputMeterRight}});
}

void DeEsserPro::setDetection(bool reset) noexcept {
    if (bandPass)
        detectFilter[0].setBandPass(reset, detectFrequency, 1.2f, 1.0f, sampleRate);
    else
        detectFilter[0].setHighPass(reset, detectFrequency, 0.5f, 1.0f, sampleRate);
    // Both stages run in series and must have the same response, so the second copies the first
    // instead of being computed again.
    detectFilter[1].copyFrom(detectFilter[0], reset);
}

void DeEsserPro::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    const float x = value;
    switch (index) {
    case kDetectFreq:
        detectFrequency = kDeEsserDetectType.normalisedToPlain(x);
        setDetection(false);
        break;
    case kDetectMode:
        bandPass = x > 0.5f;
        // The filter kind has changed but the frequency has not: storing the same frequency again
        // rebuilds both stages in the new mode.
        setParameter(kDetectFreq, values[kDetectFreq]);
        break;
    case kAudition: audition = x > 0.5f; break;
    case kThreshold:
        // Kept in both forms: the linear one for the comparison made on each sample, the decibel
        // one for the overshoot. -30 dB gives 10^-1.5, about 0.032.
        thresholdDb = kDeEsserThresholdType.normalisedToPlain(x);
        thresholdLinear = std::pow(10.0f, 0.05f * thresholdDb);
        break;
    // The lowest gain the reduction may reach, as a factor: -12 dB gives about 0.25.
    case kSuppression: suppressionFloor = std::pow(10.0f, 0.05f * kDeEsserSuppressionType.normalisedToPlain(x)); break;
    case kSupprFreq:
        suppressFrequency = kDeEsserSplitType.normalisedToPlain(x);
        splitFilter.setLowPass(false, suppressFrequency, 0.4f, 1.0f, sampleRate);
        break;
    case kAttack: attackCoefficient = envelopeCoefficient(kDeEsserAttackType, x, inverseSampleRate); break;
    case kRelease: releaseCoefficient = envelopeCoefficient(kDeEsserReleaseType, x, inverseSampleRate); break;
    // A square law with unity near the default: 0.707 gives about 1, 1 gives 2, and 0 mutes.
    default: levelTarget = 2.0f * x * x; break;
    }
}

bool DeEsserPro::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // One slot more than the delay: at 44100 Hz, 220.5 + 1 is cut to 221 slots for a lookahead of
    // 220 samples.
    const auto length = static_cast<size_t>(std::max(1, static_cast<int>(sampleRate * 0.005f + 1.0f)));
    delayLeft.assign(length, 0.0f);
    delayRight.assign(length, 0.0f);
    writeIndex = 0;
    // The coefficients depend on the sample rate, so the stored values are applied again. This
    // comes before the filter resets below, which need the restored mode and frequencies, and
    // before level is taken from its target.
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    setDetection(true);
    lowFilter.setLowPass(true, 300.0f, 1.0f, 1.0f, sampleRate);
    splitFilter.setLowPass(true, suppressFrequency, 0.4f, 1.0f, sampleRate);
    envelopes = {};
    detectLevel = lowLevel = 0.0f;
    holdSamples = std::max(1, static_cast<int>(sampleRate * 0.025f));
    // A full climb from 0 to 1 takes as long as the hold, 25 ms. The minimum of one sample above
    // keeps this division defined.
    recoveryStep = 1.0f / static_cast<float>(holdSamples);
    holdCounter = 0;
    gainReduction = 1.0f;
    // Within the ring: the read below stays behind the write.
    lookahead = std::min(static_cast<int>(sampleRate * 0.005f), static_cast<int>(length) - 1);
    // Starting on the target avoids a fade from an old level.
    level = levelTarget;
    outputMeterLeft.clear();
    outputMeterRight.clear();
    detectMeter.clear();
    reductionMeter.set(1.0f);
    return true;
}

void DeEsserPro::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, status, at); });
}

void DeEsserPro::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // Without a prepared ring there is nothing to index or take a modulo by.
    if (delayLeft.empty()) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    if (outputFallsSilent(status, frames, tailCounter, tailLength))
        return;
    // The step is computed once a slice and added on each sample, so a level change is a ramp.
    // Steps below 1e-6 jump to the target, which would otherwise only be approached.
    float levelStep = (levelTarget - level) * smoothingCoefficient;
    if (std::fabs(levelStep) < 1e-6f) {
        level = levelTarget;
        levelStep = 0.0f;
    }
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    const int length = static_cast<int>(delayLeft.size());
    float peakL = 0.0f, peakR = 0.0f;
    for (int i = 0; i < frames; ++i) {
        level += levelStep;
        // Both channels are read before either output is written, so a frame can be processed in
        // place.
        const float xL = inL[i], xR = inR[i];
        // The ring is written downwards, so older samples lie at higher indices.
        if (--writeIndex < 0)
            writeIndex = length - 1;
        delayLeft[static_cast<size_t>(writeIndex)] = xL;
        delayRight[static_cast<size_t>(writeIndex)] = xR;

        // The library's own host does not flush denormals: a ±1e-18 offset keeps the filters'
        // states out of them as a quiet input decays (far below any audible level).
        const float guard = denormalGuard.next();
        const float gL = xL + guard, gR = xR + guard;
        float dL = 0.0f, dR = 0.0f, lowL = 0.0f, lowR = 0.0f;
        detectFilter[0].processStereoSmoothed(&dL, &dR, gL, gR);
        detectFilter[1].processStereoSmoothed(&dL, &dR, dL, dR);
        lowFilter.processStereo(&lowL, &lowR, gL, gR);
        const float magnitudes[4] = {std::fabs(dL), std::fabs(dR), std::fabs(lowL), std::fabs(lowR)};
        for (size_t e = 0; e < 4; ++e) {
            // Rising magnitudes follow the attack coefficient, falling ones the release.
            const float c = magnitudes[e] > envelopes[e] ? attackCoefficient : releaseCoefficient;
            envelopes[e] += (magnitudes[e] - envelopes[e]) * c;
        }
        // The louder channel decides for both, so the reduction does not shift the stereo image.
        detectLevel = std::max(envelopes[0], envelopes[1]);
        lowLevel = std::max(envelopes[2], envelopes[3]);

        float g = 1.0f;
        // The threshold is above zero, so the logarithm never sees a zero level. The gain cancels
        // the whole overshoot: a level of -24 dB over a threshold of -30 dB is 6 dB too loud and
        // gives about 0.5.
        if (detectLevel > thresholdLinear) {
            const float over = 20.0f * std::log10(detectLevel) - thresholdDb;
            g = std::pow(10.0f, -over * 0.05f);
        }
        // The gain drops at once, since the envelope has already smoothed the attack, and each
        // drop restarts the hold. After the hold it climbs in a straight line; if it passes a g
        // still below 1, it falls back to g and holds again.
        if (gainReduction > g) {
            gainReduction = g;
            holdCounter = holdSamples;
        } else if (holdCounter > 0) {
            --holdCounter;
        } else {
            gainReduction += recoveryStep;
        }
        // While g lies under the floor, the clamped gain stays above it, so the hold is restarted
        // on each sample. The upper limit catches a last recovery step that would pass 1.
        gainReduction = std::min(1.0f, std::max(gainReduction, suppressionFloor));

        // With 221 slots, a lookahead of 220 and writeIndex 5 this reads slot 4: the oldest
        // sample, which the next frame overwrites.
        const auto back = static_cast<size_t>((lookahead + writeIndex) % length);
        const float yL = delayLeft[back], yR = delayRight[back];
        float sL = 0.0f, sR = 0.0f;
        // This filter runs during audition too, so its state is current when audition is switched
        // off.
        splitFilter.processStereoSmoothed(&sL, &sR, yL + guard, yR + guard);
        float l = 0.0f, r = 0.0f;
        if (audition) {
            // Audition plays the detection signal itself, undelayed and without the reduction.
            l = level * dL;
            r = level * dR;
        } else {
            // The upper band is what the low-pass leaves over, so at a gain of 1 the two parts add
            // up to the delayed input again; at 0.5 only the upper part is halved.
            l = level * (gainReduction * (yL - sL) + sL);
            r = level * (gainReduction * (yR - sR) + sR);
        }
        outL[i] = l;
        outR[i] = r;
        peakL = std::max(peakL, std::fabs(l));
        peakR = std::max(peakR, std::fabs(r));
    }
    outputMeterLeft.raise(peakL);
    outputMeterRight.raise(peakR);
    // The output meters receive the slice's peaks, these two the values at its last sample.
    detectMeter.set(detectLevel);
    reductionMeter.set(gainReduction);
}

} // namespace Vantor::Q6Z
