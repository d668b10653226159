/*
 * Supplies the constant rows from which the DJ reverb answers its parameter info, and turns
 * normalised values into option indices. Two function-local statics hold the data: the lists and
 * number types, and the rows, which keep plain pointers into them. The row builder fetches the
 * lists first, so they are complete before a pointer is taken and outlive the rows at shutdown. A
 * lookup then only selects a row; for the two mode-dependent parameters the mode selects which
 * pair. Reading an option goes straight to its list and ignores the mode.
 */
#include "dsp/effects/dj/DJReverbParameters.h"

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z::DJReverbParameters {

namespace {

struct DjReverbLists {
    // The position of a string here must equal its List enumerator, because the row builder and
    // option() both index by it: kTime is 3 and finds "Time 1/8" to "Time 16". kPumpOn has nine
    // options against the eight entries of kPumpBeats, the extra one being "Pump Off" in front.
    std::array<xrParameterTypeString, kListCount> lists{{
        {"Classic 1|Classic 2|Chopped|Pumping|LFO|Reverse|Ducking|Drop|Rise|TR Drop", -1},
        {"HP 1|HP 2|HP 3|HP 4|HP 5|HP 6|HP 7|HP 8|HP 9", -1},
        {"Chop Off|Chop 1/32|Chop 1/16|Chop 1/8|Chop 1/4|Chop 1/3|Chop 1/2|Chop 3/4|Chop 1", -1},
        {"Time 1/8|Time 1/4|Time 1/2|Time 1|Time 2|Time 4|Time 8|Time 16", -1},
        {"Rate 1/4|Rate 1/3|Rate 1/2|Rate 3/4|Rate 1|Rate 2|Rate 4", -1},
        {"Dec 10%|Dec 20%|Dec 30%|Dec 40%|Dec 50%|Dec 60%|Dec 70%|Dec 80%|Dec 90%|Dec 100%", -1},
        {"Pump 0|Pump 1|Pump 2|Pump 3|Pump 4|Pump 5|Pump 6|Pump 7|Pump 8|Pump 9|Pump 10", -1},
        {"0.5|1.0|1.5|2.0|2.0|3.0|4.0|5.0|6.0", -1},
        {"Rate 1/8|Rate 1/4|Rate 1/3|Rate 1/2|Rate 3/4|Rate 1|Rate 2|Rate 4", -1},
        {"Pump Off|Pump 1/8|Pump 1/4|Pump 1/3|Pump 1/2|Pump 3/4|Pump 1|Pump 2|Pump 4", -1},
        {"Offs -1/2|Offs -1/3|Offs -1/4|Offs -1/8|Offs -1/16|Offs 0|Offs 1/16|Offs 1/8|Offs 1/4|Offs 1/3|Offs 1/2", -1},
        {"Del 0ms|Del 10ms|Del 20ms|Del 30ms|Del 40ms|Del 50ms|Del 60ms|Del 70ms|Del 80ms|Del 90ms|Del 100ms", -1},
    }};
    // Kept outside the array because no List enumerator names it; it only types the "Param1" base
    // row, which row() replaces by the mode's own.
    xrParameterTypeString initialTime{
        "Time 1/32|Time 1/16|Time 1/8|Time 1/4|Time 1/3|Time 1/2|Time 3/4|Time 1|Time 3/2|Time 2|Time 3|Time 4", -1};
    xrParameterTypeString none{"--", -1};
    xrParameterTypeFloat linear{"%.1f", "", 0, 0, true, 0.0f, 1.0f};
    xrParameterTypeOnOff on{"%d", nullptr, 0, 1, true, 1};
    xrParameterTypePercent percent{"%.0f", "%", 0, 0, true, 0.0f, 100.0f};
    xrParameterTypeFloat lowHigh{"%.1f", "", 0, 0, true, -100.0f, 100.0f};
    xrParameterTypeExp lfoFrequency{"", nullptr, 300.0f, 20000.0f};
};

const DjReverbLists& djReverbLists() {
    static const DjReverbLists built;
    return built;
}

struct DjReverbRows {
    std::array<xrParameterEntry, kNumParameters> base;
    // "Param1" and "Param2" of every mode.
    std::array<std::array<xrParameterEntry, 2>, kModeCount> byMode;
};

const DjReverbRows& djReverbRows() {
    static const DjReverbRows built = [] {
        const DjReverbLists& l = djReverbLists();
        DjReverbRows r{};
        r.base = {{
            {"Mode", "Mode", &l.lists[kModes], nullptr, 0, 0, 0.0f, 0},
            {"On", "On", &l.on, nullptr, 0, 0, 0.0f, 0},
            {"Depth", "Depth", &l.percent, nullptr, 0, 0, 0.0f, 0},
            {"Param1", "Param1", &l.initialTime, nullptr, 0, 0, 0.5f, 0},
            {"Param2", "Param2", &l.lists[kHp], nullptr, 0, 0, 0.0f, 0},
            {"LPHP", "LP/HP", &l.lowHigh, nullptr, 0, 0, 0.5f, 0},
            {"Fader", "Fader", &l.percent, nullptr, 0, 0, 1.0f, 0},
        }};
        const auto list = [&l](List k) { return static_cast<const xrParameterType*>(&l.lists[k]); };
        // Entries follow the Mode enum, so entry 5 (kReverse) shows "Rate 1/4" to "Rate 4". A new
        // mode needs an entry here and in param2: a short initialiser still compiles and leaves a
        // null type.
        const std::array<const xrParameterType*, kModeCount> param1 = {
            list(kDecay),       &l.linear,   list(kChop), list(kPumpRate), list(kLfoList),
            list(kReverseRate), list(kChop), list(kTime), list(kTime),     list(kTime)};
        const std::array<const xrParameterType*, kModeCount> param2 = {
            &l.none,      &l.none, &l.none,       list(kOffset), list(kPump10),
            list(kDelay), &l.none, list(kPumpOn), list(kPumpOn), list(kPumpOn)};
        for (size_t m = 0; m < kModeCount; ++m) {
            r.byMode[m] = {r.base[kParam1], r.base[kParam2]};
            r.byMode[m][0].type = param1[m];
            r.byMode[m][1].type = param2[m];
        }
        return r;
    }();
    return built;
}

} // namespace

const xrParameterEntry* table() {
    return djReverbRows().base.data();
}

const xrParameterEntry* row(int64_t index, int mode) {
    if (index < 0 || index >= kNumParameters)
        return nullptr;
    const DjReverbRows& r = djReverbRows();
    if (index != kParam1 && index != kParam2)
        return &r.base[static_cast<size_t>(index)];
    const int m = mode >= 0 && mode < kModeCount ? mode : 0;
    // Relies on kParam2 following kParam1 directly: index 4 in mode 7 (kDrop) reads byMode[7][1],
    // the kPumpOn list.
    return &r.byMode[static_cast<size_t>(m)][static_cast<size_t>(index - kParam1)];
}

int option(List list, float x) noexcept {
    return djReverbLists().lists[static_cast<size_t>(list)].normalisedToIndex(x);
}

const xrParameterTypeExp& lfoFrequencyType() noexcept {
    return djReverbLists().lfoFrequency;
}

} // namespace Vantor::Q6Z::DJReverbParameters
