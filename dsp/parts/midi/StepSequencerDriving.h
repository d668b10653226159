#pragma once
// Helpers the template synths share to drive their arpeggiator and step sequencer: step lengths
// that always let a clock move on, the step a host position names, and the rotation of a
// pattern's step rows.
//
// Threading: plain functions without state; they run on the caller's thread (the synths call
// them on their processing thread) and never allocate.

#include <cstdint>

namespace Vantor::Q6Z::Midi {

// A step length in whole samples: at least Arp::kMinStepLength (16) and at most 1e9, so that a
// tempo of 0, a rate of 0 or a length that is not finite cannot stall a clock or overflow it.
int32_t clampedStepLength(double samples) noexcept;

// Steps from the song start to a host position of `beats` at `samplesPerBeat`:
// int(beats x samplesPerBeat) / stepLength, plus one when the position lies inside a beat.
// False (and `steps` untouched) when the position or the beat length is not usable.
bool hostStepCount(double beats, double samplesPerBeat, int32_t stepLength, int64_t& steps) noexcept;

// `steps` wrapped into 0 .. count - 1, also for a position before the song start.
int wrappedStep(int64_t steps, int count) noexcept;

// Rotates a pattern by one step over its first `count` steps. Each of the `baseCount` rows in
// `bases` starts a run of step rows (base + step); to the left, step k takes step k + 1 and the
// last step takes step 0; to the right the reverse. `get(row)` reads a row, `set(row, value)`
// writes one. Nothing happens for count < 1; at most kMaxRotatedRuns runs are moved.
constexpr int kMaxRotatedRuns = 16;
template <class Get, class Set>
void rotateStepRows(const int* bases, int baseCount, int count, bool left, Get&& get, Set&& set) noexcept {
    if (count < 1 || baseCount < 1)
        return;
    if (baseCount > kMaxRotatedRuns)
        baseCount = kMaxRotatedRuns;
    const int first = left ? 0 : count - 1;
    const int last = left ? count - 1 : 0;
    float saved[kMaxRotatedRuns] = {};
    for (int b = 0; b < baseCount; ++b)
        saved[b] = get(bases[b] + first);
    if (left) {
        for (int k = 0; k + 1 < count; ++k)
            for (int b = 0; b < baseCount; ++b)
                set(bases[b] + k, get(bases[b] + k + 1));
    } else {
        for (int k = count - 1; k > 0; --k)
            for (int b = 0; b < baseCount; ++b)
                set(bases[b] + k, get(bases[b] + k - 1));
    }
    for (int b = 0; b < baseCount; ++b)
        set(bases[b] + last, saved[b]);
}

} // namespace Vantor::Q6Z::Midi
