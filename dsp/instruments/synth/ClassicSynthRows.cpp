/*
 * Holds the two row tables that Q6Synth::getParameterInfo reads through the pointer given to
 * setSubclassTable. The hidden row sits at position 3 although its index is 195: the lookup
 * subtracts the 192 common rows, and 195 - 192 = 3.
 */
#include "dsp/instruments/synth/ClassicSynthRows.h"

namespace Vantor::Q6Z::ClassicSynthRows {

namespace {

// Hint 3 marks the hidden row (no name or type: its value travels as a property).

const xrParameterTypePercent kClassicPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterEntry kClassicSamplerRows[] = {
    {"Detune", "Detune", &kClassicPercent, "Oscillator detune", 0, 0, 0.5f, 0},
    {"Shape", "Shape", &kClassicPercent, "Saw to Square wave", 1, 0, 0.0f, 0},
    {"Sub", "Sub", &kClassicPercent, "Sub-oscillator mix", 2, 0, 0.0f, 0},
    {"Content", nullptr, nullptr, nullptr, kHiddenIndex, fourCharCode("text"), 0.0f, 3},
};
// The first three rows have to keep this order, because ClassicSynth::setParameter picks detune,
// shape and sub by index.
const xrParameterEntry kClassicAnalogRows[] = {
    {"Detune", "Detune", &kClassicPercent, "Oscillator detune", 0, 0, 0.5f, 0},
    {"Shape", "Shape", &kClassicPercent, "Saw to Square wave", 1, 0, 0.0f, 0},
    {"Sub", "Sub", &kClassicPercent, "Sub-oscillator mix", 2, 0, 0.0f, 0},
    {"PrivateParameterPlaceholder", nullptr, nullptr, nullptr, kHiddenIndex, 0, 0.0f, 3},
};

} // namespace

const xrParameterEntry* rows(bool sampler) noexcept {
    return sampler ? kClassicSamplerRows : kClassicAnalogRows;
}

} // namespace Vantor::Q6Z::ClassicSynthRows
