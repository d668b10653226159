#pragma once
// The parameter types of the FM synth's table: one process-wide instance of each, built on
// first use. The "Target" list is made of the display names of rows 0..221, so it is built from
// the first table that asks for it (every table's names are the same).
//
// Threading: each accessor builds its type once (thread-safe static initialisation); the types
// are immutable afterwards and readable from any thread. The attack-sample list is the one
// type that changes: only on the main thread, before any row displays it (sample layer).

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/parts/common/ParameterValueDisplay.h"
#include "dsp/parts/common/SharedOptionList.h"

namespace Vantor::Q6Z {
struct xrParameterEntry;
}

namespace Vantor::Q6Z::FM6::Fm6Types {

using SampleDecayWithOff = SpecialParameterDisplay<xrParameterTypeSquared, 1>;

const xrParameterType& levelDb();
const xrParameterType& semitones();
const xrParameterType& cents();
const xrParameterType& notes();
const xrParameterType& pan();
const xrParameterType& percent();
const xrParameterType& biPercent();
const xrParameterType& ratio();
const xrParameterType& offset();
const xrParameterType& formant();
const xrParameterType& timeScale();
const xrParameterType& stretch();
const xrParameterType& onOff();
// Squared milliseconds over the ranges the table uses.
const xrParameterType& rampMs();
const xrParameterType& delayMs();
const xrParameterType& attackMs();
const xrParameterType& decayMs();
const xrParameterType& releaseMs();
const xrParameterType& glideMs();
const xrParameterType& sampleDecayMs();
// The same 10..5000 ms, showing "OFF" at 1.0 (the sample decays no further).
const SampleDecayWithOff& sampleDecayWithOff();
const xrParameterInterpolated<xrParameterTypeExp>& lfoRate();
const xrParameterInterpolated<xrParameterTypeExp>& cutoff();
const xrParameterInterpolated<xrParameterTypeExp>& resonance();

const xrParameterTypeString& voiceMode();
const xrParameterTypeString& noteCounterMode();
const xrParameterTypeString& envelopeMode();
const xrParameterTypeString& envelopeSync();
const xrParameterTypeString& lfoDivision();
const xrParameterTypeString& filterType();
const xrParameterTypeString& lfoWaveform();
const xrParameterTypeString& globalEffect1();
const xrParameterTypeString& globalEffect2();
const xrParameterTypeString& busEffect();
const xrParameterTypeString& modulationSource();
const xrParameterTypeString& modulationType();
const xrParameterTypeString& shaper();
// Built from rows 0..221 of `rows` on the first call; later calls ignore their argument.
const xrParameterTypeString& modulationTarget(const xrParameterEntry* rows);
// The attack-sample list, shared by every instance: empty until the first content folder's
// list fills it (SharedOptionList: filled once, readable from any thread).
SharedOptionList& attackSample();

// Cycles per beat of the envelope sync options 1..17 and of the LFO divisions 0..16.
float divisionCyclesPerBeat(int division) noexcept;

} // namespace Vantor::Q6Z::FM6::Fm6Types
