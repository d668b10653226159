/*
 * Describes the 78 parameters as rows of name, value type and default, in the order in which
 * FilterTapDelay indexes its values. The types only format and map values, while the sound comes
 * from formulas in the effect, so a range changed here needs the same change there. One table
 * serves all instances; three extra rows stand in for table rows whose type depends on an
 * instance's state.
 */
#include "dsp/effects/delays/FilterTapDelayRows.h"

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6TypeText.h"
#include "dsp/effects/delays/DelayTiming.h"
#include "dsp/effects/delays/FilterTapDelay.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeOnOff kFilterTapOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kFilterTapPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kFilterTapBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
// Range and power mirror the effect's 50 × x^4 Hz; the default of 0.5 gives 3.125 Hz.
const xrParameterTypePower kFilterTapModRate("%.3f", "Hz", 0, 0, true, 0.0f, 50.0f, 4.0f);
const xrParameterTypeFloat kFilterTapPitchDepth("%+.2f", nullptr, 0, 0, true, -12.0f, 12.0f);
const xrParameterTypeFloat kFilterTapDelayShare("%.2f", "%", 0, 0, true, 0.0f, 100.0f);
// The top of 12 dB corresponds to a gain of 4, which a centred tap reaches with level and Mix both
// at 1.
const xrParameterTypedB kFilterTapLevel("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");
const xrParameterTypePan kFilterTapPan("LCR", nullptr, 0, 0, true, 0.0f, 200.0f);
// Matches 40 × 400^x Hz in applyTapRow, without the shared offset and the LFO.
const xrParameterTypeExp kFilterTapCutoff("Hz", nullptr, 40.0f, 16000.0f);
const xrParameterTypeExp kFilterTapFreeDelay("s", nullptr, 0.05f, 4.0f);
const xrParameterTypeFbkDel kFilterTapFreeFeedbackDelay("s", nullptr, 0.05f, 4.0f);

// The eight rows follow TapRow, because the effect finds them by offset. n counts from 1 here but
// from 0 in tapRow. Delays spread evenly from 12.5 % for tap 1 to 100 % for tap 8; cutoffs rise
// from 0.2 (about 133 Hz) to 0.9 (about 8.8 kHz).
#define ZORV_FILTER_TAP(n, pan, reso)                                                                                  \
    {"Tap" #n, "Tap " #n, &kFilterTapOnOff, nullptr, 0, 0, 1.0f, 0},                                                   \
        {"Tap" #n "Delay", "Tap " #n " Delay", &kFilterTapDelayShare, nullptr, 0, 0, 0.125f * (n), 0},                 \
        {"Tap" #n "Level", "Tap " #n " Level", &kFilterTapLevel, nullptr, 0, 0, 0.5f, 0},                              \
        {"Tap" #n "Phase", "Tap " #n " Phase", &filterTapPhaseType(), nullptr, 0, 0, 0.0f, 0},                         \
        {"Tap" #n "Pan", "Tap " #n " Pan", &kFilterTapPan, nullptr, 0, 0, pan, 0},                                     \
        {"Tap" #n "Filter", "Tap " #n " Filter", &filterTapFilterType(), nullptr, 0, 0, 0.67f, 0},                     \
        {"Tap" #n "Cutoff", "Tap " #n " Cutoff", &kFilterTapCutoff, nullptr, 0, 0, 0.2f + 0.1f * ((n)-1), 0}, {        \
        "Tap" #n "Reso", "Tap " #n " Resonance", &kFilterTapPercent, nullptr, 0, 0, reso, 0                            \
    }

} // namespace

// Uses the same strict comparison as updateFeedbackDelay, so the text says "Linked" exactly where
// the loop follows the master delay; the threshold itself still shows a time.
void xrParameterTypeFbkDel::valueText(char* buffer, std::size_t size, float x) const {
    if (x > kFilterTapLinkedAbove)
        TypeText::copy(buffer, size, "Linked");
    else
        xrParameterTypeExp::valueText(buffer, size, x);
}

// Empty when linked, so that no "s" follows the word.
void xrParameterTypeFbkDel::unitText(char* buffer, std::size_t size, float x) const {
    if (x > kFilterTapLinkedAbove)
        TypeText::copy(buffer, size, "");
    else
        xrParameterTypeExp::unitText(buffer, size, x);
}

// "Linked" sits at index 17 and has to stay equal to kLinkedIndex; the entries before it are
// passed by index to delayDivisionBeats, so their order matters too.
const xrParameterTypeString& filterTapFeedbackDivisionType() {
    static const xrParameterTypeString type("16|8T|16D|8|4T|8D|4|2T|4D|2|1T|3/4|4/4|5/4|6/4|7/4|8/4|Linked", -1);
    return type;
}
// The index goes straight to setMode, so the order must match the mode constants, with Pitch last
// as the upper clamp.
const xrParameterTypeString& filterTapModModeType() {
    static const xrParameterTypeString type("Off|Sine|Square|S&H|Saw|Pitch", -1);
    return type;
}
const xrParameterTypeString& filterTapFilterType() {
    static const xrParameterTypeString type("Off|Lowpass|Bandpass|Highpass", -1);
    return type;
}
const xrParameterTypeString& filterTapPhaseType() {
    static const xrParameterTypeString type("+|-", -1);
    return type;
}

// Fourteen shared rows plus 8 × 8 tap rows make kNumRows. A surplus row would not compile, but a
// missing one would leave a zeroed entry at the end.
const xrParameterEntry* filterTapTable() {
    static const xrParameterEntry rows[FilterTapDelay::kNumRows] = {
        {"Sync", "Sync", &kFilterTapOnOff, nullptr, 0, 0, 1.0f, 0},
        {"MasterDelay", "Delay", &sharedDelayDivisionType(), nullptr, 0, 0, 0.567f, 0},
        {"Feedback", "Feedback", &kFilterTapPercent, nullptr, 0, 0, 0.5f, 0},
        {"FeedbackDelay", "Feedback Delay", &filterTapFeedbackDivisionType(), nullptr, 0, 0, 1.0f, 0},
        {"LowCut", "Low Cut", &sharedInterpolatedLowCutType(), nullptr, 0, 0, 0.0f, 0},
        {"HighCut", "High Cut", &sharedHighCutType(), nullptr, 0, 0, 1.0f, 0},
        {"ModMode", "Delay Mod", &filterTapModModeType(), nullptr, 0, 0, 0.0f, 0},
        {"ModRate", "Mod Rate", &kFilterTapModRate, nullptr, 0, 0, 0.5f, 0},
        {"ModDepth", "Mod Depth", &kFilterTapBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"MasterCutoff", "Cutoff", &kFilterTapBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"CutoffRate", "Cutoff Rate", &sharedLfoRateType(), nullptr, 0, 0, 0.5f, 0},
        {"CutoffDepth", "Cutoff Depth", &kFilterTapPercent, nullptr, 0, 0, 0.0f, 0},
        {"MasterReso", "Resonance", &kFilterTapBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"Mix", "Mix", &kFilterTapPercent, nullptr, 0, 0, 0.33f, 0},
        ZORV_FILTER_TAP(1, 0.0f, 0.7f),
        ZORV_FILTER_TAP(2, 0.25f, 0.5f),
        ZORV_FILTER_TAP(3, 0.5f, 0.5f),
        ZORV_FILTER_TAP(4, 0.75f, 0.5f),
        ZORV_FILTER_TAP(5, 1.0f, 0.5f),
        ZORV_FILTER_TAP(6, 0.75f, 0.5f),
        ZORV_FILTER_TAP(7, 0.5f, 0.5f),
        ZORV_FILTER_TAP(8, 0.25f, 0.5f),
    };
    return rows;
}
#undef ZORV_FILTER_TAP

const xrParameterEntry& filterTapFreeDelayRow() {
    static const xrParameterEntry row{"MasterDelay", "Delay", &kFilterTapFreeDelay, nullptr, 0, 0, 0.567f, 0};
    return row;
}

const xrParameterEntry& filterTapFreeFeedbackDelayRow() {
    static const xrParameterEntry row{
        "FeedbackDelay", "Feedback Delay", &kFilterTapFreeFeedbackDelay, nullptr, 0, 0, 1.0f, 0};
    return row;
}

// The default of 0.5 is the middle of this range as well as of the percent range it replaces.
const xrParameterEntry& filterTapPitchDepthRow() {
    static const xrParameterEntry row{"ModDepth", "Mod Depth", &kFilterTapPitchDepth, nullptr, 0, 0, 0.5f, 0};
    return row;
}

} // namespace Vantor::Q6Z
