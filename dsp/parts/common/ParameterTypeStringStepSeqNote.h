#pragma once
// Vantor::Q6Z::ParameterTypeStringStepSeqNote: the option type of a step sequencer's note rows:
// 130 options, the MIDI notes 0..127 named "C0".."G10" (octave = note / 12), then "Tie" (128) and
// "None" (129). It behaves exactly as the option list it is built from.
//
// Threading: immutable once built; optionText() initialises its text once, thread-safely.

#include "dsp/core/base/Q6ParameterTypeInt.h"

#include <string>

namespace Vantor::Q6Z {

class ParameterTypeStringStepSeqNote : public xrParameterTypeString {
public:
    ParameterTypeStringStepSeqNote();
    // "C0|C#0|...|G10|Tie|None", built on first use and kept until exit.
    static const std::string& optionText();
};

} // namespace Vantor::Q6Z
