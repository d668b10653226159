#pragma once
// Vantor::Q6Z::FM6::Fm6Filters: the two filters of one FM synth voice (lane 0 on bus 1, lane 1
// on bus 2; lanes 2 and 3 are computed and unused), run as one 4-lane vector: a saturating,
// resonant input into four one-pole stages, an output mixed from the input and the stage
// outputs by one of the 23 responses of the four-stage tap table, and a drive path (8 kHz
// low-pass, soft saturation, 120 Hz high-pass) that takes over from the clean mix as the drive
// rises. A lane whose filter is off passes its input unchanged. A scalar reference of the
// same step is kept for the vector form to match.
//
// Threading: one block belongs to one voice and is touched only by the rendering thread.

namespace Vantor::Q6Z::FM6 {

struct alignas(16) Fm6Filters {
    static constexpr int kLanes = 4;
    alignas(16) float cutoffTarget[kLanes] = {};
    alignas(16) float cutoff[kLanes] = {};
    alignas(16) float feedback[kLanes] = {};
    alignas(16) float inputGain[kLanes] = {};
    alignas(16) float cleanGain[kLanes] = {};
    alignas(16) float saturationGain[kLanes] = {};
    alignas(16) float taps[5][kLanes] = {};
    alignas(16) float stage[4][kLanes] = {};
    alignas(16) float stage4Last[kLanes] = {};
    alignas(16) float feedbackState[kLanes] = {};
    alignas(16) float mixLast[kLanes] = {};
    alignas(16) float lowpassState[kLanes] = {};
    alignas(16) float saturatedLast[kLanes] = {};
    alignas(16) float highpassState[kLanes] = {};
    alignas(16) float wet[kLanes] = {};
    float p10 = 0.0f, p8k = 0.0f, p120 = 0.0f;
};

// The one-pole pole for `hz` at `rate` (close to exp(-2 pi hz / rate)); c = 2 hz / rate is kept
// at least 2e-4 and, when `limitTop`, at most 0.999.
float fm6OnePolePole(float hz, float rate, bool limitTop) noexcept;

// Voice start: states cleared, cutoff 0.01, the three fixed poles for `rate`, both filters off.
void fm6FiltersStart(Fm6Filters& f, float rate) noexcept;
// Control pass for `lane`: `type` is the option (0 "OFF", 1..23 the responses); cutoff in Hz,
// resonance and drive 0..1.
void fm6FiltersSetup(Fm6Filters& f, int lane, int type, float cutoffHz, float resonance, float drive,
                     float rate) noexcept;
// One sample of both lanes: `io` holds the four lane inputs and gets the outputs.
void fm6FiltersStep(Fm6Filters& f, float* io) noexcept;
// `count` samples of both lanes in place (lane 0 over `bus1`, lane 1 over `bus2`, lanes 2 and 3
// fed 0), sample for sample what fm6FiltersStep gives: the states stay in registers, and while
// the cutoff has settled (its smoothing step no longer moves it) its terms are worked out once.
void fm6FiltersRun(Fm6Filters& f, float* bus1, float* bus2, int count) noexcept;
void fm6FiltersStepReference(Fm6Filters& f, float* io) noexcept;

} // namespace Vantor::Q6Z::FM6
