/*
 * Turns a list of timed steps, each with its own length and shape, into a modulation signal
 * computed once per control tick. ModLfoSettings converts normalised parameters to plain values
 * and raises change counters. ModLfo holds a pointer to those settings rather than a copy, so they
 * must outlive it, and it compares the counters with the ones it last saw to learn when derived
 * values are stale. start must come before next: it picks the first step and phase, then next
 * smooths the shape value, moves the phase, and handles step changes, repeats and fade.
 */
#include "dsp/instruments/modernanalog/ModLfo.h"

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6ParameterTypeNamed.h"
#include "dsp/core/base/Q6Random.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

// Note values of the step-length list in quarter notes × 2 ("1/4" is 2, so × 0.5 gives beats).
constexpr float kModLfoNoteValues[23] = {0.125f,        1.0f / 6.0f, 0.1875f, 0.25f, 1.0f / 3.0f, 0.375f,
                                         0.5f,          2.0f / 3.0f, 0.75f,   1.0f,  4.0f / 3.0f, 1.5f,
                                         2.0f,          8.0f / 3.0f, 3.0f,    4.0f,  5.0f,        6.0f,
                                         7.0f,          8.0f,        10.0f,   12.0f, 16.0f};

// Must stay in ascending order, because snapToGrid keeps the last entry that does not exceed its
// input.
constexpr float kModLfoSpeedGrid[21] = {1.0f / 32.0f, 1.0f / 24.0f, 1.0f / 16.0f, 1.0f / 12.0f, 1.0f / 8.0f,
                                        1.0f / 6.0f,  1.0f / 4.0f,  1.0f / 3.0f,  1.0f / 2.0f,  2.0f / 3.0f,
                                        1.0f,         1.5f,         2.0f,         3.0f,         4.0f,
                                        6.0f,         8.0f,         12.0f,        16.0f,        24.0f,
                                        32.0f};

// The position of a name in a list is the index that setParameter stores, so reordering a list
// changes behaviour. noteValues must match kModLfoNoteValues entry for entry: "1/4" is index 12 in
// both.
struct ModLfoTypes {
    xrParameterTypeString presetNames{"Custom|Triangle|Square|Sine|Pump|Ramp Up|Ramp Down|Pulse Up|Pulse Down|"
                                      "User A|User B|User C|User D|User E|User F|User G|User H",
                                      -1};
    xrParameterTypeString presetLetters{"Custom|A|B|C|D|E|F|G|H|User A|User B|User C|User D|User E|User F|User G|"
                                        "User H",
                                        -1};
    xrParameterTypeLFORateMod continuousSpeed{true};
    xrParameterTypeLFORateMod steppedSpeed{false};
    xrParameterTypeString noteValues{"1/64|1/32T|1/64D|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|"
                                     "1/4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4",
                                     -1};
    xrParameterTypeFloat millis{"%.0f", "ms", 0, 0, true, 10.0f, 1000.0f};
    xrParameterTypeString triggerModes{"Free|Beat-Sync|First Note|Note", -1};
    xrParameterTypeString repeats{"Off|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|Held|Inf", -1};
    xrParameterTypeInt stepNumber{"%d", nullptr, 1, 15, true, 1};
};

// Built on the first call and shared by every settings object afterwards.
const ModLfoTypes& modLfoTypes() {
    static const ModLfoTypes types;
    return types;
}

// The smoothing term: 50 (1 − x)³.
float modLfoSmoothOf(float x) noexcept {
    // x = 0 gives 50, x = 0.5 gives 6.25 and x = 1 gives 0; a smaller result means slower
    // smoothing in smoothingCoefficient.
    const float u = 1.0f - x;
    return 50.0f * u * u * u;
}

// S(t) = t − 1.5 t³ + 0.5 t⁵, scaled by 64/21 so it rises from 0 at t = 0 to 1 at t = 0.5.
float modLfoCurve(float t) noexcept {
    const float t2 = t * t;
    return (64.0f / 21.0f) * t * (1.0f + t2 * (-1.5f + 0.5f * t2));
}

} // namespace

float ModLfoSettings::noteValueBeats(int index) noexcept {
    return kModLfoNoteValues[std::clamp(index, 0, 22)] * 0.5f;
}

// Rounds down to the grid: 5 becomes 4, and anything from 32 up becomes 32. The negated comparison
// sends NaN, as well as values below 1/32, to a rate of 1.
float ModLfoSettings::snapToGrid(float r) noexcept {
    if (!(r >= kModLfoSpeedGrid[0]))
        return 1.0f;
    float snapped = kModLfoSpeedGrid[0];
    for (const float g : kModLfoSpeedGrid)
        if (g <= r)
            snapped = g;
    return snapped;
}

const xrParameterType& ModLfoSettings::speedType(bool continuous) noexcept {
    const ModLfoTypes& t = modLfoTypes();
    return continuous ? static_cast<const xrParameterType&>(t.continuousSpeed) : t.steppedSpeed;
}

// Stores the raw value, converts it, and raises the counters that tell running modulators what to
// recompute. Only parameters that affect updateLoopLengths raise lengthChangeCount; loopStart does
// not, because the lengths run from the first step to loopEnd. An index out of range changes
// nothing.
void ModLfoSettings::setParameter(int index, float x) noexcept {
    if (index < 0 || index >= kParameterCount)
        return;
    raw[index] = x;
    // The conversions read values within 0..1 (a larger step length or shape is the last one).
    x = std::clamp(x, 0.0f, 1.0f);
    const ModLfoTypes& t = modLfoTypes();
    switch (index) {
    case kPreset:
        break;
    case kSync:
        sync = x > 0.5f;
        break;
    case kSpeed:
        speed = speedType(speedContinuous).normalisedToPlain(x);
        ++speedChangeCount;
        ++lengthChangeCount;
        break;
    case kSpeedContinuous:
        speedContinuous = x > 0.5f;
        // The same raw speed value means a different plain speed under the other type, so it is
        // converted again.
        speed = speedType(speedContinuous).normalisedToPlain(raw[kSpeed]);
        ++speedChangeCount;
        ++lengthChangeCount;
        break;
    case kSpeedDrift:
        speedDrift = x;
        break;
    case kTriggerMode:
        triggerMode = t.triggerModes.normalisedToIndex(x);
        break;
    case kSmooth:
        smooth = modLfoSmoothOf(x);
        break;
    case kFade:
        fade = x;
        break;
    case kNumSteps:
        numSteps = t.stepNumber.normalisedToIndex(x);
        break;
    case kLoopMode:
        repeatMode = t.repeats.normalisedToIndex(x);
        break;
    case kLoopStart:
        loopStart = t.stepNumber.normalisedToIndex(x);
        break;
    case kLoopEnd:
        loopEnd = t.stepNumber.normalisedToIndex(x);
        ++lengthChangeCount;
        break;
    default: {
        // From kFirstStep on, parameters come in pairs: an even offset is a step's length, an odd
        // one its shape. Offset 5 is the shape of steps[2].
        Step& s = steps[(index - kFirstStep) / 2];
        if ((index - kFirstStep) % 2 == 0) {
            // Both units are kept up to date whatever sync says, so switching sync needs no
            // conversion. The millisecond range matches the limits of the millis type.
            s.beats = noteValueBeats(t.noteValues.normalisedToIndex(x));
            s.millis = 10.0f + 990.0f * x;
            ++lengthChangeCount;
        } else {
            s.shape = static_cast<int32_t>(28.0f * x + 0.5f);
        }
        break;
    }
    }
    ++changeCount;
}

// Returns null for parameters without a display type here. The type of speed and of step lengths
// depends on the current mode, so a caller has to ask again after that mode changes.
const xrParameterType* ModLfoSettings::getParameterType(int index, bool presetFlag) const noexcept {
    const ModLfoTypes& t = modLfoTypes();
    if (index == kPreset)
        return presetFlag ? &t.presetNames : &t.presetLetters;
    if (index == kSpeed)
        return &speedType(speedContinuous);
    if (index >= kFirstStep && index < kParameterCount && (index - kFirstStep) % 2 == 0)
        return sync ? static_cast<const xrParameterType*>(&t.noteValues) : &t.millis;
    return nullptr;
}

// Value of a shape at position x within its step. Shapes 3 to 20 are six curve families with three
// ranges each: shape 11 gives family 2 and which 2, so it rises from −1 at x = 0 to 1 at x = 1,
// steepest at the start. Shapes 21 to 28 are pulses, high or low for the first eighth (up to 24)
// or quarter of the step. An unknown shape gives 0.
float ModLfoSettings::shapeValue(int shape, float x) noexcept {
    // Families with a base curve v: Hi = v, Lo = v − 1, Full = 2v − 1.
    const auto variant = [](int which, float v) noexcept { return which == 0 ? v : (which == 1 ? v - 1.0f : 2.0f * v - 1.0f); };
    switch (shape) {
    case 0:
        return 0.0f;
    case 1:
        return 1.0f;
    case 2:
        return -1.0f;
    default:
        break;
    }
    if (shape >= 3 && shape <= 20) {
        const int family = (shape - 3) / 3;
        const int which = (shape - 3) % 3;
        float v = 0.0f;
        switch (family) {
        case 0:
            v = x;
            break;
        case 1:
            v = 1.0f - x;
            break;
        case 2:
            v = modLfoCurve(x * 0.5f);
            break;
        case 3:
            v = modLfoCurve((1.0f - x) * 0.5f);
            break;
        case 4:
            v = 1.0f - modLfoCurve(x * 0.5f);
            break;
        default:
            v = 1.0f - modLfoCurve((1.0f - x) * 0.5f);
            break;
        }
        return variant(which, v);
    }
    if (shape >= 21 && shape <= 28) {
        const bool first = x < (shape <= 24 ? 0.125f : 0.25f);
        switch ((shape - 21) % 4) {
        case 0:
            return first ? 1.0f : 0.0f;
        case 1:
            return first ? 1.0f : -1.0f;
        case 2:
            return first ? -1.0f : 0.0f;
        default:
            return first ? -1.0f : 1.0f;
        }
    }
    return 0.0f;
}

// Sums the steps from the first to loopEnd, divided by speed: three one-beat steps at speed 2 give
// 1.5 beats. A length of 0 marks "no usable loop", which start checks before using it as a
// divisor.
void ModLfo::updateLoopLengths() noexcept {
    loopBeats = 0.0f;
    loopMillis = 0.0f;
    if (settings == nullptr || settings->speed <= 0.0f)
        return;
    const int end = std::min(settings->loopEnd, ModLfoSettings::kStepCount);
    for (int s = 0; s < end; ++s) {
        loopBeats += settings->steps[s].beats / settings->speed;
        loopMillis += settings->steps[s].millis / settings->speed;
    }
}

// Phase per control tick, where 1 is a whole step. At 120 BPM, 1000 ticks per second and rate 1, a
// one-beat step gives 120 / 60000 = 0.002, or 500 ticks; a 500 ms step gives the same. The sync
// used is the copy taken by start, so a change in the settings waits for the next start.
float ModLfo::stepIncrement(int index, float r, float tempoBpm) const noexcept {
    const ModLfoSettings::Step& s = settings->steps[std::clamp(index, 0, ModLfoSettings::kStepCount - 1)];
    if (sync)
        return r * tempoBpm / (controlRate * 60.0f) / s.beats;
    return r * tickSeconds * 1000.0f / s.millis;
}

// Coefficient of the one-pole smoother in next; 1 means the output follows the shape at once. The
// added 0.1 keeps the coefficient above 0 when smooth is 0, so the output still moves.
float ModLfo::smoothingCoefficient() const noexcept {
    if (settings->smooth > 49.0f)
        return 1.0f;
    const float m = (settings->smooth + 0.1f) * tickSeconds;
    return ((m * m - m) * 17.7f + 6.28f) * m;
}

float ModLfo::limitedRate() const noexcept {
    float r = std::clamp(currentSpeed * rateFactor, 0.02f, 50.0f);
    if (!settings->speedContinuous)
        r = ModLfoSettings::snapToGrid(r);
    return r;
}

void ModLfo::setUpFade() noexcept {
    const float f = settings->fade;
    fading = false;
    fadeGain = 1.0f;
    fadeTarget = 1.0f;
    fadeStep = 0.0f;
    if (noFade || (f >= 0.495f && f <= 0.505f))
        return;
    fading = true;
    if (f > 0.505f) {
        fadeGain = 0.0f;
        fadeTarget = 1.0f;
        fadeStep = std::min(1.0f, tickSeconds / ((f - 0.5f) * 40.0f));
    } else {
        fadeGain = 1.0f;
        fadeTarget = 0.0f;
        // A fade value of 0 gives a step of −∞, limited to −1: silent from the first tick.
        fadeStep = std::max(-1.0f, tickSeconds / (-40.0f * f * f));
    }
}

// Resets the run and returns the first output without moving the phase. newSettings must not be
// null and the control rate must be above 0. The counters are recorded at the end so that the
// first next does not treat old edits as new.
float ModLfo::start(const ModLfoSettings* newSettings, bool randomiseFree, bool newNoFade, float newControlRate,
                    float tempoBpm, double songPositionBeats) noexcept {
    released = false;
    finished = false;
    rateFactorChanged = false;
    noFade = newNoFade;
    settings = newSettings;
    controlRate = newControlRate;
    tickSeconds = 1.0f / controlRate;
    sync = settings->sync;
    repeatsDone = 0;
    output = 0.0f;
    tempo = tempoBpm;
    updateLoopLengths();

    step = 0;
    phase = 0.0f;
    const float speed = settings->speed;
    const int end = std::min(settings->loopEnd, ModLfoSettings::kStepCount);
    if (settings->triggerMode == ModLfoSettings::kBeatSync) {
        const double loop = sync ? loopBeats : loopMillis;
        const double position = sync ? songPositionBeats : songPositionBeats / tempoBpm * 60.0 * 1000.0;
        // Without a loop length (or a usable position) the modulator starts at its first step.
        if (loop > 0.0 && std::isfinite(position)) {
            // Finds the step that contains the song position. With three one-beat steps at speed
            // 1, position 7.25 folds to 1.25, giving step 1 at phase 0.25. fmod keeps the sign, so
            // −0.5 has to be moved up to 2.5.
            double p = std::fmod(position, loop);
            if (p < 0.0)
                p += loop;
            double sum = 0.0;
            for (int s = 0; s < end; ++s) {
                const double length = (sync ? settings->steps[s].beats : settings->steps[s].millis) / speed;
                if (sum + length > p) {
                    step = s;
                    phase = static_cast<float>((p - sum) / length);
                    break;
                }
                sum += length;
            }
        }
    } else if (settings->triggerMode == ModLfoSettings::kFree && randomiseFree) {
        const float u1 = fastRandomUnipolar();
        const float u2 = fastRandomUnipolar();
        // loopStart and loopEnd count from 1, step from 0. For a loop of 3 to 6 and u1 = 0.6 the
        // span is 4 and step becomes 3 + 2 − 1 = 4. The clamp also covers a loopEnd below
        // loopStart.
        const int span = settings->loopEnd - settings->loopStart + 1;
        step = std::clamp(settings->loopStart + static_cast<int>(static_cast<float>(span) * u1) - 1, 0,
                          ModLfoSettings::kStepCount - 1);
        phase = u2;
    }
    effectiveSpeed = speed;
    increment = stepIncrement(step, speed, tempoBpm);
    smoothCoef = smoothingCoefficient();
    output = ModLfoSettings::shapeValue(settings->steps[step].shape, phase) * smoothCoef;
    seenChangeCount = settings->changeCount;
    seenSpeedChangeCount = settings->speedChangeCount;
    seenLengthChangeCount = settings->lengthChangeCount;
    currentSpeed = speed;
    rateFactor = 1.0f;
    setUpFade();
    return output * fadeGain;
}

// Takes over the other modulator's position, speed and output, but begins the fade anew.
float ModLfo::copyFrom(const ModLfo& other) noexcept {
    *this = other;
    if (settings != nullptr && !noFade) {
        setUpFade();
    } else {
        fading = false;
        fadeGain = fadeTarget = 1.0f;
        fadeStep = 0.0f;
    }
    return output * fadeGain;
}

void ModLfo::setRateFactor(float amount) noexcept {
    // Both branches meet at 1 and mirror each other: 0.125 gives 5 and −0.125 gives 1/5. The flag
    // makes next recompute the increment, and is set only on a real change.
    const float factor = amount > 0.0f ? 1.0f + 32.0f * amount : 1.0f / (1.0f - 32.0f * amount);
    if (factor != rateFactor) {
        rateFactor = factor;
        rateFactorChanged = true;
    }
}

float ModLfo::next(float tempoBpm) noexcept {
    if (settings == nullptr)
        return 0.0f;
    tempo = tempoBpm;
    if (settings->lengthChangeCount != seenLengthChangeCount) {
        seenLengthChangeCount = settings->lengthChangeCount;
        updateLoopLengths();
    }
    if (fading) {
        fadeGain += fadeStep;
        // A step larger than the remaining distance would overshoot, so the gain lands exactly on
        // its target and the fade ends.
        if (std::fabs(fadeStep) > std::fabs(fadeGain - fadeTarget)) {
            fadeGain = fadeTarget;
            fading = false;
        }
    } else {
        fadeGain = fadeTarget;
    }
    // The fade above still runs for a finished sequence, whose last output is held. Returning here
    // also keeps step, which may now be past the last entry, from indexing steps.
    if (finished)
        return fadeGain * output;

    output += (ModLfoSettings::shapeValue(settings->steps[step].shape, phase) - output) * smoothCoef;
    phase += increment;
    if (phase > 1.0f) {
        ++step;
        const float b = fastRandomBipolar();
        // Random drift per step: at drift 0.5, b = 0.5 and both speeds 2, s is 3 and the new speed
        // 0.75 · 3 + 0.25 · 2 = 2.75. The quarter share of the set speed pulls the walk back
        // towards it.
        const float d = settings->speedDrift * 2.0f * b;
        const float s = b > 0.0f ? (1.0f + d) * currentSpeed : currentSpeed / (1.0f - d);
        currentSpeed = 0.75f * s + 0.25f * settings->speed;
        const float r = limitedRate();
        const int m = settings->repeatMode;
        // A numeric mode m allows m jumps back, so list entry "2" (index 1) plays the loop twice.
        // Once no jump is allowed, the sequence runs on past loopEnd until numSteps.
        const bool wraps = m == ModLfoSettings::kRepeatInfinite || (m == ModLfoSettings::kRepeatHeld && !released) ||
                           (m < ModLfoSettings::kRepeatHeld && repeatsDone < m);
        if (wraps && step >= settings->loopEnd) {
            step = std::max(0, settings->loopStart - 1);
            ++repeatsDone;
        }
        if (step >= settings->numSteps || step >= ModLfoSettings::kStepCount) {
            finished = true;
        } else {
            const float previous = increment;
            effectiveSpeed = r;
            increment = stepIncrement(step, r, tempoBpm);
            // Carries the overshoot across as a fraction of a tick, so step timing does not slip.
            // Phase 1.001 at increment 0.002 is half a tick over; with a new increment of 0.004
            // the step begins at 0.002.
            phase = previous > 0.0f ? (phase - 1.0f) / previous * increment : 0.0f;
        }
    }
    // Also evaluated right after a step advance and on the tick that finished the sequence.
    if (settings->changeCount != seenChangeCount || rateFactorChanged) {
        // Only a speed edit discards the drifted speed; other edits leave the random walk where it
        // is.
        if (settings->speedChangeCount != seenSpeedChangeCount) {
            currentSpeed = settings->speed;
            seenSpeedChangeCount = settings->speedChangeCount;
        }
        smoothCoef = smoothingCoefficient();
        effectiveSpeed = limitedRate();
        if (!finished)
            increment = stepIncrement(step, effectiveSpeed, tempoBpm);
        seenChangeCount = settings->changeCount;
        rateFactorChanged = false;
    }
    return fadeGain * output;
}

} // namespace Vantor::Q6Z::ModernAnalog
