#pragma once
// Vantor::Q6Z option lists of note lengths (a synced delay's time): each option is a length in
// beats, its text the product's one name for that length (NoteLengthName.h: "1/16", "1/8 T",
// "1/4 D", "1 bar", "1 1/2 bars"), fractions reduced, so no text means both a bar and a quarter.
// Documents keep the option's text (or its index); the texts a list had before ("2/4T", "8",
// "4/4", "Time 1/4") read back as the same option, so an older document keeps its lengths; any
// other text is matched as an option list matches it.
//
// Threading: immutable once built (by its constructor, on first use of the list); readable from
// any thread.

#include <initializer_list>
#include <memory>
#include <vector>

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

class xrParameterTypeNoteLengths : public xrParameterTypeString {
public:
    // `beats`: the length of each of `count` options in beats (a beat is a quarter note);
    // `earlier`: the option lists ("|"-separated, one text per option) older documents hold.
    xrParameterTypeNoteLengths(const float* beats, int32_t count, std::initializer_list<const char*> earlier);
    ~xrParameterTypeNoteLengths() override;
    float textToNormalised(const char* text, float current) const override;
    // The beats of option `index` (clamped to the list).
    float beatsOf(int index) const noexcept;

private:
    std::vector<float> lengths;
    std::vector<std::unique_ptr<xrParameterTypeString>> earlierLists;
};

} // namespace Vantor::Q6Z
