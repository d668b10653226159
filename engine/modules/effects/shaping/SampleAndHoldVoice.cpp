/*
 * Holds captured input frames for a period derived from note, tuning and bend, and mixes them with
 * the input. Parameter and note changes only store their factor and raise a dirty flag;
 * updatePeriod, run at each start and at the top of each render, folds the flagged factors into
 * one period in samples. The render loop then counts that period down and captures a frame
 * whenever it runs out. Settings and bend ratios are read from the owning effect, so they are
 * shared between its voices.
 */
#include "engine/modules/effects/shaping/SampleAndHoldVoice.h"

#include <cmath>

#include "framework/core/TuningScale.h"

namespace Dvk::Fx {

using Halvern::Dsp::StereoFloat;

SampleAndHoldEffect::Voice::Voice(SampleAndHoldEffect* owner) : DvkVoice(owner), hold(*owner) {
    finalDecimator.reset();
    firstDecimator.reset();
}

const Halvern::TuningScale& SampleAndHoldEffect::Voice::chosenScale() const noexcept {
    if (hold.getHoldSettings().useGlobalTuningScale.load(std::memory_order_relaxed))
        return getTuningScale();
    return Halvern::TuningScale::getDefault();
}

void SampleAndHoldEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    switch (index) {
    case kSub:
        subMultiplier = kSubFactors[subIndex(value)];
        periodDirty = true;
        break;
    case kBase:
        // While notes are followed, Base must not overwrite the frequency that followNote stored.
        if (hold.getHoldSettings().followNotesPitch.load(std::memory_order_relaxed))
            break;
        baseFrequency = chosenScale().getFrequency(127.0f * value);
        periodDirty = true;
        break;
    case kCoarse: {
        const float steps = 48.0f * value + 0.5f;
        // Whole semitones only: 0.75 gives 36.5, cut to 36, so +12. NaN and huge values give 0.
        coarseSemitones = std::fabs(steps) < 1.0e6f ? std::trunc(steps) - 24.0f : 0.0f;
        ratioDirty = true;
        break;
    }
    case kFine:
        fineSemitones = value - 0.5f;
        ratioDirty = true;
        break;
    case kShift:
        shiftSemitones = (value + value) * 24.0f - 24.0f;
        ratioDirty = true;
        break;
    default: break;
    }
}

void SampleAndHoldEffect::Voice::followNote(int32_t note) noexcept {
    if (!hold.getHoldSettings().followNotesPitch.load(std::memory_order_relaxed))
        return;
    // Runs after the base has handled the note, and replaces the Base frequency until another note
    // or Base change sets it.
    baseFrequency = chosenScale().getFrequency(static_cast<float>(note & 0xFF));
    periodDirty = true;
}

void SampleAndHoldEffect::Voice::noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept {
    DvkVoice::noteOn(channel, note, velocity);
    followNote(note);
}

void SampleAndHoldEffect::Voice::setNote(int32_t note, int32_t velocity) noexcept {
    DvkVoice::setNote(note, velocity);
    followNote(note);
}

void SampleAndHoldEffect::Voice::afterStart() noexcept {
    // Forces a fresh division even if no parameter changed, so the period also matches the current
    // sample rate.
    periodDirty = true;
    updatePeriod();
    heldFrame = StereoFloat(0.0f);
    heldLeft = heldRight = 0.0f;
}

void SampleAndHoldEffect::Voice::applyInitialModulation() noexcept {
    DvkVoice::applyInitialModulation();
    afterStart();
}

void SampleAndHoldEffect::Voice::startContextual() noexcept {
    DvkVoice::startContextual();
    afterStart();
}

void SampleAndHoldEffect::Voice::updateVoice() noexcept {
    finalDecimator.reset();
    firstDecimator.reset();
    heldFrame = StereoFloat(0.0f);
    heldLeft = heldRight = 0.0f;
}

void SampleAndHoldEffect::Voice::updatePeriod() noexcept {
    // The ratio comes first because it raises periodDirty, which the last step consumes. The three
    // offsets add up in semitones: 12 in total doubles the hold rate.
    if (ratioDirty) {
        pitchRatio = std::exp2((coarseSemitones + fineSemitones + shiftSemitones) / 12.0f);
        periodDirty = true;
        ratioDirty = false;
    }
    float r = 1.0f;
    if (hold.getHoldSettings().followPitchBend.load(std::memory_order_relaxed)) {
        r = hold.getPitchBendRatio(channel);
        // A bend change raises no flag in the voice, so the period is recomputed on each call
        // while bends are followed.
        periodDirty = true;
    }
    if (periodDirty) {
        // At 44100 Hz with base 440, no bend or offset and Sub factor 1/2, the period is 44100 /
        // 220, about 200.5 samples.
        holdPeriod = hold.getSampleRate() / (r * baseFrequency * pitchRatio * subMultiplier);
        periodDirty = false;
    }
}

bool SampleAndHoldEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    const float wet = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    updatePeriod();
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    if (!hold.getHoldSettings().oversample.load(std::memory_order_relaxed)) {
        for (int32_t i = 0; i < frames; ++i) {
            const float xL = inL[i];
            const float xR = inR[i];
            countdown -= 1.0f;
            // With a period of 2.5 and a countdown of 0, captures fall on samples 0, 2, 5 and 7:
            // adding the period instead of setting it keeps the fraction, so the average stays
            // 2.5.
            if (countdown < 0.0f) {
                countdown += holdPeriod;
                heldLeft = xL;
                heldRight = xR;
            }
            // The inputs were copied to locals first, so each sample still mixes correctly when
            // output and input share a buffer.
            outL[i] = (heldLeft - xL) * wet + xL;
            outR[i] = (heldRight - xR) * wet + xR;
        }
        return true;
    }
    const StereoFloat w(wet);
    for (int32_t i = 0; i < frames; ++i) {
        const StereoFloat x = Halvern::Dsp::stereoFloat(inL[i], inR[i]);
        StereoFloat s[4];
        for (StereoFloat& sub : s) {
            // Four quarter steps make one sample, so the period keeps its unit. All four see the
            // same input frame x; the finer steps only place the moment of capture more precisely.
            countdown -= 0.25f;
            if (countdown < 0.0f) {
                countdown += holdPeriod;
                heldFrame = x;
            }
            sub = heldFrame;
        }
        // Four values become two, then one. The decimators carry history from call to call, so the
        // earlier pair has to go through firstDecimator before the later one.
        const StereoFloat a = firstDecimator.process(s[0], s[1]);
        const StereoFloat b = firstDecimator.process(s[2], s[3]);
        const StereoFloat y = finalDecimator.process(a, b);
        const StereoFloat out = (y - x) * w + x;
        outL[i] = out[0];
        outR[i] = out[1];
    }
    return true;
}

} // namespace Dvk::Fx
