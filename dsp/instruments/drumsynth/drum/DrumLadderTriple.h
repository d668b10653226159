#pragma once
// Vantor::Q6Z::Drum::drumLadderTripleSignal: the signal part of a noise chain's three ladder
// filters (each feeding the next) over one run, in one eight-lane AVX step a sample: the first
// filter on sample j in lanes 0, 1, the second on sample j − 1 in lanes 2, 3 and the third on
// sample j − 2 in lanes 4, 5, each lane's operations those of its filter alone, in the same
// order and without fused products, so the values are those of one filter's run after the
// other's. Where the processor has no AVX (drumWideLanesAvailable), or for taps the kernel does
// not cover, the caller runs the filters its own way.
//
// Threading: the filters are plain values owned by one voice and touched only by the thread
// that renders it; nothing allocates, locks or throws.

#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"

namespace Vantor::Q6Z::Drum {

class DrumLadderFilter;

// One set of the three filters' coefficients (first, second, third).
struct DrumLadderTripleCoefficients {
    float g[3];
    float k[3];
};

// Whether the kernel covers the three (AVX, equal input gains and mono modes, taps (0 or 3, 5, 5)
// or (2, 4, 5)); fixed from the filters' init on.
bool drumLadderTripleFits(const DrumLadderFilter& first, const DrumLadderFilter& second,
                          const DrumLadderFilter& third) noexcept;

// The three filters' signal over `frames` samples of x (lanes 0, 1 in, lanes 0, 1 out of the
// third), their memories and offsets as three processRun calls leave them; the cut-off
// envelopes are the caller's. False, touching nothing, when the kernel does not cover them:
// no AVX, input gains or mono modes that differ, or taps other than (0 or 3, 5, 5) and
// (2, 4, 5).
bool drumLadderTripleSignal(DrumLadderFilter& first, DrumLadderFilter& second, DrumLadderFilter& third,
                            Halvern::Dsp::FloatLanes* x, int frames) noexcept;

// drumLadderTripleSignal for three filters it fits, over a run in which the coefficients change:
// sample i runs with coefficients[segment[i]] (as if each filter's g and k had been set to them
// before it), one pipeline for the whole run.
void drumLadderTripleSegments(DrumLadderFilter& first, DrumLadderFilter& second, DrumLadderFilter& third,
                              Halvern::Dsp::FloatLanes* x, int frames, const uint8_t* segment,
                              const DrumLadderTripleCoefficients* coefficients) noexcept;

} // namespace Vantor::Q6Z::Drum
