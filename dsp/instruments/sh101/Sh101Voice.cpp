/*
 * Turns note events and the shared settings into the sound of one voice. The event methods set
 * pitch, glide, envelope and gate ramp, and render then runs oscillator, noise, filter and
 * amplitude sample by sample, adding the same result to both channels. The synth must have filled
 * the LFO and noise buffers first; the envelope buffer is filled here. The voices also share a
 * glide memory: the one whose note is lastNote writes its current pitch there after each render,
 * and setupGlide starts the next glide from it.
 */
#include "dsp/instruments/sh101/Sh101Voice.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/sh101/Sh101Parameters.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::SH101 {

namespace {

// Note number of 10 Hz plus one octave, and the semitones between 10 Hz and 20 kHz.
constexpr float kSh101CutoffBase = 3.4868164f + 12.0f;
// Dividing semitones by this gives normalised cutoff, so one octave is 12 / 131.59, about 0.091.
// It equals 12 * log2(20000 / 10) and must match the range of sh101CutoffHz.
constexpr float kSh101CutoffSpan = 131.58942f;
constexpr float kSh101Snap = 0.000001f;

// The fourth power makes big target jumps fast and small ones slow, whatever their sign. A jump of
// 1 gives 1.0, a time constant of about 1 ms in render; no jump gives 0.0099, about 100 ms.
inline float sh101SmoothingCoefficient(float last, float target) noexcept {
    const float d = last - target;
    return (d * d * d * d + 0.01f) * 0.990099f;
}

} // namespace

// The transposition enters the frequency but not noteNumber: note 57 with transposition 12 sounds
// at 440 Hz, while keyboard tracking and glide memory still see 57.
void Sh101Voice::setNote(const Q6NoteOn& event) noexcept {
    noteNumber = event.note;
    frequency =
        440.0f * std::exp2((static_cast<float>(noteNumber) + static_cast<float>(event.transposition) - 69.0f) / 12.0f);
}

// Needs frequency and noteNumber of the new note, so setNote comes first. Going from note 57 to 69
// untransposed, glideRatio starts at 0.5 and glideOffset at -12 semitones, and both steps bring
// them to 1 and 0 over n samples. A time of 0 still glides for 10 ms. A zero glideFrequency means
// there is no earlier pitch to start from.
void Sh101Voice::setupGlide(bool atStart) noexcept {
    const Sh101Settings& s = *shared;
    const bool condition = s.portamentoMode == 0 || (s.portamentoMode == 1 && (!atStart || s.heldKeys > 1));
    if (s.glideFrequency == 0.0f || !condition) {
        ratioStep = 0.0f;
        glideLeft = 0;
        glideOffset = 0.0f;
        glideRatio = 1.0f;
        offsetStep = 0.0f;
        return;
    }
    const float x = s.portamentoTime;
    const auto n = static_cast<int32_t>((0.01f + 4.99f * x * x) * s.sampleRate);
    glideRatio = s.glideFrequency / frequency;
    ratioStep = n != 0 ? (1.0f - glideRatio) / static_cast<float>(n) : 0.0f;
    glideOffset = s.glidePitch - static_cast<float>(noteNumber);
    offsetStep = n != 0 ? -glideOffset / static_cast<float>(n) : 0.0f;
    glideLeft = n;
}

// gateLevel shrinks towards 0 in render, so an attack stores the distance left to 1. Retriggering
// at a gate value of 0.3 stores 0.7 and continues from 0.3 without a jump. The old value has to be
// read before gateAdd and gateMul change.
void Sh101Voice::gateAttack() noexcept {
    gateLevel = 1.0f - getGateValue();
    gateCoefficient = shared->gateAttackCoefficient;
    gateAdd = 1.0f;
    gateMul = -1.0f;
}

void Sh101Voice::gateRelease() noexcept {
    gateLevel = getGateValue();
    gateAdd = 0.0f;
    gateMul = 1.0f;
    gateCoefficient = shared->gateReleaseCoefficient;
}

void Sh101Voice::start(const Q6NoteOn& event) noexcept {
    Sh101Settings& s = *shared;
    // With LFO triggering, the note restarts the cycle at -1, so it gets the whole half cycle up
    // to phase 0 before the LFO releases it.
    if (s.vcaTrigger == 0 && s.lfoPhase != nullptr)
        *s.lfoPhase = -1.0f;
    setNote(event);
    s.lastNote = noteNumber;
    setupGlide(true);
    oscillator.setPhases(fastRandomUnipolar() * 0.8f);
    lastOutputLeft = lastOutputRight = 0.0f;
    envelope.setTimes(s.envelope, s.sampleRate, s.inverseRate);
    envelope.start(false);
    gateLevel = 1.0f;
    gateCoefficient = s.gateAttackCoefficient;
    gateAdd = 1.0f;
    gateMul = -1.0f;
    cutoffSmoothing = sh101SmoothingCoefficient(cutoffLast, s.cutoffTarget);
    resonanceSmoothing = sh101SmoothingCoefficient(resonanceLast, s.resonanceTarget);
    // A new note takes the filter targets at once instead of sliding from the previous note's
    // values.
    cutoffCurrent = cutoffLast = s.cutoffTarget;
    resonanceCurrent = resonanceLast = s.resonanceTarget;
    smoothing = false;
    filter.reset();
    // Makes the first rendered sample refresh the filter targets.
    refreshCountdown = 1;
}

void Sh101Voice::retrigger(const Q6NoteOn& event) noexcept {
    setNote(event);
    setupGlide(false);
    envelope.setTimes(shared->envelope, shared->sampleRate, shared->inverseRate);
    envelope.retrigger();
    gateAttack();
}

// What restarts depends on the trigger mode: Lfo restarts the LFO cycle and, if gated, envelope
// and gate ramp; Gate+Trig restarts the envelope alone; Gate changes only the pitch.
void Sh101Voice::legato(const Q6NoteOn& event) noexcept {
    Sh101Settings& s = *shared;
    setNote(event);
    s.lastNote = noteNumber;
    setupGlide(false);
    if (s.vcaTrigger == 0) {
        if (s.lfoPhase != nullptr)
            *s.lfoPhase = -1.0f;
        if (envelope.gated) {
            envelope.retrigger();
            gateAttack();
        }
    } else if (s.vcaTrigger == 2) {
        envelope.setTimes(s.envelope, s.sampleRate, s.inverseRate);
        envelope.retrigger();
    }
}

void Sh101Voice::glideTo(const Q6NoteOn& event) noexcept {
    Sh101Settings& s = *shared;
    noteNumber = event.note;
    s.lastNote = noteNumber;
    if (s.vcaTrigger == 0) {
        if (s.lfoPhase != nullptr)
            *s.lfoPhase = -1.0f;
        if (envelope.gated) {
            envelope.retrigger();
            gateAttack();
        }
    }
    setNote(event);
    setupGlide(false);
}

void Sh101Voice::noteOff(const Q6NoteOn&) noexcept {
    envelope.release(false);
    gateRelease();
}

void Sh101Voice::stopFast() noexcept {
    envelope.fadeOut(static_cast<int64_t>(shared->sampleRate * 0.001f * 50.0f));
    gateRelease();
}

void Sh101Voice::lfoRelease() noexcept {
    envelope.release(true);
    gateRelease();
}

void Sh101Voice::lfoRetrigger() noexcept {
    envelope.retrigger();
    gateAttack();
}

// Runs every 64 samples. The coefficients are computed from the previous targets, so this must
// happen before cutoffLast and resonanceLast are overwritten. Snapping the last 1e-6 lets
// smoothing switch off, which an exponential approach might never do by itself.
void Sh101Voice::refreshFilterTargets() noexcept {
    const Sh101Settings& s = *shared;
    refreshCountdown = 64;
    cutoffSmoothing = sh101SmoothingCoefficient(cutoffLast, s.cutoffTarget);
    resonanceSmoothing = sh101SmoothingCoefficient(resonanceLast, s.resonanceTarget);
    smoothing = cutoffCurrent != s.cutoffTarget || resonanceCurrent != s.resonanceTarget;
    cutoffLast = s.cutoffTarget;
    resonanceLast = s.resonanceTarget;
    if (smoothing) {
        if (std::fabs(cutoffCurrent - cutoffLast) < kSh101Snap)
            cutoffCurrent = cutoffLast;
        if (std::fabs(resonanceCurrent - resonanceLast) < kSh101Snap)
            resonanceCurrent = resonanceLast;
        smoothing = cutoffCurrent != cutoffLast || resonanceCurrent != resonanceLast;
    }
}

bool Sh101Voice::render(float* left, float* right, int n) noexcept {
    Sh101Settings& s = *shared;
    envelope.renderBlock(s.envelopeBuffer, n);
    const float baseIncrement = frequency * s.pitchFactor * s.vcoRange * s.transposeRatio;
    const float vcfMod = s.vcfModAmount * 0.3f;
    const float a = s.envelopeWeight, b = s.gateWeight;
    const float T = s.inverseRate;
    const float cutoffRate = 1000.0f * T * cutoffSmoothing;
    const float resonanceRate = 1000.0f * T * resonanceSmoothing;
    // With no transpose or bend, note 69 gives (69 - 15.487) / 131.589 = 0.407, which is 220 Hz on
    // the cutoff scale, one octave below the played pitch.
    const float keyboardBase =
        (static_cast<float>(noteNumber) + s.transposeSemitones - kSh101CutoffBase + s.bendSemitones) / kSh101CutoffSpan;
    const float* table = sh101PitchModTable();
    const bool gliding = held || sustained;
    float amplitude = 0.0f;
    float out = 0.0f;
    for (int i = 0; i < n; ++i) {
        if (--refreshCountdown <= 0)
            refreshFilterTargets();
        const float u = s.lfoBuffer[i];
        const float e = s.envelopeBuffer[i];
        // A modulation sum of 0 gives a width of 0.5, a square wave, and a sum of 1 gives 0.9603.
        const float width =
            (e * s.envelopePulseWidth + (u + 1.0f) * 0.5f * s.lfoPulseWidth + s.manualPulseWidth) * 0.4603f + 0.5f;
        // Both values are computed from the remaining count rather than accumulated, so they end
        // exactly at 1 and 0 when it reaches 0. After the key and sustain are released, the glide
        // stays where it is.
        if (gliding && glideLeft >= 0) {
            const float k = static_cast<float>(glideLeft);
            glideOffset = -k * offsetStep;
            glideRatio = 1.0f - k * ratioStep;
            --glideLeft;
        }
        // Maps the LFO to a table position: no modulation lands on 488, a ratio of 1, and full
        // depth on 0 or 976. The limit of 1022 keeps table[j + 1] inside the 1024 entries.
        const float A = std::clamp((s.lfoPitchDepth * u + 1.0f) * 0.5f * 976.0f, 0.0f, 1022.0f);
        const auto j = static_cast<int>(A);
        const float P = table[j] + (table[j + 1] - table[j]) * (A - static_cast<float>(j));
        const float increment = glideRatio * P * baseIncrement;
        const float noise = s.noiseBuffer[i] * s.noiseAmount;
        const float o = oscillator.next(increment, s.sawLevel, s.pulseLevel, s.subLevel, width, s.subRatio,
                                        s.subPeriodRatio, s.subWidth);
        if (smoothing) {
            cutoffCurrent += (cutoffLast - cutoffCurrent) * cutoffRate;
            resonanceCurrent += (resonanceLast - resonanceCurrent) * resonanceRate;
        }
        const float v =
            std::clamp(u * vcfMod + cutoffCurrent + (keyboardBase + glideOffset / kSh101CutoffSpan) * s.keyboardAmount +
                           s.vcfEnvelopeDepth * e,
                       0.0f, 1.0f);
        filter.setCoefficients(sh101CutoffHz(v) * T, resonanceCurrent);
        // The gain of 2.65 drives the filter harder and 0.37735847 = 1 / 2.65 takes it back below,
        // so the two belong together.
        const float y =
            filter.process((noise + o + 1.0f - 1.0f) * 2.65f, kFeedbackBias, kFeedbackGain, kSecondSectionMix);
        amplitude = a * e + b * getGateValue();
        out = y * 0.37735847f * amplitude;
        left[i] += out;
        right[i] += out;
        // The tiny addend keeps the decaying level out of the denormal range.
        gateLevel = (gateLevel + 1e-24f) * gateCoefficient;
        lastIncrement = increment;
    }
    lastOutputLeft = lastOutputRight = out;
    gateLevel = (gateLevel + 1.0f) - 1.0f;
    // A voice that uses the envelope ends with it; a purely gated one ends when its ramp has
    // faded. Under LFO triggering a held key keeps the voice alive, since the next wrap restarts
    // the envelope.
    bool finished = a != 0.0f ? envelope.finished : getGateValue() < 0.000001f;
    if (s.vcaTrigger == 0)
        finished = finished && !held;
    // The extra 1 ranks a held voice above a released one of similar loudness.
    priority = amplitude + (held ? 1.0f : 0.0f);
    // Stores the pitch reached so far, so a note played in mid-glide continues from there.
    if (noteNumber == s.lastNote) {
        s.glideFrequency = glideRatio * frequency;
        s.glidePitch = static_cast<float>(noteNumber) + glideOffset;
    }
    return !finished;
}

} // namespace Vantor::Q6Z::SH101
