/*
 * Runs the seven step sources as a queue of one pending event, with time counted in cycles of the
 * master, whose own step falls at 1. Each call of next moves time on by p, fires the pending event
 * once it has passed and has chooseNext name its successor. Firing adds an impulse to the ring
 * ahead of the read slot; the call then takes that slot, clears it for reuse and integrates it.
 */
#include "dsp/instruments/synth/SuperAnalogOscillator.h"

#include "dsp/core/base/BandLimitedImpulseTables.h"

#include <cstdint>

namespace Vantor::Q6Z {

namespace {

// The header's inline readers use 34, 40 and 43 as literals, so a word moved here must move there
// too.
enum SuperAnalogWord : size_t {
    kRingWord = 0,
    kReadWord = 32,
    kIntegratorWord = 33,
    kDetuneWord = 34,
    kSawWord = 35,
    kSubWord = 36,
    kLeakWord = 37,
    kTimeWord = 39,
    kNextSourceWord = 40,
    kNextTimeWord = 42,
    kWrapWord = 43,
    kStepSignWord = 49,
    kSubSignWord = 56
};

} // namespace

void SuperAnalogOscillator::setControls(float detuneAmount, float sawLevel, float subLevel, float leak) noexcept {
    state.setFloat(kDetuneWord, detuneAmount);
    state.setFloat(kSawWord, sawLevel);
    state.setFloat(kSubWord, subLevel);
    state.setFloat(kLeakWord, leak);
}

// A detuned source's wrap word is advanced as soon as it is chosen, so it already holds the event
// after the pending one, and a new detune amount applies from there. At detune 0.5, source 4 due
// at 0.2 is next due at 0.2 + 1.13875 = 1.33875.
void SuperAnalogOscillator::chooseNext() noexcept {
    int source = kMaster;
    float time = 1.0f;
    for (int i = 0; i < kMaster; ++i) {
        const float w = state.floatAt(kWrapWord + static_cast<size_t>(i));
        // Strictly below 1: a source due at exactly 1 lets the master go first, is rebased to 0
        // and then comes next.
        if (w < time) {
            time = w;
            source = i;
        }
    }
    if (source != kMaster) {
        const float spread = 1.0f + state.floatAt(kDetuneWord) * kSpread[source];
        state.setFloat(kWrapWord + static_cast<size_t>(source), time + spread);
    }
    state.setInt64(kNextSourceWord, source);
    state.setFloat(kNextTimeWord, time);
}

float SuperAnalogOscillator::next(float p) noexcept {
    const float* table = minimumPhaseImpulseTable();
    float t = state.floatAt(kTimeWord) + p;
    int read = state.int32At(kReadWord) & 31;
    // At most one event per source and sample (p ≤ 0.4 and wrap steps ≥ 0.445): the loop ends.
    for (int guard = 0; guard < 16 && t > state.floatAt(kNextTimeWord); ++guard) {
        const int source = nextSource();
        // The event's age within this sample, in 64ths: p = 0.01, t = 1.004 and an event at 1 give
        // 25.6, so the impulse is read between phases 25 and 26.
        const float position = (t - state.floatAt(kNextTimeWord)) / p * 64.0f;
        int index = static_cast<int>(position);
        if (index > 63)
            index = 63;
        if (index < 0)
            index = 0;
        const float fraction = position - static_cast<float>(index);
        const size_t s = static_cast<size_t>(source);
        const float stepSign = state.floatAt(kStepSignWord + s);
        const float subSign = state.floatAt(kSubSignWord + s);
        const float height = state.floatAt(kSawWord) + stepSign + state.floatAt(kSubWord) * subSign;
        // The table holds 64 phases per slot, so one phase of successive slots lies 64 entries
        // apart; index + 1 reaches entry 2048 in the last slot.
        for (int slot = 0; slot < 32; ++slot) {
            const float a = table[index + 64 * slot];
            const float b = table[index + 1 + 64 * slot];
            const size_t ring = kRingWord + static_cast<size_t>((read + slot) & 31);
            state.setFloat(ring, state.floatAt(ring) + height * (a + fraction * (b - a)));
        }
        state.setFloat(kStepSignWord + s, -stepSign);
        if (stepSign < 0.0f)
            state.setFloat(kSubSignWord + s, -subSign);
        // The master's step ends the cycle: a wrap at 1.3 becomes 0.3 and t = 1.02 becomes 0.02.
        // This must precede chooseNext, which compares wraps with 1.
        if (source == kMaster) {
            for (size_t i = 0; i < 6; ++i) {
                const float w = state.floatAt(kWrapWord + i);
                if (w >= 1.0f)
                    state.setFloat(kWrapWord + i, w - 1.0f);
            }
            t -= 1.0f;
        }
        chooseNext();
    }
    state.setFloat(kTimeWord, t);
    const size_t slot = kRingWord + static_cast<size_t>(read);
    const float out = state.floatAt(slot);
    state.setFloat(slot, 0.0f);
    state.setInt32(kReadWord, (read + 1) & 31);
    float y = state.floatAt(kIntegratorWord);
    // Without impulses y settles towards minus the leak word, at a rate of p per sample, so the
    // decay per cycle is nearly the same at low pitches.
    y = y + out - (state.floatAt(kLeakWord) + y) * p;
    state.setFloat(kIntegratorWord, y);
    return y;
}

} // namespace Vantor::Q6Z
