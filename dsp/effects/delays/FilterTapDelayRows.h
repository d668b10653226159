#pragma once
// The parameter rows of Vantor::Q6Z::FilterTapDelay: the constant table of 78 rows (as shown
// with Sync on and "Delay Mod" not "Pitch") and the constant rows that stand in for rows 1, 3
// and 8 in the other states, together with the option lists the effect reads its indices from.
// Nothing here is written after it is built, so any instance may answer from any thread.
//
// Threading: immutable once built (on first use); readable from any thread.

#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z {

// "Feedback Delay" (Sync off) above this follows "Delay": the row shows "Linked".
inline constexpr float kFilterTapLinkedAbove = 0.99f;

const xrParameterEntry* filterTapTable();
// "Delay" with Sync off: 0.05 .. 4 s.
const xrParameterEntry& filterTapFreeDelayRow();
// "Feedback Delay" with Sync off: 0.05 .. 4 s, "Linked" above 0.99.
const xrParameterEntry& filterTapFreeFeedbackDelayRow();
// "Mod Depth" in Pitch mode: -12 .. +12 (semitones, no unit).
const xrParameterEntry& filterTapPitchDepthRow();

// "16|8T|..|8/4|Linked": the feedback delay's 17 divisions and "Linked" (index 17).
const xrParameterTypeString& filterTapFeedbackDivisionType();
const xrParameterTypeString& filterTapModModeType();
const xrParameterTypeString& filterTapFilterType();
const xrParameterTypeString& filterTapPhaseType();

// The free delay type's value text reads "Linked" (and its unit nothing) above 0.99.
class xrParameterTypeFbkDel : public xrParameterTypeExp {
public:
    using xrParameterTypeExp::xrParameterTypeExp;
    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
};

} // namespace Vantor::Q6Z
