/*
 * Turns modulation sources into an offset and a factor per target row, and steps the LFOs, ramps
 * and note counters that can serve as sources. The caller puts source values and slot amounts into
 * the buffer before fm6MatrixPass, which rebuilds its targets from neutral before it applies the
 * slots. For an LFO, a start or reset comes first, then fm6LfoSettings and fm6LfoAdvance once per
 * control period.
 */
#include "dsp/instruments/fm6/Fm6Modulation.h"

#include "dsp/core/base/Q6Random.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Vantor::Q6Z::FM6 {

namespace {

// Flat at both ends: 0.25 gives 0.156, 0.5 stays 0.5.
float fm6SmoothStep(float x) noexcept {
    return (3.0f - 2.0f * x) * x * x;
}

bool fm6NoteStartSource(int source) noexcept {
    return (source >= 1 && source <= 10) || (source >= 29 && source <= 35);
}

// Has to name the same rows that the partial reset in fm6MatrixPass clears. A row accepted here
// but not reset would pile up its modulation from pass to pass.
bool fm6InPartialRange(int64_t target) noexcept {
    return target <= 207 || target == 217 || target == 218;
}

} // namespace

// Cases 9 to 11 are gates that open below a threshold, 12 to 14 open in the second, third and last
// quarter. Index 0 and unknown ones return x unchanged.
float fm6Shape(int shaper, float x) noexcept {
    switch (shaper) {
    case 1: return x * x;
    case 2: return x * x * x;
    case 3: return 1.0f - (1.0f - x) * (1.0f - x);
    case 4: return 1.0f - (1.0f - x) * (1.0f - x) * (1.0f - x);
    // The guard keeps a slightly negative source from giving NaN; the cube root below takes
    // negative values as they are.
    case 5: return std::sqrt(std::max(0.0f, x));
    case 6: return std::cbrt(x);
    case 7: return fm6SmoothStep(x);
    case 8: return fm6SmoothStep(fm6SmoothStep(x));
    case 9: return x < 0.25f ? 1.0f : 0.0f;
    case 10: return x < 0.5f ? 1.0f : 0.0f;
    case 11: return x < 0.75f ? 1.0f : 0.0f;
    case 12: return x >= 0.25f && x < 0.5f ? 1.0f : 0.0f;
    case 13: return x >= 0.5f && x < 0.75f ? 1.0f : 0.0f;
    case 14: return x >= 0.75f ? 1.0f : 0.0f;
    default: return x;
    }
}

// Slots that share a target add their offsets and multiply their factors, so an offset is not
// scaled by another slot's factor.
void fm6MatrixPass(Fm6ModBuffer& buffer, const Fm6ModSlot* slots, bool full, bool noteStartOnly,
                   float* inputMeters) noexcept {
    // The targets reset: all, or the partial range (0..207, 217 and 218) as whole runs.
    const auto reset = [&buffer](int first, int end) noexcept {
        std::fill(buffer.offsets + first, buffer.offsets + end, 0.0f);
        std::fill(buffer.factors + first, buffer.factors + end, 1.0f);
    };
    if (full) {
        reset(0, Fm6ModBuffer::kTargets);
    } else {
        reset(0, 208);
        reset(217, 219);
    }
    for (int j = 0; j < Fm6ModBuffer::kSlots; ++j) {
        const Fm6ModSlot& slot = slots[j];
        const int source = slot.source;
        const int64_t t = slot.target;
        // Both indices are checked before any array access, and source 0 leaves the slot unused.
        if (!slot.enabled || source <= 0 || source >= Fm6ModBuffer::kSources || t < 0 || t >= Fm6ModBuffer::kTargets)
            continue;
        if ((!full && !fm6InPartialRange(t)) || (noteStartOnly && !fm6NoteStartSource(source)))
            continue;
        const float x = buffer.sources[source];
        // A shaping amount of 0 keeps the raw source, 1 takes the shaped one, values between blend
        // them.
        const float l = x + (fm6Shape(slot.shaper, x) - x) * slot.shapingAmount;
        if (inputMeters != nullptr)
            inputMeters[j] = l;
        const float a = buffer.amounts[j];
        // A minimum above the maximum is allowed and turns the source upside down.
        const float ranged = slot.minimum + l * (slot.maximum - slot.minimum);
        const float o = a * ranged;
        switch (slot.type) {
        // Centred on 0.5: amount 0.4 and ranged 0.75 add 0.2, while ranged 0.5 adds nothing.
        case 0: buffer.offsets[t] += a * (2.0f * ranged - 1.0f); break;
        // Amount 0 gives factor 1; amount 0.5 with ranged 0.2 gives 0.6.
        case 1: buffer.factors[t] *= a * (ranged - 1.0f) + 1.0f; break;
        // Scales the row around its centre: o = 0.5 gives offset 0.25 and factor 0.5, so 0.5 stays
        // and 1 becomes 0.75. At o = 0 the row sits at 0.5.
        case 2:
            buffer.offsets[t] += (1.0f - o) * 0.5f;
            buffer.factors[t] *= o;
            break;
        // Scales the row's distance from 1: with o = 0.25 a stored 0 becomes 0.75 and a stored 1
        // stays.
        default:
            buffer.offsets[t] += 1.0f - o;
            buffer.factors[t] *= o;
            break;
        }
    }
}

void fm6LfoSettings(Fm6Lfo& lfo, int waveform, float hz, float phaseRow, float level, float sampleRate) noexcept {
    if (waveform != lfo.waveform) {
        lfo.waveform = waveform;
        lfo.random = lfo.previousRandom = 0.5f;
    }
    // The phase spans 2.0 per cycle and moves by 64 samples' worth: 2 Hz at 48000 gives 0.0053.
    // The cap allows at most half a cycle per step.
    lfo.step = std::min(hz * 64.0f / sampleRate, 0.5f) * 2.0f;
    // Changes add up until the next advance takes them. As a start sets the last row value to 0,
    // the first settings call after it turns the whole row value into the starting phase.
    if (phaseRow != lfo.lastPhaseRow) {
        lfo.pendingJump += phaseRow - lfo.lastPhaseRow;
        lfo.lastPhaseRow = phaseRow;
    }
    lfo.level = level;
}

void fm6LfoReset(Fm6Lfo& lfo) noexcept {
    lfo.phase = 0.0f;
    lfo.lastPhaseRow = 0.0f;
    lfo.pendingJump = 0.0f;
    lfo.delay = 0;
    // Faded to 0 for its first period (the centre value), then at full level.
    lfo.fade = 0.0f;
    lfo.fadeTarget = 0.0f;
    lfo.fadeStep = 0.0f;
    // One period with target and step 0 yields fade 0 once, after which fm6LfoAdvance sets the
    // fade to 1.
    lfo.fadePeriods = 1;
}

void fm6LfoStart(Fm6Lfo& lfo, int32_t delayPeriods, int32_t fadePeriods) noexcept {
    lfo.phase = 0.0f;
    lfo.lastPhaseRow = 0.0f;
    lfo.pendingJump = 0.0f;
    lfo.delay = std::max(0, delayPeriods);
    lfo.fade = 0.0f;
    lfo.fadeTarget = 1.0f;
    if (fadePeriods <= 0) {
        lfo.fade = 1.0f;
        lfo.fadePeriods = 0;
    } else {
        lfo.fadePeriods = fadePeriods;
        lfo.fadeStep = (lfo.fadeTarget - lfo.fade) / static_cast<float>(fadePeriods);
    }
}

float fm6LfoAdvance(Fm6Lfo& lfo) noexcept {
    // Phase, fade and pending jump all wait until the delay has run out.
    if (lfo.delay > 0) {
        --lfo.delay;
        return 0.0f;
    }
    float b = lfo.phase + lfo.pendingJump;
    lfo.pendingJump = 0.0f;
    // Each wrap draws one new random value and keeps the old one, so a value holds for a full
    // cycle.
    while (b >= 1.0f) {
        b -= 2.0f;
        if (lfo.waveform == 5 || lfo.waveform == 6) {
            lfo.previousRandom = lfo.random;
            // The library's lock-free generator: the C library's rand() takes a lock, which
            // the audio thread must not.
            lfo.random = fastRandomUnipolar();
        }
    }
    lfo.phase = b + lfo.step;
    // The fade level of the periods still left, then one period is used: a fade over n periods
    // gives its start level first and reaches 1.0 once the last period has passed.
    if (lfo.fadePeriods > 0) {
        // With 4 periods the step is 0.25 and the calls give 0, 0.25, 0.5, 0.75, then 1.
        lfo.fade = lfo.fadeTarget - static_cast<float>(lfo.fadePeriods) * lfo.fadeStep;
        --lfo.fadePeriods;
    } else {
        lfo.fade = 1.0f;
    }
    float w = 0.5f;
    switch (lfo.waveform) {
    case 0: w = (b + 1.0f) * 0.5f; break;
    case 1: w = 1.0f - (b + 1.0f) * 0.5f; break;
    case 2: w = std::fabs(b); break;
    // Two parabolas stand in for a sine: 0.5 at b = 0, 1 at b = 0.5 and 0 at b = -0.5.
    case 3: w = b > 0.0f ? 0.5f + 2.0f * b * (1.0f - b) : 0.5f + 2.0f * b * (1.0f + b); break;
    case 4: w = b < 0.0f ? 0.0f : 1.0f; break;
    case 5: w = lfo.random; break;
    // Glides in a line from the previous random value at b = -1 to the current one at b = 1, so
    // wraps leave no jump.
    case 6: w = lfo.random + (1.0f - b) * 0.5f * (lfo.previousRandom - lfo.random); break;
    default: break;
    }
    // Fade and level shrink the swing around 0.5: w = 1 at level 0.5 gives 0.75.
    lfo.output = lfo.fade * (w - 0.5f) * lfo.level + 0.5f;
    return lfo.output;
}

void fm6RampStart(Fm6Ramp& ramp, int32_t periods) noexcept {
    if (periods <= 0) {
        ramp.level = 1.0f;
        ramp.periods = 0;
        return;
    }
    ramp.level = 0.0f;
    ramp.periods = periods;
    ramp.step = 1.0f / static_cast<float>(periods);
}

// Blends the line with 1 - (1 - l)^4 for a positive curve and with l^4 for a negative one. At l =
// 0.5 the extremes are 0.9375 and 0.0625; the ends 0 and 1 stay put for every curve.
float fm6RampValue(const Fm6Ramp& ramp) noexcept {
    const float l = ramp.level;
    const float k = ramp.curve;
    if (k >= 0.0f) {
        const float u = 1.0f - l;
        return (1.0f - k) * l + k * (1.0f - u * u * u * u);
    }
    return (1.0f + k) * l - k * l * l * l * l;
}

void fm6RampSetCurve(Fm6Ramp& ramp, float curveRow) noexcept {
    ramp.curve = 2.0f * curveRow - 1.0f;
}

float fm6RampStep(Fm6Ramp& ramp) noexcept {
    if (ramp.periods > 0) {
        --ramp.periods;
        // Worked out from the periods left, not summed, so the last period gives exactly 1.
        ramp.level = 1.0f - static_cast<float>(ramp.periods) * ramp.step;
    }
    return fm6RampValue(ramp);
}

float fm6RampAdvance(Fm6Ramp& ramp, float curveRow) noexcept {
    fm6RampSetCurve(ramp, curveRow);
    return fm6RampStep(ramp);
}

// Returns the value held before the step, so in random mode a drawn value is heard by the next
// note.
float fm6NoteCounterNext(Fm6NoteCounter& counter, float random) noexcept {
    // The limits 0 and 1 are met within 1e-6: the steps 1 / (range - 1) add up in float and
    // would otherwise pass 1 by a rounding error and skip the counter's last note.
    const float value = counter.value;
    switch (counter.mode) {
    case 0:
        counter.value += counter.step;
        if (counter.value > 1.0f + 1e-6f)
            counter.value = 0.0f;
        break;
    // The step's size: a ping-pong counter switched to "Random" may hold a falling step, and
    // its values must stay within 0..1.
    case 1: counter.value = std::round(static_cast<float>(counter.range - 1) * random) * std::fabs(counter.step); break;
    default:
        counter.value += counter.step;
        if (counter.value > 1.0f + 1e-6f) {
            // Reflects at the limit, so end values are not repeated: range 3 gives 0, 0.5, 1, 0.5,
            // 0.
            counter.value = 2.0f - counter.value;
            counter.step = -counter.step;
        } else if (counter.value < -1e-6f) {
            counter.value = -counter.value;
            counter.step = -counter.step;
        }
        break;
    }
    return value;
}

} // namespace Vantor::Q6Z::FM6
