/*
 * Builds the note names once as a single option text and hands it to the base type, whose option
 * index then equals the MIDI note number.
 */
#include "dsp/parts/common/ParameterTypeStringStepSeqNote.h"

namespace Vantor::Q6Z {

ParameterTypeStringStepSeqNote::ParameterTypeStringStepSeqNote() : xrParameterTypeString(optionText().c_str(), -1) {}

const std::string& ParameterTypeStringStepSeqNote::optionText() {
    static const std::string text = [] {
        static const char* const kPitchClasses[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        std::string out;
        // Note 61 gives 61 % 12 = 1 and 61 / 12 = 5, so "C#5".
        for (int n = 0; n < 128; ++n) {
            out += kPitchClasses[n % 12];
            out += std::to_string(n / 12);
            out += '|';
        }
        out += "Tie|None";
        return out;
    }();
    return text;
}

} // namespace Vantor::Q6Z
