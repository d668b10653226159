/*
 * Builds oscillator waveforms by integrating band-limited impulses. Each sample advances a phase,
 * writes an impulse into a BlitRing for every wrap or pulse edge crossed, then reads one ring slot
 * into a leaky integrator. Edges must be written before the slot is read, with their position
 * given as the fraction of a sample since the crossing. The wrap position that MorphOscillator
 * reports is what SyncNoiseOscillator takes as syncPos to restart its cycle inside the same
 * sample.
 */
#include "dsp/parts/mod/ImpulseOscillators.h"

#include "dsp/core/base/BandLimitedImpulseTables.h"
#include "dsp/core/base/Q6Random.h"

#include <cmath>
#include <cstddef>

namespace Vantor::Q6Z {

namespace {

constexpr float kIntegratorStart = 0.6813370f;
constexpr float kSquareStart = -2.2457500f;

// NaN fails the first comparison. Callers depend on this check before dividing by dt.
bool usableIncrement(float dt) noexcept {
    return dt > 0.0f && std::isfinite(dt);
}

struct MorphShape {
    float mix;
    float saw;
    float width;
};

// The pieces meet at their borders, so sweeping x does not jump: x = 0 is a full sawtooth from
// both sides and x = 1 a pulse of width 0.5. For example, x = 0.25 gives saw weight 0.75, and x =
// 1.6 gives width 0.8.
MorphShape morphShape(float x) noexcept {
    if (x < 0.0f)
        return {-x, 1.0f, 0.5f};
    if (x < 1.0f)
        return {0.0f, 1.0f - x, 0.5f};
    return {0.0f, 0.0f, 0.5f * x};
}

} // namespace

// ---- BlitRing ------------------------------------------------------------------------------

void BlitRing::reset() noexcept {
    writeIndex = 0;
    for (float& value : ring)
        value = 0.0f;
}

void BlitRing::addImpulse(float position, float amplitude) noexcept {
    // The negated test also drops a NaN amplitude, which would otherwise stay in the integrators.
    if (!(std::fabs(amplitude) > 0.001f))
        return;
    addBandLimitedImpulse(ring, writeIndex, position, amplitude);
}

// ---- MorphOscillator ---------------------------------------------------------------------------

void MorphOscillator::init(float) noexcept {
    squareRing.reset();
    mainRing.reset();
    high = false;
    halfPending = false;
    phase = 0.0f;
    output = kIntegratorStart;
    square = kSquareStart;
}

void MorphOscillator::setShape(float x) noexcept {
    const MorphShape shape = morphShape(x);
    triangleMix = shape.mix;
    sawWeight = shape.saw;
    pulseWidth = shape.width;
}

float MorphOscillator::process(float dt, float* syncOut) noexcept {
    if (syncOut != nullptr)
        *syncOut = -1.0f;
    const float w = sawWeight;
    const float pw = pulseWidth;
    if (usableIncrement(dt)) {
        phase += dt;
        if (phase >= 1.0f) {
            // Phase 0.9 with dt 0.2 reaches 1.1 and reports 0.5: half the sample lay before the
            // wrap.
            if (syncOut != nullptr)
                *syncOut = (1.0f - phase + dt) / dt;
            // The pulse never fell in this cycle (its width reached the wrap): it falls now.
            if (high && w < 1.0f)
                mainRing.addImpulse((phase - pw) / dt, w - 1.0f);
            phase -= 1.0f;
            // The sawtooth jump w and the pulse rise 1 - w add up to 1. The later fall of 1 - w
            // and the steady drain of w * dt remove the same amount over a cycle, so the
            // integrator does not drift.
            mainRing.addImpulse(phase / dt, 1.0f);
            squareRing.addImpulse(phase / dt, 6.0f);
            high = halfPending = true;
        }
        // True when the pulse state disagrees with the phase: high past the width, or low before
        // it. The second case arises when the width grows in mid-cycle, and the pulse then rises
        // again.
        if (high == (phase >= pw)) {
            mainRing.addImpulse((phase - pw) / dt, high ? w - 1.0f : 1.0f - w);
            high = !high;
        }
        // The flag limits the half-cycle fall to one per wrap.
        if (phase >= 0.5f && halfPending) {
            squareRing.addImpulse((phase - 0.5f) / dt, -6.0f);
            halfPending = false;
        }
    } else {
        // Drain and leak stop with the phase, but the rings are still read, so impulses already
        // written play out.
        dt = 0.0f;
    }
    const float m = triangleMix;
    square = square + squareRing.next() - square * dt;
    const float h = mainRing.next();
    // The square is integrated once more to form the triangle, with triangleMix fading between it
    // and the main wave. The leak scales with dt, so it is the same per cycle at any pitch.
    output = output + (h - w * dt) * (1.0f - m) - m * square * dt - 0.1f * dt * output;
    return output;
}

// Changes to process have to be repeated here, or block and single-sample rendering will differ.
// The members are brought up to date after the loop.
void MorphOscillator::run(float dt, float* out, float* syncOut, int count) noexcept {
    // The same steps as `process`, with the state in locals over the run.
    const float w = sawWeight;
    const float pw = pulseWidth;
    const float m = triangleMix;
    const bool usable = usableIncrement(dt);
    const float step = usable ? dt : 0.0f;
    float p = phase, y = output, sq = square;
    bool isHigh = high, half = halfPending;
    for (int n = 0; n < count; ++n) {
        float wrapped = -1.0f;
        if (usable) {
            p += dt;
            if (p >= 1.0f) {
                wrapped = (1.0f - p + dt) / dt;
                if (isHigh && w < 1.0f)
                    mainRing.addImpulse((p - pw) / dt, w - 1.0f);
                p -= 1.0f;
                mainRing.addImpulse(p / dt, 1.0f);
                squareRing.addImpulse(p / dt, 6.0f);
                isHigh = half = true;
            }
            if (isHigh == (p >= pw)) {
                mainRing.addImpulse((p - pw) / dt, isHigh ? w - 1.0f : 1.0f - w);
                isHigh = !isHigh;
            }
            if (p >= 0.5f && half) {
                squareRing.addImpulse((p - 0.5f) / dt, -6.0f);
                half = false;
            }
        }
        sq = sq + squareRing.next() - sq * step;
        const float h = mainRing.next();
        y = y + (h - w * step) * (1.0f - m) - m * sq * step - 0.1f * step * y;
        out[n] = y;
        if (syncOut != nullptr)
            syncOut[n] = wrapped;
    }
    phase = p;
    output = y;
    square = sq;
    high = isHigh;
    halfPending = half;
}

// ---- UnisonMorphOscillator ---------------------------------------------------------------------

void UnisonMorphOscillator::init(float sampleRate) noexcept {
    for (MorphOscillator& voice : voices)
        voice.init(sampleRate);
}

void UnisonMorphOscillator::setShape(float x) noexcept {
    for (MorphOscillator& voice : voices)
        voice.setShape(x);
}

float UnisonMorphOscillator::process(float dt1, float dt2, float dt3, float dt4, float dt5, float* syncOut) noexcept {
    float sum = voices[0].process(dt1, syncOut);
    sum += voices[1].process(dt2, nullptr);
    sum += voices[2].process(dt3, nullptr);
    sum += voices[3].process(dt4, nullptr);
    sum += voices[4].process(dt5, nullptr);
    return sum;
}

// Works in pieces of at most 64 samples to fit the stack buffer: a count of 130 runs as 64, 64 and
// 2. The first voice overwrites out, so it needs no clearing. The increments are read again for
// each piece and must not overlap out.
void UnisonMorphOscillator::run(const float* dt, float* out, float* syncOut, int count) noexcept {
    constexpr int kRun = 64;
    float part[kRun];
    for (int start = 0; start < count; start += kRun) {
        const int length = count - start < kRun ? count - start : kRun;
        float* sum = out + start;
        voices[0].run(dt[0], sum, syncOut != nullptr ? syncOut + start : nullptr, length);
        // Added voice by voice: the sum of each sample in the order `process` takes.
        for (int v = 1; v < kVoices; ++v) {
            voices[static_cast<std::size_t>(v)].run(dt[v], part, nullptr, length);
            for (int n = 0; n < length; ++n)
                sum[n] += part[n];
        }
    }
}

// ---- SyncNoiseOscillator -----------------------------------------------------------------------

void SyncNoiseOscillator::init() noexcept {
    mainRing.reset();
    high = true;
    phase = 0.0f;
    output = result = 0.5f;
    // Starting at 1 makes the first process call take in a noise value at once.
    noisePhase = 1.0f;
    noiseInput = noisePrevious = noiseCurrent = 0.0f;
}

void SyncNoiseOscillator::setShape(float x) noexcept {
    const MorphShape shape = morphShape(x);
    noiseMix = shape.mix;
    sawWeight = shape.saw;
    pulseWidth = shape.width;
}

// Uses the current shape, so setShape belongs before it. With saw weight 0.5, width 0.5 and x =
// 0.75 the output becomes -0.125 - 0.25 = -0.375.
void SyncNoiseOscillator::setPhase(float x) noexcept {
    phase = x;
    const float p = x < pulseWidth ? 0.5f : -0.5f;
    output = result = sawWeight * (0.5f - x) + (1.0f - sawWeight) * p;
    // The pulse state follows the new phase: left high past the width, the next sample would
    // write a falling edge the output above already holds (a click of 1 − w).
    high = x < pulseWidth;
}

void SyncNoiseOscillator::setRandomPhase() noexcept {
    setPhase(0.1f + 0.8f * fastRandomUnipolar());
}

// With a master increment of 0.01, 0.0099 becomes 0.00988 and 0.0105 becomes 0.01096824.
float SyncNoiseOscillator::syncedIncrement(float dt, float masterDt) noexcept {
    if (!usableIncrement(masterDt))
        return dt;
    const float r = dt / masterDt;
    if (r > 0.988f && r < 1.0f)
        return 0.988f * masterDt;
    if (r >= 1.0f && r < 1.096824f)
        return 1.096824f * masterDt;
    return dt;
}

// Takes the phase by reference because a synced sample runs it twice, on a temporary phase before
// the reset and on the real one after it. The pulse state is the member in both cases, so the
// order of the calls matters.
void SyncNoiseOscillator::wrapAndEdges(float& p, float dt) noexcept {
    const float w = sawWeight;
    const float pw = pulseWidth;
    if (p >= 1.0f) {
        if (high && w < 1.0f)
            mainRing.addImpulse((p - pw) / dt, w - 1.0f);
        p -= 1.0f;
        mainRing.addImpulse(p / dt, 1.0f);
        high = true;
    }
    if (high == (p >= pw)) {
        mainRing.addImpulse((p - pw) / dt, high ? w - 1.0f : 1.0f - w);
        high = !high;
    }
}

float SyncNoiseOscillator::process(float dt, float noiseIn, float syncPos, float masterDt, bool syncOn) noexcept {
    if (syncOn)
        dt = syncedIncrement(dt, masterDt);
    const float w = sawWeight;
    if (usableIncrement(dt)) {
        if (syncPos > -1.0f) {
            // The master wrapped syncPos into this sample: the slave's phase at that moment, its
            // own wrap and edge before it, then the jump to the waveform's value at phase 0.
            float p = phase + dt * syncPos;
            wrapAndEdges(p, dt);
            const float level = high ? 0.5f : -0.5f;
            // The amplitude is the value at phase 0, which is 0.5, minus the value just before the
            // reset: a pure sawtooth at p = 0.3 stands at 0.2 and needs 0.3.
            mainRing.addImpulse(1.0f - syncPos, 0.5f - (level * (1.0f - w) + w * (0.5f - p)));
            // The rest of the sample belongs to the new cycle: syncPos 0.25 with dt 0.02 leaves
            // phase 0.015.
            phase = (1.0f - syncPos) * dt;
            high = true;
        } else {
            phase += dt;
        }
        wrapAndEdges(phase, dt);
    } else {
        dt = 0.0f;
    }
    const float h = mainRing.next();
    output = output + (h - w * dt) - 0.1f * dt * output;

    noisePhase += noiseRate;
    noiseInput = noiseIn;
    // At rate 0.25 a new input is taken every fourth sample and the noise glides linearly towards
    // it in between. One step at most is taken per call, so the rate should not exceed 1.
    if (noisePhase >= 1.0f) {
        noisePhase -= 1.0f;
        noisePrevious = noiseCurrent;
        noiseCurrent = noiseIn;
    }
    const float noise = noisePrevious + (noiseCurrent - noisePrevious) * noisePhase;
    // The mix goes to result and not back into output, so noise does not enter the integrator.
    result = output + noiseMix * (noise - output);
    return result;
}

} // namespace Vantor::Q6Z
