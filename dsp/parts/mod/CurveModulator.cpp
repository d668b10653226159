/*
 * Turns normalised settings into a stream of random values that glide, decay and fade, one per
 * sample. setParameter stores plain values and coefficients' cutoffs in the settings object; a
 * voice keeps a pointer to that object and reads it afresh in next, so edits reach sounding
 * voices. startVoice must come before next, as it sets that pointer and the first value. From
 * there a phase accumulator (Time, Sync) or the song position (Beat-Sync) decides when a new
 * target is drawn, and each such draw also moves the rate factor that times the following one.
 */
#include "dsp/parts/mod/CurveModulator.h"

#include "dsp/core/base/Q6Random.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

// The short series for the one-pole coefficient of a cutoff f at this rate.
float curveCoefficient(float frequency, float inverseSampleRate) noexcept {
    const float e = frequency * inverseSampleRate;
    return ((e * e - e) * 17.7f + 6.28f) * e;
}

// Falls from 50 at x = 0 through 6.25 at 0.5 to 0 at 1, so a higher setting means a lower cutoff
// and a slower glide or decay.
float cubedInverse(float x) noexcept {
    const float y = 1.0f - x;
    return 50.0f * y * y * y;
}

} // namespace

// The list's order must match enum Mode, since setParameter stores the index it gives straight
// into mode.
const xrParameterTypeString& CurveModulator::modeType() {
    static const xrParameterTypeString type("Time|Sync|Beat-Sync|Note", -1);
    return type;
}

const xrParameterTypeString& CurveModulator::polarityType() {
    static const xrParameterTypeString type("Bipolar|Up|Down", -1);
    return type;
}

const xrParameterTypeExp& CurveModulator::timeType() noexcept {
    static const xrParameterTypeExp type("", "%.0f ms", 50000.0f, 10.0f);
    return type;
}

void CurveModulator::setParameter(int index, float x) noexcept {
    // Counted before the index check, so a call with an index out of range still moves the
    // counter.
    ++changeCounter;
    if (index < 0 || index >= kNumParameters)
        return;
    values[index] = x;
    switch (index) {
    case kMode: mode = modeType().normalisedToIndex(x); break;
    case kPolarity: polarity = polarityType().normalisedToIndex(x); break;
    case kRate:
        // One value feeds both the note length and the time, so a later change of mode finds its
        // rate ready without the parameter being set again.
        syncLength = 0.5f * modulatorDivisionLength(modulatorDivisionType().normalisedToIndex(x));
        time = timeType().normalisedToPlain(x);
        ++timeChangeCounter;
        break;
    case kRandomness: randomness = x; break;
    case kDecay: decayFrequency = cubedInverse(x); break;
    case kFade: fade = x; break;
    case kSmoothing: smoothingFrequency = cubedInverse(x); break;
    default: break;
    }
}

const xrParameterType* CurveModulator::getParameterType(int index) const noexcept {
    if (index != kRate)
        return nullptr;
    if (mode == kSync || mode == kBeatSync)
        return &modulatorDivisionType();
    return &timeType();
}

float CurveModulator::draw(int polarity, float last) noexcept {
    switch (polarity) {
    case kBipolar: return fastRandomBipolar();
    case kUp: return fastRandomUnipolar();
    case kDown: return -fastRandomUnipolar();
    default: return last;
    }
}

float CurveModulatorVoice::snapToMusicalRatio(float factor) noexcept {
    if (factor >= 1.0f)
        return std::floor(factor + 0.5f);
    // The inverse of a factor below 1 is above 1, so the rounded divisor is at least 1; the factor
    // must be above 0, which changeRateFactor's clamp ensures.
    return 1.0f / std::floor(1.0f / factor + 0.5f);
}

void CurveModulatorVoice::takeSmoothingAndDecay() noexcept {
    smoothingFrequencySeen = settings->getSmoothingFrequency();
    decayFrequencySeen = settings->getDecayFrequency();
    // Above 49 the output jumps straight to its target. Below that, the added 0.1 keeps the glide
    // moving even when the setting gives a cutoff of 0.
    smoothingCoefficient =
        smoothingFrequencySeen > 49.0f ? 1.0f : curveCoefficient(smoothingFrequencySeen + 0.1f, inverseSampleRate);
    decayFactor = decayFrequencySeen < 0.1f ? 1.0f : 1.0f - curveCoefficient(decayFrequencySeen, inverseSampleRate);
}

float CurveModulatorVoice::startVoice(const CurveModulator& settings_, int, bool noFade_, float sampleRate_,
                                      float tempo, float) noexcept {
    settings = &settings_;
    sampleRate = sampleRate_ > 0.0f && std::isfinite(sampleRate_) ? sampleRate_ : 44100.0f;
    inverseSampleRate = 1.0f / sampleRate;
    accumulator = 0.0f;
    rateMultiplier = 1.0f;
    noFade = noFade_;
    timeChangeCounterSeen = settings_.getTimeChangeCounter();
    modeSeen = settings_.getMode();
    beatsPerSample = tempo / (sampleRate * 60.0f);
    increment = 1000.0f / sampleRate / settings_.getTime();
    takeSmoothingAndDecay();
    drawn = CurveModulator::draw(settings_.getPolarity(), drawn);
    // Output and target start equal, so the first value sounds at once instead of gliding up from
    // the voice's previous note.
    output = target = drawn;
    rateFactor = 1.0f;
    beatMultiplier = 1.0f;
    previousPosition = std::nan("");
    beatLength = settings_.getSyncLength();
    fade.start(settings_.getFade(), inverseSampleRate, noFade);
    return drawn * fade.startFactor();
}

void CurveModulatorVoice::changeRateFactor(float spread) noexcept {
    const float r = fastRandomBipolar();
    const float g = spread * settings->getRandomness() * r;
    // Upward draws multiply and downward ones divide, so equal draws of opposite sign cancel. With
    // spread 4, randomness 1 and a factor of 1, r = 0.5 gives 3 and r = -0.5 gives 1/3.
    rateFactor = r > 0.0f ? (g + 1.0f) * rateFactor : rateFactor / (1.0f - g);
    // Pulls the factor a quarter of the way back to 1, so 3 becomes 2.5; at randomness 0 it
    // settles towards 1.
    rateFactor = std::clamp(0.75f * rateFactor + 0.25f, 0.02f, 50.0f);
}

float CurveModulatorVoice::next(double position, float tempo) noexcept {
    modeSeen = settings->getMode();
    fade.advance();
    // Note mode leaves before smoothing and decay, so the value holds and just the fade moves.
    if (modeSeen == CurveModulator::kNote)
        return fade.level * output;

    timeChangeCounterSeen = settings->getTimeChangeCounter();
    const float syncLength = settings->getSyncLength();
    beatLength = beatMultiplier * syncLength / rateMultiplier;
    beatsPerSample = tempo / (sampleRate * 60.0f);
    if (modeSeen == CurveModulator::kTime)
        increment = rateMultiplier * rateFactor / sampleRate * 1000.0f / settings->getTime();
    else if (modeSeen == CurveModulator::kSync)
        increment = rateMultiplier * rateFactor * beatsPerSample / syncLength;
    else
        increment = 0.0f;
    // A tempo that is not a finite number, or negative, holds the rate instead of poisoning it.
    if (!(increment >= 0.0f) || !std::isfinite(increment))
        increment = 0.0f;

    if (settings->getSmoothingFrequency() != smoothingFrequencySeen ||
        settings->getDecayFrequency() != decayFrequencySeen)
        takeSmoothingAndDecay();
    // Decay acts on the target and the output follows it through the smoother, so a draw further
    // down is first heard on the next call.
    target *= decayFactor;
    output += (target - output) * smoothingCoefficient;

    if (modeSeen == CurveModulator::kBeatSync) {
        const double length = beatLength;
        if (!(length > 0.0) || !std::isfinite(position) || !(beatsPerSample >= 0.0f))
            return fade.level * output;
        // The previous sample's position as it was given: position − beats per sample (the
        // first sample's stand-in) can round back across the boundary just crossed and draw twice.
        const double previous = std::isfinite(previousPosition) ? previousPosition : position - beatsPerSample;
        previousPosition = position;
        // Compares whole beat lengths: with length 4, going from 3.99 to 4.0 changes 0 to 1 and
        // draws. A jump across several boundaries, or backwards over one, draws once.
        if (std::trunc(previous / length) == std::trunc(position / length))
            return fade.level * output;
        drawn = target = CurveModulator::draw(settings->getPolarity(), drawn);
        changeRateFactor(2.0f);
        beatMultiplier = rateFactor > 3.0f     ? 4.0f
                         : rateFactor > 1.5f   ? 2.0f
                         : rateFactor < 0.33f  ? 0.25f
                         : rateFactor < 0.666f ? 0.5f
                                               : 1.0f;
        beatLength = beatMultiplier * syncLength;
        return fade.level * output;
    }

    accumulator += increment;
    if (accumulator > 1.0f) {
        drawn = target = CurveModulator::draw(settings->getPolarity(), drawn);
        changeRateFactor(4.0f);
        // Keeps the overshoot past 1, so the draws' average timing does not drift by the fraction
        // of a sample.
        accumulator -= 1.0f;
        if (modeSeen == CurveModulator::kTime) {
            increment = rateFactor / sampleRate * 1000.0f / settings->getTime();
        } else {
            // Stored back, so the next random change starts from the snapped ratio and Sync stays
            // on whole multiples or fractions of the division.
            rateFactor = snapToMusicalRatio(rateFactor);
            increment = rateFactor * beatsPerSample / syncLength;
        }
    }
    return fade.level * output;
}

float CurveModulatorVoice::copyVoice(const CurveModulatorVoice& other) noexcept {
    *this = other;
    return getValue();
}

void CurveModulatorVoice::setSkew(float m) noexcept {
    // Before startVoice there are no settings, and the voice counts as Time; startVoice also
    // resets the multiplier to 1, so a skew has to be set after it.
    const int mode = settings != nullptr ? settings->getMode() : CurveModulator::kTime;
    rateMultiplier = modulatorRateMultiplier(m, mode == CurveModulator::kSync || mode == CurveModulator::kBeatSync);
}

} // namespace Vantor::Q6Z
