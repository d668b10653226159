#pragma once
// The 16 tempo divisions of the synced modulation LFOs (flanger, tremolo, phaser): the library's
// one tempo-division row and table (Q6TempoDivisions) under the names these effects use, the
// index of a normalised value, plus the synced LFO rate of a stream tempo.
//
// Threading: immutable once built; readable from any thread.

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6StreamInfo.h"
#include "dsp/core/base/Q6TempoDivisions.h"

namespace Vantor::Q6Z {

inline constexpr int kModulationDivisionCount = kTempoDivisionCount;

// The option row "8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16".
const xrParameterTypeString& modulationDivisionType();

// min(15, int(15 x value + 0.5)), at least 0.
int modulationDivisionIndex(float value) noexcept;

// LFO cycles per beat of division `index` (clamped to 0..15): 0.125 for "8/4" .. 4 for "16".
float modulationCyclesPerBeat(int index) noexcept;

// beatsPerSample when it is a finite number above 0, else 0: a stream without a usable tempo
// stops a synced LFO instead of giving it a NaN or negative rate.
double usableBeatsPerSample(double beatsPerSample) noexcept;

// Song position (beats, less the stream's position reference) of frame `offset` of a process
// call: the stream's song position counts from buffer index 0 of the call. 0 without a stream.
double songBeatsAt(const xrStreamInfo* stream, int offset) noexcept;

} // namespace Vantor::Q6Z
