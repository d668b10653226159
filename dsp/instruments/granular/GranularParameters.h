#pragma once
// Vantor::Q6Z::Granular::GranularTypes and GranularTable: the granular synth's parameter types
// (one set for the process, shared by every instance) and the 194-row table each instance
// builds with the texts of its numbered rows ("Mode1", "Random2 Skew", "Lfo1 Step3").
//
// The "Sample" option list starts empty and is filled from the content folder's "list.txt" by
// the first instance that finds one; "Grain Interval" and the LFO "Speed" rows switch between
// their free form and their synced form (the sync division list), both built in the instance's
// own table.
//
// Threading: the types are built on first use (any thread; a function-local static) and are
// immutable afterwards, except the "Sample" list, which a main thread fills once by publishing a
// complete list (SharedOptionList) while any thread may read it. A table is built on the
// constructing thread and constant afterwards: the synth chooses between a row's forms through
// atomic pointers (ShownParameterRow).

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/common/ParameterNameStore.h"
#include "dsp/parts/common/SharedOptionList.h"
#include "dsp/instruments/granular/GranularRows.h"

#include <string>

namespace Vantor::Q6Z::Granular {

struct GranularTypes {
    using Interpolated = xrParameterInterpolated<xrParameterTypeVariableExp>;

    xrParameterTypeSquared glideTime{"%.2f", "s", 0, 0, true, 0.025f, 5.0f};
    xrParameterTypeSquared interval{"%.2f", "ms", 0, 0, true, 5.0f, 1000.0f};
    xrParameterTypeSquared length{"%.2f", "ms", 0, 0, true, 10.0f, 1500.0f};
    xrParameterTypePercent percent{"%.0f", "%", 0, 0, true, 0.0f, 100.0f};
    xrParameterTypeBiPercent biPercent{"%+.0f", "%", 0, 0, true, -100.0f, 100.0f};
    xrParameterTypeInt grainSemitones{"%+d", "semis", -24, 48, true, 1};
    xrParameterTypeInt wideSemitones{"%+d", nullptr, -36, 72, true, 1};
    xrParameterTypeInt bendRange{"%d", nullptr, 0, 12, true, 1};
    xrParameterTypeInt stepCount{"%d", nullptr, 2, 14, true, 1};
    xrParameterTypeInt stepPitch{"%+d", "semi", -24, 48, true, 1};
    xrParameterTypeOnOff onOff{"%d", nullptr, 0, 1, true, 1};
    xrParameterInterpolated<xrParameterTypeExp> cutoff{"Hz", "%.2f", 40.0f, 20000.0f};
    // Delay, attack, decay and release: four objects of the same settings.
    Interpolated envelopeTime[4] = {
        Interpolated{"s", "%.2f", 0.001f, 12.0f, 5.0f}, Interpolated{"s", "%.2f", 0.001f, 12.0f, 5.0f},
        Interpolated{"s", "%.2f", 0.001f, 12.0f, 5.0f}, Interpolated{"s", "%.2f", 0.001f, 12.0f, 5.0f}};
    Interpolated lfoTime{"s", "%.2f", 0.0f, 12.0f, 5.0f};
    Interpolated lfoRate{"Hz", "%.2f", 0.05f, 50.0f, 10.0f};

    xrParameterTypeString envelopeMode1{"ADSR|LOOP|ONE-SHOT", -1};
    xrParameterTypeString envelopeMode23{"DADSR|LOOP|ONE-SHOT", -1};
    xrParameterTypeString envelopeSync{"OFF|8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1};
    xrParameterTypeString syncDivision{"8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16|32", -1};
    xrParameterTypeString glideMode{"Off|Legato|All", -1};
    xrParameterTypeString polyphony{"Legato|Retrigger|2|3|4|5|6|7|Poly", -1};
    // Filled once, from the main thread of the first instance that finds a list, while other
    // instances may read it on any thread.
    SharedOptionList sample;
    xrParameterTypeString baseNote{"C|C#|D|D#|E|F|F#|G|G#|A|A#|B", -1};
    xrParameterTypeString playbackMode{"Classic|Oscillator", -1};
    xrParameterTypeString triggering{"Single|Steady State", -1};
    xrParameterTypeString vaMode{"Add|Mul", -1};
    xrParameterTypeString noiseColor{"White|Brown|Pink", -1};
    xrParameterTypeString lfoShape{"Sine|Triangle|Ramp Up|Ramp Down|Square|RND1|RND2|Pitch Stepper", -1};
    xrParameterTypeString scale{"x1|/10|/100", -1};
    xrParameterTypeString source{"None|Mod Wheel|Pitch Wheel|Aftertouch|Expression|Env1|Env2|Env3|Lfo1|Lfo2|Note|"
                                 "Velocity1|Random1|Random2|Random3|Random4",
                                 -1};
    xrParameterTypeString type{"Positive|Negative|Bipolar|Reversed", -1};
    // Filled from the display names of rows 0..71 by the first table built.
    xrParameterTypeString target{nullptr, 0};
    std::string targetText;
};

// The process's types (built on first use).
GranularTypes& granularTypes();

// The beats of one cycle per sync division option ("8/4" 0.125 ... "32" 8); out-of-range
// indices are clamped.
float granularSyncFactor(int option) noexcept;

struct GranularTable {
    ParameterNameStore names;
    xrParameterEntry rows[GranularRows::kCount];
    // "Grain Interval" and the two LFO "Speed" rows while synced to the tempo (the division list):
    // the synth shows these forms or the rows above, and never rewrites either.
    xrParameterEntry intervalSynced;
    xrParameterEntry lfoSpeedSynced[2];

    GranularTable();
};

} // namespace Vantor::Q6Z::Granular
