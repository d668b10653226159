#pragma once
// The parameter table of a library patch: one process-wide table of 129 rows (73 visible
// parameters, then 56 values reached by index only: global level and tuning, keyswitch and solo
// settings, smart-knob display modes, mute-group polyphony, text and raw data values and the
// "SF" values that steer all parts at once). Each row's parameter number is its index. Also the
// source-mix type of the two LFO rows and the process-wide "SF" switch.
//
// Threading: the table and its types are built on first use. enableSfParameters runs at start-up,
// before any patch exists; the table is otherwise read-only here.

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6Processor.h"

#include <cstdint>

namespace Vantor::Q6Z {

// "%.2f", no unit, 0..100; the text of x is "(100 - a):a" with a = int(x * 100 + 0.5).
class xrParameterTypeModSourceMix : public xrParameterTypeFloat {
public:
    xrParameterTypeModSourceMix() noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
};

// The display of a smart knob that drives one parameter of a part: the text of that
// parameter's own type for `value`, or On / Mute / Solo for the Mute and Solo rows and rows
// without a type. One process-wide instance whose fields the patch sets before answering.
class xrParameterTypeMacroKnobDisplay : public xrParameterTypeFloat {
public:
    xrParameterTypeMacroKnobDisplay() noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;

    xrDSP* target = nullptr;
    int32_t destination = 0;
    float value = 0.0f;
};

struct Q6PatchParameters {
    static constexpr int kVisible = 73;
    static constexpr int kValues = 129;
    // The group word of the text rows ("Mod1Name", "Comment"...): their values are texts kept
    // by the patch and reached through properties, not through the value array.
    static constexpr int32_t kText = fourCharCode("text");
};

// The process-wide table of 129 rows.
xrParameterEntry* patchParameterTable();
// The row of `index` for 0..128, else null.
const xrParameterEntry* getPatchParameterRow(int index);
// The types getParameterInfo puts into the table's smart-knob and LFO-depth rows.
const xrParameterType& patchPercentType();
const xrParameterType& patchBipolarPercentType();
// "%+.2f" "semi" -12..12, squared: an LFO depth aimed at pitch.
const xrParameterType& patchPitchDepthType();
xrParameterTypeMacroKnobDisplay& macroKnobDisplayType();
// Switches the "SF" values on for patches created afterwards; the send-level rows then carry
// flags 3.
void enableSfParameters();
// The same switch either way: a program turns it on once at start-up; a test that turns it on
// turns it off again before the next test, since every patch made later reads it.
void setSfParametersEnabled(bool on);
bool areSfParametersEnabled() noexcept;

} // namespace Vantor::Q6Z
