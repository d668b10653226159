#pragma once
// Vantor::Q6Z::FM6::Fm6ParameterTable: the FM synth's own 702 parameter rows with the store of
// their generated texts (numbered identifiers "22", names such as "Ratio3" or "FM24"). Each
// synth owns one, because the types of rows 78, 83 (LFO speed: rate or division) and 220
// (sample decay, with or without "OFF") change with the instance's own settings.
//
// Threading: built on the constructing thread; afterwards the rows are read from any thread and
// a row's type pointer is rewritten only by the synth's setParameter (one aligned pointer
// store, read by display code that tolerates either type).

#include "dsp/core/base/Q6Processor.h"
#include "dsp/instruments/common/ParameterNameStore.h"
#include "dsp/instruments/fm6/Fm6Rows.h"

namespace Vantor::Q6Z::FM6 {

struct Fm6ParameterTable {
    ParameterNameStore names;
    xrParameterEntry rows[Fm6Rows::kCount];

    Fm6ParameterTable();
};

} // namespace Vantor::Q6Z::FM6
