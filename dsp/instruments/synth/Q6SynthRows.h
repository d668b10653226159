#pragma once
// The common parameter rows of the classic synth base (Q6Synth): 192 rows (the last six hidden),
// and the types the rows swap in by the current settings (tempo-synced times, signed or
// unsigned curve percentages). Built once, before any processing; read-only afterwards.
//
// Threading: the table is built at first use (construction of the first synth, off the audio
// thread) and only read after that, from any thread.

#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z::Q6SynthRows {

// Row k of the common block (k in 0..191).
const xrParameterEntry* commonRows() noexcept;
const xrParameterType& envelopeTimeType() noexcept;
const xrParameterType& envelopeTimeSyncType() noexcept;
const xrParameterType& curveUnsignedType() noexcept;
const xrParameterType& curveSignedType() noexcept;
// The plain-seconds curve of "Delay" and "Glide Time" (a 5-second envelope-time curve).
const xrParameterType& shortTimeType() noexcept;

} // namespace Vantor::Q6Z::Q6SynthRows
