#pragma once
// Vantor::Q6Z option lists of note lengths (a synced delay's time): each option is a length in
// beats and shows the list's own text ("1/8D", "4/4", "Time 1/4"), as the effect names it.
// Typed or stored text reads as an option list reads it, and also as the product's name of the
// option's length (NoteLengthName.h: "1/16", "1/8 T", "1/4 D", "1 bar"), which these lists
// showed for a while: a document that holds such a name keeps its length.
//
// Threading: immutable once built (by its constructor, on first use of the list); readable from
// any thread.

#include <memory>
#include <vector>

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

class xrParameterTypeNoteLengths : public xrParameterTypeString {
public:
    // `options`: the list's own texts ("|"-separated, one per option); `beats`: the length of each
    // of `count` options in beats (a beat is a quarter note).
    xrParameterTypeNoteLengths(const char* options, const float* beats, int32_t count);
    ~xrParameterTypeNoteLengths() override;
    float textToNormalised(const char* text, float current) const override;
    // The beats of option `index` (clamped to the list).
    float beatsOf(int index) const noexcept;

private:
    std::vector<float> lengths;
    // The product's names of the options' lengths, read as the same options.
    std::unique_ptr<xrParameterTypeString> namedLengths;
};

} // namespace Vantor::Q6Z
