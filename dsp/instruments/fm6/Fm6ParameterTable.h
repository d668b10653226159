#pragma once
// Vantor::Q6Z::FM6::Fm6ParameterTable: the FM synth's own 702 parameter rows with the store of
// their generated texts (numbered identifiers "22", names such as "Ratio3" or "FM24"). Each
// synth owns one, because the types of rows 78, 83 (LFO speed: rate or division) and 220
// (sample decay, with or without "OFF") change with the instance's own settings.
//
// The rows are never rewritten: a row whose description follows a setting has its other form
// built here too, and the synth shows one or the other (FM6::getParameterInfo).
//
// Threading: built on the constructing thread; constant afterwards and readable from any thread.

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/common/ParameterNameStore.h"
#include "dsp/instruments/fm6/Fm6Rows.h"

namespace Vantor::Q6Z::FM6 {

struct Fm6ParameterTable {
    ParameterNameStore names;
    xrParameterEntry rows[Fm6Rows::kCount];
    // Rows 78 and 83 while their LFO is synced to the tempo (divisions instead of Hz).
    xrParameterEntry lfoSpeedSynced[2];
    // Row 220 while the attack sample loops (no "OFF" at 1.0).
    xrParameterEntry sampleDecayLooped;

    Fm6ParameterTable();
};

} // namespace Vantor::Q6Z::FM6
