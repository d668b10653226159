// ProDelay: the parameter rows, the delay-time and LFO-rate types and the option lists.
#include <cstdio>

#include "dsp/core/base/Q6ParameterTypeNamed.h"
#include "dsp/effects/delays/DelayTiming.h"
#include "dsp/effects/multi/ProDelay.h"

namespace Vantor::Q6Z {

namespace {

const ProDelay::xrParameterTypeLFORate kProLfoRate;
const xrParameterTypeOnOff kProOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kProPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kProBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
// The top of 150 % agrees with the feedback limit of 1.5 in renderSlice; a wider range would have
// no effect past that cap.
const xrParameterTypeFloat kProFeedback("%.0f", "%", 0, 0, true, 0.0f, 150.0f);
const xrParameterTypeExp kProHighPass("Hz", nullptr, 20.0f, 6000.0f);
const xrParameterTypeExp kProLowPass("Hz", nullptr, 200.0f, 20000.0f);
// stepResonanceLfo writes the same range as 100 times 100 to the power of the position. Change
// both together, or the displayed frequency no longer matches the one the filter uses.
const xrParameterTypeExp kProResoFreq("Hz", nullptr, 100.0f, 10000.0f);
// 100 ms is tied to the short lines: the pre-delay is 2.75 times the size, so at most 275 ms,
// which fits their 288.75 ms. A larger range would hit the clamp in computeTaps and shorten the
// loop.
const xrParameterTypeFloat kProDiffSize("%.0f", "ms", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeStyleMix kProFastSlow("F", "S");
const xrParameterTypeExp kProEnvRelease("s", nullptr, 0.1f, 20.0f);
const xrParameterTypeExp kProEQFreq("Hz", "%.0f", 100.0f, 10000.0f);
const xrParameterTypeExp kProEQQ("", "%.1f", 0.3f, 10.0f);
const xrParameterTypeFloat kProEQGain("%.1f", "dB", 0, 0, true, -12.0f, 12.0f);
const xrParameterTypePan kProBalance("LCR", "", 0, 0, true, 0.0f, 200.0f);
// "Time 2" in "Single": the spread of the two side taps.
const xrParameterTypeFloat kProSpread("%.0f", "ms", 0, 0, true, 0.0f, 50.0f);

// The names stand in the order of the TapMode values, which getParameterInfo and computeTaps
// switch on; reordering the text alone would attach the wrong layout to each name. As a local
// static the list is built at its first use.
const xrParameterTypeString& proTapModeList() {
    static const xrParameterTypeString type("Single|Dual|Cross", -1);
    return type;
}

// Two entries put "Digital" at position 0 and "Analog" at 1, so the row default of 1.0 agrees with
// the initial value of the analog member.
const xrParameterTypeString& proModeList() {
    static const xrParameterTypeString type("Digital|Analog", -1);
    return type;
}

const xrParameterTypeString& proModulationList() {
    static const xrParameterTypeString type("Wobble|Chorus|Stereo", -1);
    return type;
}

// "Time 2" in "Cross" has no setting of its own.
const xrParameterTypeString& proNoTimeList() {
    // A single dash as the one choice lets the row keep its place and index while showing that
    // there is nothing to set.
    static const xrParameterTypeString type("-", -1);
    return type;
}

} // namespace

// The upper end of 4000 ms equals the length of the main lines. Whatever a spread adds beyond it
// is cut off by the clamp in computeTaps.
ProDelay::ParameterInfo_PD_DelayTime::ParameterInfo_PD_DelayTime() noexcept
    : xrParameterTypeSquared("%.1f", "ms", 0, 0, true, 1.0f, 4000.0f) {}

void ProDelay::ParameterInfo_PD_DelayTime::valueText(char* buffer, std::size_t size, float x) const {
    const float ms = normalisedToPlain(x);
    // Just below 1000 the one-decimal format needs the early switch: 750 ms prints as "750.0",
    // 999.7 ms as "1.00" and 1500 ms as "1.50". The limit has to stay the same in unitText.
    if (ms < 999.5f)
        std::snprintf(buffer, size, "%.1f", static_cast<double>(ms));
    else
        std::snprintf(buffer, size, "%.2f", static_cast<double>(ms * 0.001f));
}

// The unit follows the same threshold as the value, so that a value just under 1 s that prints
// as "1.00" reads in seconds, never "1.00 ms".
void ProDelay::ParameterInfo_PD_DelayTime::unitText(char* buffer, std::size_t size, float x) const {
    // Here unit is the "ms" handed to the base class in the constructor.
    std::snprintf(buffer, size, "%s", normalisedToPlain(x) < 999.5f ? unit : "s");
}

ProDelay::xrParameterTypeLFORate::xrParameterTypeLFORate() noexcept
    : xrParameterTypeExp("mHz", "%.0f", 10.0f, 5000.0f) {}

void ProDelay::xrParameterTypeLFORate::valueText(char* buffer, std::size_t size, float x) const {
    const float mHz = normalisedToPlain(x);
    // Value and unit are fetched by separate calls, so both functions compare the same converted
    // number with the same limit: 224 mHz prints as "224" and 2500 mHz as "2.50" with "Hz".
    if (mHz >= 1000.0f)
        std::snprintf(buffer, size, "%.2f", static_cast<double>(mHz * 0.001f));
    else
        std::snprintf(buffer, size, "%.0f", static_cast<double>(mHz));
}

void ProDelay::xrParameterTypeLFORate::unitText(char* buffer, std::size_t size, float x) const {
    std::snprintf(buffer, size, "%s", normalisedToPlain(x) >= 1000.0f ? "Hz" : "mHz");
}

// The "Time" row and timeSamples share this one object, so the time on display and the time in
// samples come from the same curve.
const ProDelay::ParameterInfo_PD_DelayTime& ProDelay::delayTimeType() noexcept {
    static const ParameterInfo_PD_DelayTime type;
    return type;
}

// The divisions run from short to long, so turning the control up lengthens the delay. timeSamples
// hands the index found here straight to divisionBeats, so a new entry needs a factor at the same
// place in that table.
const xrParameterTypeString& ProDelay::divisionList() {
    static const xrParameterTypeString type(
        "1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4", -1);
    return type;
}

// The lists of the delays' 20 longer divisions count eighth notes; these are beats.
float ProDelay::divisionBeats(int index) noexcept {
    // A quarter note counts as two eighths and so gives 1 beat; "1/8" gives 0.5 and "8/4" gives 8.
    return 0.5f * longDelayDivisionFactor(index);
}

const xrParameterEntry* ProDelay::rows() {
    // The rows must follow the order of the Parameter enum, since buildDependentRows picks them by
    // its values. An extra row does not compile, but a forgotten one leaves an empty entry at the
    // end without a message. Defaults are positions from 0 to 1, not plain values: 0.44 for "Time"
    // is about 775 ms, and 0.5 on the two-sided percent rows is their centre.
    static const xrParameterEntry table[kNumParameters] = {
        {"Mode", "Mode", &proModeList(), "", 0, 0, 1.0f, 0},
        {"TapMode", "Tap Mode", &proTapModeList(), "", 1, 0, 0.0f, 0},
        {"Sync", "Sync", &kProOnOff, "", 2, 0, 0.0f, 0},
        {"Time", "Time", &delayTimeType(), "", 3, 0, 0.44f, 0},
        {"Time2", "Time 2", &delayTimeType(), "", 4, 0, 0.0f, 0},
        {"TapWidth", "Tap Width", &kProPercent, "", 5, 0, 1.0f, 0},
        {"Feedback", "Feedback", &kProFeedback, nullptr, 6, 0, 0.4f, 0},
        {"FdbkHP", "Fdbk HP", &kProHighPass, nullptr, 7, 0, 0.0f, 0},
        {"FdbkLP", "Fdbk LP", &kProLowPass, nullptr, 8, 0, 1.0f, 0},
        {"FdbkFilterReso", "Fdbk Reso", &kProPercent, nullptr, 9, 0, 0.0f, 0},
        {"FdbkResoFreq", "Fdbk Reso Freq", &kProResoFreq, nullptr, 10, 0, 0.5f, 0},
        {"FdbkLFO", "Fdbk Reso LFO", &kProPercent, nullptr, 11, 0, 0.0f, 0},
        {"FdbkLFORate", "Fdbk Reso LFO Rate", &kProLfoRate, nullptr, 12, 0, 0.5f, 0},
        {"FdbkDist", "Fdbk Distort", &kProPercent, nullptr, 13, 0, 0.0f, 0},
        {"FdbkComp", "Fdbk Limit", &kProPercent, nullptr, 14, 0, 0.0f, 0},
        {"FdbkResetOn", "Fdbk Auto Clear", &kProOnOff, nullptr, 15, 0, 0.0f, 0},
        {"FdbkResetThresh", "Fdbk Clear Thresh", &kProPercent, nullptr, 16, 0, 0.5f, 0},
        {"DiffOn", "Diffusion On", &kProOnOff, nullptr, 17, 0, 1.0f, 0},
        {"DiffSize", "Diffusion Size", &kProDiffSize, nullptr, 18, 0, 0.2f, 0},
        {"DiffDepth", "Diffusion Depth", &kProPercent, nullptr, 19, 0, 0.0f, 0},
        {"DiffStereo", "Diffusion Stereo", &kProOnOff, nullptr, 20, 0, 1.0f, 0},
        {"VibratoOn", "Mod On", &kProOnOff, nullptr, 21, 0, 1.0f, 0},
        {"VibratoMode", "Mod Mode", &proModulationList(), nullptr, 22, 0, 0.0f, 0},
        {"VibratoDepth", "Mod Depth", &kProPercent, nullptr, 23, 0, 0.0f, 0},
        {"VibratoBalance", "Mod Fast/Slow", &kProFastSlow, nullptr, 24, 0, 0.5f, 0},
        {"EnvRel", "Env Release", &kProEnvRelease, nullptr, 25, 0, 0.5f, 0},
        {"EnvMax", "Env Ceiling", &kProPercent, nullptr, 26, 0, 1.0f, 0},
        {"EnvTimeOn", "Time Mod On", &kProOnOff, nullptr, 27, 0, 1.0f, 0},
        {"EnvTime", "Env to Rate", &kProBiPercent, nullptr, 28, 0, 0.5f, 0},
        {"EnvFdbkOn", "Fdbk Mod On", &kProOnOff, nullptr, 29, 0, 1.0f, 0},
        {"EnvFdbk", "Env to Fdbk", &kProBiPercent, nullptr, 30, 0, 0.5f, 0},
        {"EnvMixOn", "Mix Mod On", &kProOnOff, nullptr, 31, 0, 1.0f, 0},
        {"EnvMix", "Env to Mix", &kProBiPercent, nullptr, 32, 0, 0.5f, 0},
        {"EQOn", "EQ On", &kProOnOff, nullptr, 33, 0, 1.0f, 0},
        {"EQFreq", "EQ Freq", &kProEQFreq, nullptr, 34, 0, 0.5f, 0},
        {"EQQ", "EQ Q", &kProEQQ, nullptr, 35, 0, 0.2f, 0},
        {"EQGain", "EQ Gain", &kProEQGain, nullptr, 36, 0, 0.5f, 0},
        {"HP", "Delay HP", &kProHighPass, nullptr, 37, 0, 0.0f, 0},
        {"LP", "Delay LP", &kProLowPass, nullptr, 38, 0, 1.0f, 0},
        {"Balance", "Delay Balance", &kProBalance, "", 39, 0, 0.5f, 0},
        {"Width", "Delay Width", &kProPercent, nullptr, 40, 0, 1.0f, 0},
        {"Mix", "Delay Mix", &kProPercent, "", 41, 0, 0.5f, 0},
    };
    return table;
}

// The rows 3 and 4 as their settings show them; built once per instance.
void ProDelay::buildDependentRows() {
    // Each copy keeps the name, index and default of the shared row and swaps the type alone, so a
    // stored position keeps its place when the display changes. getParameterInfo returns pointers
    // to these members, which are valid as long as the effect exists.
    syncedTimeRow = rows()[kTime];
    syncedTimeRow.type = &divisionList();
    singleTime2Row = rows()[kTime2];
    // The 0 to 50 ms range of this type is repeated in computeTaps as the factor 50; the two must
    // agree for the displayed spread to be the real one.
    singleTime2Row.type = &kProSpread;
    syncedTime2Row = rows()[kTime2];
    syncedTime2Row.type = &divisionList();
    crossTime2Row = rows()[kTime2];
    crossTime2Row.type = &proNoTimeList();
}

const xrParameterEntry* ProDelay::getParameterInfo(int64_t index) const noexcept {
    // Read once, so a single call answers from one state of the sync setting even if the audio
    // thread changes it meanwhile.
    const bool synced = syncShown.load(std::memory_order_relaxed);
    if (index == kTime)
        return synced ? &syncedTimeRow : Q6Effect::getParameterInfo(index);
    if (index == kTime2) {
        // The tap mode is checked before sync because a spread stays in milliseconds and the dash
        // stays a dash, synced or not. That leaves "Dual" as the case where sync decides between
        // divisions and the plain time row.
        switch (tapModeShown.load(std::memory_order_relaxed)) {
        case kSingle: return &singleTime2Row;
        case kCross: return &crossTime2Row;
        default: return synced ? &syncedTime2Row : Q6Effect::getParameterInfo(index);
        }
    }
    return Q6Effect::getParameterInfo(index);
}

bool ProDelay::isDependentParameter(int64_t index) const noexcept {
    // These two rows are the ones whose type getParameterInfo swaps with "Sync" or "Tap Mode";
    // another row that gains such a swap has to be added here as well.
    return index == kTime || index == kTime2;
}

} // namespace Vantor::Q6Z
