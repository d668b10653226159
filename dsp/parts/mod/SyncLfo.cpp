/*
 * Runs a low-frequency oscillator sample by sample, with its rate in hertz or tied to the tempo.
 * SyncLfo decodes normalised values into settings, and each voice keeps a pointer to them, so the
 * settings must outlive the voice. Rate and waveform changes reach a running voice at its next
 * sample, while its sync flag and fade are taken only at a start or copy. startVoice has to come
 * before next, which uses the settings pointer without a null test.
 */
#include "dsp/parts/mod/SyncLfo.h"

#include "dsp/core/base/Q6Random.h"

#include <cmath>

namespace Vantor::Q6Z {

const xrParameterTypeString& SyncLfo::waveformType() {
    static const xrParameterTypeString type("Sine|Triangle|Square|Ramp Up|Ramp Down", -1);
    return type;
}

const xrParameterTypeString& SyncLfo::modeType() {
    static const xrParameterTypeString type("Free|Beat-Sync|First Note|Note", -1);
    return type;
}

const xrParameterTypeLfoRate& SyncLfo::rateType() {
    static const xrParameterTypeLfoRate type("Hz", 0.01f, 60.0f);
    return type;
}

void SyncLfo::setParameter(int index, float x) noexcept {
    // Counts every call, even one whose index is then rejected.
    ++changeCounter;
    if (index < 0 || index >= kNumParameters)
        return;
    // Stored before the switch because recomputeRates reads the rate back from this array.
    values[index] = x;
    switch (index) {
    case kSync:
        sync = x > 0.5f ? 1 : 0;
        recomputeRates();
        break;
    case kRate: recomputeRates(); break;
    case kWaveform: waveform = waveformType().normalisedToIndex(x); break;
    case kMode: mode = modeType().normalisedToIndex(x); break;
    case kFade: fade = x; break;
    default: break;
    }
}

void SyncLfo::reset() noexcept {
    changeCounter = 0;
    values[kRate] = 0.0f;
}

// Derives both readings of the one rate value whatever the sync state, so a voice still running
// with the older flag finds a valid rate.
void SyncLfo::recomputeRates() noexcept {
    freeRate = rateType().normalisedToPlain(values[kRate]);
    syncLength = modulatorDivisionLength(modulatorDivisionType().normalisedToIndex(values[kRate]));
}

const xrParameterType* SyncLfo::getParameterType(int index) const noexcept {
    if (index != kRate)
        return nullptr;
    if (sync != 0)
        return &modulatorDivisionType();
    return &rateType();
}

float SyncLfo::waveformAt(int waveform, float p) noexcept {
    switch (waveform) {
    // Rises from -1 at p = 0 through 0 at 0.25 to 1 at 0.5, then falls back.
    case kTriangle: return p < 0.5f ? 4.0f * p - 1.0f : 1.0f - 4.0f * (p - 0.5f);
    case kSquare: return p < 0.5f ? -1.0f : 1.0f;
    case kRampUp: return 2.0f * p - 1.0f;
    case kRampDown: return 1.0f - 2.0f * p;
    default: {
        // A quintic through the sine's zeros and extremes (0 at 0, −1 near 0.25, +1 near 0.75).
        const float u = 2.0f * p - 1.0f;
        // At p = 0.25, u is -0.5 and the bracket 0.65625, which gives -1. The bracket is 0 at u =
        // -1 and 1, so the wave wraps without a jump.
        const float u2 = u * u;
        return 3.047619f * u * (1.0f - 1.5f * u2 + 0.5f * u2 * u2);
    }
    }
}

float SyncLfoVoice::shapeAt(float p) const noexcept {
    return SyncLfo::waveformAt(settings != nullptr ? settings->getWaveform() : SyncLfo::kSine, p);
}

float SyncLfoVoice::startVoice(const SyncLfo& settings_, bool randomPhase, bool noFade_, float sampleRate_, float tempo,
                               double position) noexcept {
    settings = &settings_;
    // The fallback keeps the inverse below finite; a NaN rate fails the first comparison.
    sampleRate = sampleRate_ > 0.0f && std::isfinite(sampleRate_) ? sampleRate_ : 44100.0f;
    inverseSampleRate = 1.0f / sampleRate;
    noFade = noFade_;
    rateMultiplier = 1.0f;
    sync = settings_.syncOn() ? 1 : 0;
    shape = 0.0f;
    phase = 0.0f;
    const int mode = settings_.getSyncMode();
    if (mode == SyncLfo::kBeatSync) {
        // A tempo ≤ 0 or a position that is not a finite number would give a NaN phase that
        // never leaves: such a start takes phase 0.
        double p = 0.0;
        // At position 5 with a sync length of 2, the remainder 1 gives phase 0.5.
        if (sync != 0)
            p = std::fmod(position, static_cast<double>(settings_.getSyncLength())) / settings_.getSyncLength();
        else if (tempo > 0.0f)
            p = std::fmod(position / tempo * 60.0 * settings_.getFreeRate(), 1.0);
        // Position divided by tempo times 60 is seconds: 4 beats at 120 are 2 seconds, which at
        // 0.75 Hz make 1.5 cycles, so phase 0.5.
        if (std::isfinite(p)) {
            // fmod keeps the sign of the position, so before the song start -0.25 becomes 0.75.
            if (p < 0.0)
                p += 1.0;
            phase = static_cast<float>(p);
            // A double just below 1 can round up to 1 as a float, outside the phase range.
            if (phase >= 1.0f)
                phase = 0.0f;
        }
    } else if (mode == SyncLfo::kFree && randomPhase) {
        phase = fastRandomUnipolar();
    }
    shape = shapeAt(phase);
    changeCounterAtStart = settings_.getChangeCounter();
    fade.start(settings_.getFade(), inverseSampleRate, noFade);
    return shape * fade.startFactor();
}

float SyncLfoVoice::next(float, float tempo) noexcept {
    float increment = 0.0f;
    if (sync != 0) {
        const float beats = settings->getSyncLength();
        // Cycles per sample: tempo 120, length 2 and 48000 Hz give 1/48000, one cycle a second.
        increment = tempo / 60.0f / beats / sampleRate * rateMultiplier;
    } else {
        increment = settings->getFreeRate() / sampleRate * rateMultiplier;
    }
    // A tempo that is not a finite number, or negative, holds the phase instead of poisoning it.
    if (!(increment >= 0.0f) || !std::isfinite(increment))
        increment = 0.0f;
    // Moves before the output is scaled, since startVoice has already answered the sample at the
    // starting level.
    fade.advance();
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
    if (phase >= 1.0f) // an increment above one cycle a sample
        phase = std::fmod(phase, 1.0f);
    shape = shapeAt(phase);
    return fade.level * shape;
}

float SyncLfoVoice::copyVoice(const SyncLfoVoice& other) noexcept {
    *this = other;
    if (settings == nullptr)
        return 0.0f;
    // The settings may have changed since the other voice started, so the flag is read afresh;
    // phase and rate multiplier carry on.
    sync = settings->syncOn() ? 1 : 0;
    noFade = false;
    fade.start(settings->getFade(), inverseSampleRate, false);
    return shape * fade.startFactor();
}

void SyncLfoVoice::setRateModulation(float m) noexcept {
    // While synced the factor snaps to the ratio table, otherwise it varies continuously.
    rateMultiplier = modulatorRateMultiplier(m, settings != nullptr && settings->syncOn());
}

} // namespace Vantor::Q6Z
