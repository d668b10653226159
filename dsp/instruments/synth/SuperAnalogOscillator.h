#pragma once
// Vantor::Q6Z::SuperAnalogOscillator: the band-limited multi-source wave of the SuperAnalog
// voices. Seven step sources (six detuned around the master, the seventh the master) place
// minimum-phase band-limited impulses into a 32-slot ring at their sub-sample event times; each
// event's height is the saw level plus the source's alternating step sign plus the sub level
// times a sign that flips every second step (the octave below). The ring's output is integrated
// with a leak into the wave. The state lives in an AnalogFilterStage record (its words: 0-31
// ring, 32 read index, 33 integrator, 34 detune, 35 saw level, 36 sub level, 37 leak, 39 time,
// 40-41 next event source, 42 next event time, 43-48 wrap times, 49-55 step signs, 56-62 sub
// signs).
//
// Threading: plain state inside one voice; used on the thread that renders it.

#include "dsp/core/helpers/FilterStateRecords.h"

namespace Vantor::Q6Z {

class SuperAnalogOscillator {
public:
    static constexpr int kSources = 7;
    static constexpr int kMaster = 6;
    // Wrap-time spread of each detuned source at a detune amount of 1.
    static constexpr float kSpread[6] = {-0.2775f, 0.04995f, 0.17205f, -0.06105f, 0.2775f, -0.160025f};

    void reset() noexcept { AnalogFilterStage::init(state); }
    void setControls(float detuneAmount, float sawLevel, float subLevel, float leak) noexcept;
    // One sample at p cycles per sample (0 < p ≤ 0.4).
    float next(float p) noexcept;
    float detune() const noexcept { return state.floatAt(34); }
    float wrapTime(int source) const noexcept { return state.floatAt(43 + static_cast<size_t>(source)); }
    // The source whose event comes next and its time.
    int nextSource() const noexcept { return static_cast<int>(state.int64At(40)); }

private:
    void chooseNext() noexcept;
    AnalogFilterStage state;
};

} // namespace Vantor::Q6Z
