/*
 * Builds the constant rows that describe the DJ delay's parameters and looks them up by index and
 * mode. The option lists come first, since the rows keep pointers to them; eight shared rows
 * follow, then four rows per mode, copied from the shared ones with their types replaced. Lists
 * and rows live in function-local statics, so the first lookup builds them and later ones only
 * index arrays. Callers receive pointers into that storage, not copies.
 */
#include "dsp/effects/delays/DjDelayParameters.h"

#include <array>

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6ParameterTypeNoteLengths.h"
#include "dsp/effects/delays/DjDelayTables.h"

namespace Vantor::Q6Z::DjDelayParameters {

namespace {

using namespace DjDelayTables;

const xrParameterTypeOnOff kDjOnType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kDjPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kDjLowHighType("%.1f %%", nullptr, 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeFloat kDjResonanceType("%.1f %%", nullptr, 0, 0, true, 0.7f, 3.0f);
const xrParameterTypeFloat kDjDecayLengthType("%.1f %%", nullptr, 0, 0, true, 0.0f, 9.0f);
const xrParameterTypeExp kDjHelixTimeType(nullptr, "%.0f ms", 2.0f, 4000.0f);

// The option lists, built once.
struct Lists {
    xrParameterTypeString mode{kModeOptions, -1};
    xrParameterTypeString ignored{kIgnoredOptions, -1};
    // The time lists count beats ("Time 1/4" is a sixteenth, "Time 4" a bar); the product's names
    // of those lengths ("1/16", "1 bar") read as the same options.
    xrParameterTypeNoteLengths t12{kT12.options, kT12.beats.data(), 12};
    // Starts one entry into the T12 beats, so option 0 (Time 1/16) reads 1/16 and option 10 reads
    // 4; the count of 11 keeps the last read inside the 12-entry array.
    xrParameterTypeNoteLengths t11{kT11Options, kT12.beats.data() + 1, 11};
    xrParameterTypeNoteLengths t9{kT9.options, kT9.beats.data(), 9};
    xrParameterTypeNoteLengths t8s{kT8S.options, kT8S.beats.data(), 8};
    xrParameterTypeNoteLengths t8{kT8.options, kT8.beats.data(), 8};
    xrParameterTypeNoteLengths t5{kT5.options, kT5.beats.data(), 5};
    xrParameterTypeNoteLengths t7{kT7.options, kT7.beats.data(), 7};
    xrParameterTypeString patterns{kPatternOptions, -1};
    xrParameterTypeString n9{kN9Options, -1};
    xrParameterTypeString bars{kBarsOptions, -1};
    xrParameterTypeString reso{kResoOptions, -1};
    xrParameterTypeString s4{kS4Options, -1};
    xrParameterTypeString s5{kS5Options, -1};
};

const Lists& lists() {
    // The rows store addresses of this object's members, so it has to stay in place for as long as
    // they are used. Its construction finishes inside that of the rows, so it is also destroyed
    // after them.
    static const Lists built;
    return built;
}

constexpr int kRowModes = kModeCount;

struct Rows {
    std::array<xrParameterEntry, kNumParameters> base;
    // Rows 2..5 of every mode.
    std::array<std::array<xrParameterEntry, 4>, kRowModes> byMode;
};

const Rows& rows() {
    static const Rows built = [] {
        const Lists& l = lists();
        Rows r{};
        r.base = {{
            {"Mode", "Mode", &l.mode, nullptr, 0, 0, 0.0f, 0},
            {"On", "On", &kDjOnType, nullptr, 0, 0, 0.0f, 0},
            {"Depth", "Depth", &kDjPercentType, nullptr, 0, 0, 0.0f, 0},
            {"Param1", "Param1", &l.t12, nullptr, 0, 0, 0.5f, 0},
            {"Param2", "Param2", &l.ignored, nullptr, 0, 0, 0.0f, 0},
            {"LPHP", "LP/HP", &kDjLowHighType, nullptr, 0, 0, 0.5f, 0},
            {"FilterResonance", "Resonance", &kDjResonanceType, nullptr, 0, 0, 0.0f, 0},
            {"Fader", "Fader", &kDjPercentType, nullptr, 0, 0, 1.0f, 0},
        }};
        // Indexed by mode, so this array and the next must follow the order of kDjModes: entry 4
        // (Fill Out) pairs the patterns with the bar counts, and entry 9 (Helix) pairs the T12
        // times with a range in milliseconds.
        const std::array<const xrParameterType*, kRowModes> param1 = {
            &l.t12, &l.t11, &l.t12, &l.t9, &l.patterns, &l.t12, &l.t8s, &l.t8s, &l.t8s,
            &l.t12, &l.t5,  &l.t7,  &l.t8, &l.t12,      &l.t8s, &l.t11, &l.patterns};
        const std::array<const xrParameterType*, kRowModes> param2 = {
            &l.ignored, &l.n9, &l.ignored, &l.ignored, &l.bars, &l.reso,
            &l.n9,      &l.s4, &l.s5,      &kDjHelixTimeType, &l.n9, &l.ignored,
            &kDjDecayLengthType, &l.n9, &l.n9, &l.n9, &l.bars};
        for (int m = 0; m < kRowModes; ++m) {
            const bool trigger = m >= kFirstTriggerMode;
            auto& own = r.byMode[static_cast<size_t>(m)];
            // The copy carries over the names and numbers of the shared rows and the loop then
            // replaces types only, so the 0.5 of Param1 is the same in every mode, whichever list
            // it shows.
            own = {r.base[kDepth], r.base[kParam1], r.base[kParam2], r.base[kLowHigh]};
            const xrParameterType* ignored = &l.ignored;
            own[0].type = trigger ? ignored : &kDjPercentType;
            own[1].type = param1[static_cast<size_t>(m)];
            own[2].type = param2[static_cast<size_t>(m)];
            own[3].type = trigger ? ignored : &kDjLowHighType;
        }
        return r;
    }();
    return built;
}

} // namespace

const xrParameterEntry* table() { return rows().base.data(); }

const xrParameterEntry* row(int64_t index, int mode) {
    if (index < 0 || index >= kNumParameters)
        return nullptr;
    const Rows& r = rows();
    // Mode, On, FilterResonance and Fader don't depend on the mode. For the others the offset from
    // kDepth picks the slot: index 5 in mode 9 gives byMode[9][3].
    if (index < kDepth || index > kLowHigh)
        return &r.base[static_cast<size_t>(index)];
    const int m = mode >= 0 && mode < kRowModes ? mode : 0;
    return &r.byMode[static_cast<size_t>(m)][static_cast<size_t>(index - kDepth)];
}

} // namespace Vantor::Q6Z::DjDelayParameters
