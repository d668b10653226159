#pragma once
// Vantor::Q6Z::FM6::Fm6EffectChoices: the 27 library effects an FM synth effect slot can hold,
// by option index of the slot's type row (0 "Off" … 27 "Gated Reverb"), and the one parameter of
// each that the slot's "Mod" row drives.
//
// Threading: create allocates and runs on the main (or constructing) thread only; the lookups
// are pure and safe anywhere.

#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z::FM6::Fm6EffectChoices {

inline constexpr int kOptionCount = 28; // "Off" and 27 effects

// A new effect for `option`, or null for "Off" and indices outside the list. Throws
// std::bad_alloc when memory runs out.
xrDSP* create(int option, xrDSP_Parent* parent, xrStreamInfo* stream);

// Index, in the effect's own table, of its designated parameter; -1 for no effect.
int designatedParameter(int option) noexcept;

} // namespace Vantor::Q6Z::FM6::Fm6EffectChoices
