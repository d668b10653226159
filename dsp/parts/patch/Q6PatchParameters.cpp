/*
 * Builds the process-wide description of a patch's parameters: a set of display types and a table
 * of rows that point into it. The first request for the table builds the types, then the rows, and
 * both live until the program ends, so pointers to them stay valid. Lookups by index hand out the
 * live rows, not copies. The "SF" switch is shared state kept in two places, a flag and the hints
 * of the send-level rows, and one setter changes both. The smart-knob display stands apart: its
 * fields have to be filled in before its text is requested.
 */
#include "dsp/parts/patch/Q6PatchParameters.h"

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TypeText.h"
#include "dsp/parts/mod/ModulatorParams.h"
#include "dsp/parts/patch/Q6MixerTypes.h"

#include <atomic>
#include <cstdio>

namespace Vantor::Q6Z {

namespace {

// Starts off, which agrees with the hint 0 the four send-level rows are built with, so flag and
// table match before the first switch.
std::atomic<bool> patchSfParametersEnabled{false};

// The types of the patch's rows, built once.
struct PatchParameterRowTypes {
    xrParameterTypeOnOff onOff{"%d", nullptr, 0, 1, true, 1};
    xrParameterTypePercent percent{"%.0f", "%", 0, 0, true, 0.0f, 100.0f};
    // The range is symmetric, so the default 0.5 of the rows using it is the midpoint, 0 %.
    xrParameterTypeFloat bipolarPercent{"%+.0f", "%", 0, 0, true, -100.0f, 100.0f};
    xrParameterTypeFloat randomDepth{"%.0f", "%", 0, 0, true, 0.0f, 200.0f};
    xrParameterTypeFloat cents{"%+.1f", "cents", 0, 0, true, -100.0f, 100.0f};
    // Differs from levelDb in its top, 12 dB against 6 dB. The rows carry different defaults to go
    // with them, 0.5 for the trims and 0.7072 for the levels, so changing a row's type means
    // checking its default too.
    xrParameterTypedB trimDb{"%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf"};
    xrParameterTypedB levelDb{"%+.1f", "dB", 0, 0, true, -100.0f, 6.0f, "-Inf"};
    xrParameterTypePan pan{"LCR", nullptr, 0, 0, true, 0.0f, 200.0f};
    // The two integers are the lowest value and the span above it, not lowest and highest: -4 with
    // 8 covers -4..4, and the row default 0.5 gives -4 + 0.5 * 8 = 0.
    xrParameterTypeInt octave{"%+d", "oct", -4, 8, true, 1};
    xrParameterTypeInt semitones{"%+d", "semi", -12, 24, true, 12};
    xrParameterTypeInt globalSemitones{"%+d", "semi", -24, 48, true, 12};
    // The row default 0.1 gives 0.1 * 24 = 2.4, a bend range of 2.
    xrParameterTypeInt bendRange{"%d", nullptr, 0, 24, true, 12};
    xrParameterTypeNote note{"%s%d", nullptr, 0, 127, true, 10};
    xrParameterTypeInt fade{"%d", nullptr, 0, 127, true, 10};
    // Lowest 1 plus span 126 ends at 127. Velocity 0 is left out of the range; in MIDI a note-on
    // with velocity 0 acts as a note-off.
    xrParameterTypeInt velocity{"%d", nullptr, 1, 126, true, 10};
    xrParameterTypeOff123 channel{"OMNI", nullptr, 0, 16, true, 1};
    xrParameterTypeOff123 voices{"Any", nullptr, 0, 256, true, 10};
    // 3.32193 is log2(10), so 0.5 raised to it is 0.1. With a top of 1000 the row default 0.5
    // therefore stands for 100 %, and the lower half of the travel covers 0..100 %.
    xrParameterTypePower glide{"%.0f", "%", 0, 0, true, 0.0f, 1000.0f, 3.32193f};
    xrParameterTypeInt keyswitch{"%+d", nullptr, -1, 32, true, 10};
    // Covers 1..32, so the default 0.0 of the mute-group rows means one voice, not none.
    xrParameterTypeInt groupVoices{"%d", nullptr, 1, 31, true, 10};
    // In the list types the names are separated by "|" and their order gives the stored value its
    // meaning. Adding, removing or moving a name changes what values already saved stand for.
    xrParameterTypeString midiBus{"A|B|C|D|E|F|G|H|FX", -1};
    // 25 names, -12 to +12, so the default 0.5 falls on number 0.5 * 24 = 12 counted from 0, the
    // entry for no transposition.
    xrParameterTypeString liveTranspose{"-12  (C)|-11  (C#)|-10  (D)|-9  (D#)|-8  (E#)|-7  (F)|-6  (F#)|-5  (G)|"
                                        "-4  (G#)|-3  (A)|-2  (A#)|-1  (B)|0  (C)|+1  (C#)|+2  (D)|+3  (D#)|"
                                        "+4  (E#)|+5  (F)|+6  (F#)|+7  (G)|+8  (G#)|+9  (A)|+10  (A#)|+11  (B)|"
                                        "+12  (C)",
                                        -1};
    xrParameterTypeString priority{"Low|Normal|High", -1};
    xrParameterTypeString monoMode{"-|Poly|Mono", -1};
    xrParameterTypeString glideMode{"-|Off|Legato|On", -1};
    // Six names lie 1/5 apart: the default 0.2 of LFO1 is number 1, Pitch, and the 0.4 of LFO2 is
    // number 2, Cutoff. A seventh name would need both defaults worked out again.
    xrParameterTypeString lfoDestination{"-|Pitch|Cutoff|Reso|Amp|Pan", -1};
    xrParameterTypeString knobDisplay{"Value|Percent|Bipolar", -1};
    xrParameterTypeString automationChannel{"-|A|B|C|D|E|F|G|H|I|J|K|L|M|N|O|P", -1};
    xrParameterTypeString uiGroup{"A|B|C|D|E|F|G|H", -1};
    xrParameterTypeString auxEffect{"-|Master|Send 1|Send 2|Send 3|Send 4", -1};
    // The row default 1.0 selects the last name, so "Multiple" has to stay at the end of the list.
    xrParameterTypeString filterMode{"OFF|LP24|LP12|LP6|BP24|BP12|HP24|HP12|HQ LP24|HQ LP18|HQ LP12|HQ LP6|"
                                     "HQ BP24|HQ BP12|HQ HP24|HQ HP18|HQ HP12|HQ HP6|HQ BR24|HQ BR12|ECO LP6|"
                                     "Multiple",
                                     -1};
    xrParameterTypeString lfoMode{"Ramp|Step", -1};
    xrParameterTypeString lfoTrigger{"Off|1st|On", -1};
    xrParameterTypeModSourceMix sourceMix;
    // No row of the table starts out with this type; it is handed out through patchPitchDepthType.
    xrParameterTypeBiSquared pitchDepth{"%+.2f", "semi", 0, 0, true, -12.0f, 12.0f};
    // These four are references to types owned elsewhere, bound while this struct is being built.
    // Taking the address of such a member in the table gives the address of the original object,
    // so that object must live as long as the table.
    const xrParameterType& linDb = linDbType();
    const xrParameterType& output = outputListType();
    const xrParameterType& lfoRate = ModulatorParams::hertzType();
    const xrParameterType& lfoTime = ModulatorParams::secondsType();
};

const PatchParameterRowTypes& patchParameterRowTypes() {
    // A function-local static is built on the first call, once even if several threads arrive
    // together. It also avoids depending on the order in which other source files build their
    // globals, and its address never changes, which the row pointers rely on.
    static const PatchParameterRowTypes types;
    return types;
}

} // namespace

// The format and the 0..100 range go to the base class only; valueText below works from x directly
// and uses neither.
xrParameterTypeModSourceMix::xrParameterTypeModSourceMix() noexcept
    : xrParameterTypeFloat("%.2f", nullptr, 0, 0, true, 0.0f, 100.0f) {}

void xrParameterTypeModSourceMix::valueText(char* buffer, std::size_t size, float x) const {
    // With no room even for the terminating zero, the buffer is left untouched.
    if (size == 0)
        return;
    // Adding 0.5 before the cast, which cuts off the fraction, rounds to the nearest whole
    // percent: x = 0.666 gives 67.1, so 67. The other share is the remainder to 100, so the text
    // reads "33:67" and the two always add up.
    const int a = static_cast<int>(x * 100.0f + 0.5f);
    std::snprintf(buffer, size, "%d:%d", 100 - a, a);
}

void xrParameterTypeModSourceMix::unitText(char* buffer, std::size_t size, float) const {
    TypeText::copy(buffer, size, "");
}

// No format or unit is passed because the text comes from the driven parameter's type or from a
// fixed word.
xrParameterTypeMacroKnobDisplay::xrParameterTypeMacroKnobDisplay() noexcept
    : xrParameterTypeFloat(nullptr, nullptr, 0, 0, true, 0.0f, 1.0f) {}

// The number passed in is ignored; the text is made from the `value` field. Since the instance is
// shared, setting target, destination and value and then asking for the text must not be
// interleaved with another knob's request.
void xrParameterTypeMacroKnobDisplay::valueText(char* buffer, std::size_t size, float) const {
    // Mute and Solo are kept away from the type lookup, so they show words rather than the text of
    // their row's type.
    const bool onOffRow = destination == fourCharCode("mute") || destination == fourCharCode("solo");
    if (target != nullptr && !onOffRow) {
        const xrParameterEntry* row = target->getParameterInfo(destination);
        // A destination the target has no row for, or a row without a type, falls through to the
        // fixed words below.
        if (row != nullptr && row->type != nullptr) {
            // The unit is written into the value text itself, because this display type has no
            // unit of its own.
            row->type->valueWithUnit(buffer, size, value);
            return;
        }
    }
    const char* text = "On";
    // For the mute destination, a value of 0.2 keeps "On" and 0.5 already gives "Mute"; solo
    // switches at the same point.
    if (value >= 0.5f)
        text = destination == fourCharCode("mute") ? "Mute" : "Solo";
    TypeText::copy(buffer, size, text);
}

// Returns the very object the rows point at, so its address can be stored in a row without any
// question of ownership.
const xrParameterType& patchPercentType() {
    return patchParameterRowTypes().percent;
}
const xrParameterType& patchBipolarPercentType() {
    return patchParameterRowTypes().bipolarPercent;
}
const xrParameterType& patchPitchDepthType() {
    return patchParameterRowTypes().pitchDepth;
}

// Kept out of the shared const set of types because its fields are rewritten for each request.
xrParameterTypeMacroKnobDisplay& macroKnobDisplayType() {
    static xrParameterTypeMacroKnobDisplay type;
    return type;
}

// A row's position must equal the number in its fifth column, as lookups go by position. Inserting
// a row in the middle shifts everything behind it, including indices written out elsewhere: the
// send levels 8, 11, 14 and 17, the LFO mix and depth rows 57, 59, 70 and 72 read in
// publishSettings, and the kVisible boundary at 73 used by prepare. Add new rows at the end and
// raise kValues.
xrParameterEntry* patchParameterTable() {
    // Must come before the rows, whose initialisers take addresses inside it.
    static const PatchParameterRowTypes& t = patchParameterRowTypes();
    // The rows are not const since the "SF" switch rewrites hints in them. Too many initialisers
    // for kValues fail to compile, but too few leave zeroed rows at the end, with null names. Rows
    // with a null type have no display text, so check the type before using it.
    static xrParameterEntry rows[Q6PatchParameters::kValues] = {
        {"Mute", "Mute", &t.onOff, nullptr, 0, 0, 0.0f, 0},
        {"Solo", "Solo", &t.onOff, nullptr, 1, 0, 0.0f, 0},
        {"LevelTrim", "Level Trim", &t.trimDb, nullptr, 2, 0, 0.5f, 0},
        {"Level", "Level", &t.levelDb, nullptr, 3, 0, 0.7072f, 0},
        {"Pan", "Pan", &t.pan, nullptr, 4, 0, 0.5f, 0},
        {"OutputBus", "Output", &t.output, nullptr, 5, 0, 0.03f, 3},
        {"Send1On", "Send 1", &t.onOff, nullptr, 6, 0, 1.0f, 0},
        {"Send1Pre", "Send 1 Pre", &t.onOff, nullptr, 7, 0, 0.0f, 0},
        {"Send1Level", "Send 1 Level", &t.linDb, nullptr, 8, 0, 0.0f, 0},
        {"Send2On", "Send 2", &t.onOff, nullptr, 9, 0, 1.0f, 0},
        {"Send2Pre", "Send 2 Pre", &t.onOff, nullptr, 10, 0, 0.0f, 0},
        {"Send2Level", "Send 2 Level", &t.linDb, nullptr, 11, 0, 0.0f, 0},
        {"Send3On", "Send 3", &t.onOff, nullptr, 12, 0, 1.0f, 0},
        {"Send3Pre", "Send 3 Pre", &t.onOff, nullptr, 13, 0, 0.0f, 0},
        {"Send3Level", "Send 3 Level", &t.linDb, nullptr, 14, 0, 0.0f, 0},
        {"Send4On", "Send 4", &t.onOff, nullptr, 15, 0, 1.0f, 0},
        {"Send4Pre", "Send 4 Pre", &t.onOff, nullptr, 16, 0, 0.0f, 0},
        {"Send4Level", "Send 4 Level", &t.linDb, nullptr, 17, 0, 0.0f, 0},
        {"PartSends", "Enable Part Sends", &t.onOff, nullptr, 18, 0, 1.0f, 0},
        {"PartOutputs", "Enable Part Outputs", &t.onOff, nullptr, 19, 0, 1.0f, 0},
        {"MidiChannel", "MIDI Channel", &t.channel, nullptr, 20, 0, 0.0f, 3},
        {"MidiBus", "MIDI Bus", &t.midiBus, nullptr, 21, 0, 0.0f, 3},
        {"Octave", "Octave", &t.octave, nullptr, 22, 0, 0.5f, 0},
        {"Transpose", "Semitones", &t.semitones, nullptr, 23, 0, 0.5f, 0},
        {"LiveTranspose", "Semitones", &t.liveTranspose, nullptr, 24, 0, 0.5f, 0},
        {"FineTune", "Fine Tune", &t.cents, nullptr, 25, 0, 0.5f, 0},
        {"BendRangeUp", "Pitch Bend Up", &t.bendRange, nullptr, 26, 0, 0.1f, 0},
        {"BendRangeDown", "Pitch Bend Down", &t.bendRange, nullptr, 27, 0, 0.1f, 0},
        {"KeyLow", "Key Range Low", &t.note, nullptr, 28, 0, 0.0f, 3},
        {"KeyLowFade", "Key Fade Low", &t.fade, nullptr, 29, 0, 0.0f, 3},
        {"KeyHigh", "Key Range High", &t.note, nullptr, 30, 0, 1.0f, 3},
        {"KeyHighFade", "Key Fade High", &t.fade, nullptr, 31, 0, 0.0f, 3},
        {"VelLow", "Vel Range Low", &t.velocity, nullptr, 32, 0, 0.0f, 3},
        {"VelLowFade", "Vel Fade Low", &t.fade, nullptr, 33, 0, 0.0f, 3},
        {"VelHigh", "Vel Range High", &t.velocity, nullptr, 34, 0, 1.0f, 3},
        {"VelHighFade", "Vel Fade High", &t.fade, nullptr, 35, 0, 0.0f, 3},
        {"MonoMode", "Mono/Poly Mode", &t.monoMode, nullptr, 36, 0, 0.0f, 0},
        {"GlideMode", "Glide Mode", &t.glideMode, nullptr, 37, 0, 0.0f, 0},
        {"GlideTime", "Glide Time", &t.glide, nullptr, 38, 0, 0.5f, 0},
        {"MaxPoly", "Max Polyphony", &t.voices, nullptr, 39, 0, 1.0f, 0},
        {"Priority", "Priority", &t.priority, nullptr, 40, 0, 0.5f, 0},
        {"Edit1", "Smart Knob 1", &t.percent, nullptr, 41, 0, 0.5f, 0},
        {"Edit2", "Smart Knob 2", &t.percent, nullptr, 42, 0, 0.5f, 0},
        {"Edit3", "Smart Knob 3", &t.percent, nullptr, 43, 0, 0.5f, 0},
        {"Edit4", "Smart Knob 4", &t.percent, nullptr, 44, 0, 0.5f, 0},
        {"Edit5", "Smart Knob 5", &t.percent, nullptr, 45, 0, 0.5f, 0},
        {"Edit6", "Smart Knob 6", &t.percent, nullptr, 46, 0, 0.5f, 0},
        {"Mod1On", "LFO1 On", &t.onOff, nullptr, 47, 0, 1.0f, 0},
        {"Mod1Mode", "LFO1 Mode", &t.lfoMode, nullptr, 48, 0, 0.0f, 0},
        {"Mod1Sync", "LFO1 Sync", &t.onOff, nullptr, 49, 0, 0.0f, 0},
        {"Mod1Rate", "LFO1 Rate", &t.lfoRate, nullptr, 50, 0, 0.8004f, 0},
        {"Mod1Trig", "LFO1 Key Trig", &t.lfoTrigger, nullptr, 51, 0, 0.0f, 0},
        {"Mod1Delay", "LFO1 Delay", &t.lfoTime, nullptr, 52, 0, 0.0f, 0},
        {"Mod1Fade", "LFO1 Fade", &t.lfoTime, nullptr, 53, 0, 0.0f, 0},
        {"Mod1RandomRate", "LFO1 Random Rate", &t.percent, nullptr, 54, 0, 0.0f, 0},
        {"Mod1RandomDepth", "LFO1 Random Depth", &t.randomDepth, nullptr, 55, 0, 0.0f, 0},
        {"Mod1RandomStart", "LFO1 Random Start", &t.percent, nullptr, 56, 0, 0.0f, 0},
        {"Mod1Source", "LFO1 Source Mix", &t.sourceMix, nullptr, 57, 0, 0.5f, 0},
        {"Mod1Dest", "LFO1 Dest", &t.lfoDestination, nullptr, 58, 0, 0.2f, 0},
        {"Mod1Depth", "LFO1 Depth", &t.bipolarPercent, nullptr, 59, 0, 0.5f, 0},
        {"Mod2On", "LFO2 On", &t.onOff, nullptr, 60, 0, 1.0f, 0},
        {"Mod2Mode", "LFO2 Mode", &t.lfoMode, nullptr, 61, 0, 0.0f, 0},
        {"Mod2Sync", "LFO2 Sync", &t.onOff, nullptr, 62, 0, 0.0f, 0},
        {"Mod2Rate", "LFO2 Rate", &t.lfoRate, nullptr, 63, 0, 0.5f, 0},
        {"Mod2Trig", "LFO2 Key Trig", &t.lfoTrigger, nullptr, 64, 0, 0.0f, 0},
        {"Mod2Delay", "LFO2 Delay", &t.lfoTime, nullptr, 65, 0, 0.0f, 0},
        {"Mod2Fade", "LFO2 Fade", &t.lfoTime, nullptr, 66, 0, 0.0f, 0},
        {"Mod2RandomRate", "LFO2 Random Rate", &t.percent, nullptr, 67, 0, 0.0f, 0},
        {"Mod2RandomDepth", "LFO2 Random Depth", &t.randomDepth, nullptr, 68, 0, 0.0f, 0},
        {"Mod2RandomStart", "LFO2 Random Start", &t.percent, nullptr, 69, 0, 0.0f, 0},
        {"Mod2Source", "LFO2 Source Mix", &t.sourceMix, nullptr, 70, 0, 0.5f, 0},
        {"Mod2Dest", "LFO2 Dest", &t.lfoDestination, nullptr, 71, 0, 0.4f, 0},
        {"Mod2Depth", "LFO2 Depth", &t.bipolarPercent, nullptr, 72, 0, 0.5f, 0},
        {"MasterVolume", "Global Volume", &t.trimDb, nullptr, 73, 0, 0.5f, 0},
        {"MasterTranspose", "Global Transpose", &t.globalSemitones, nullptr, 74, 0, 0.5f, 0},
        {"MasterFineTune", "Global Fine Tune", &t.cents, nullptr, 75, 0, 0.5f, 0},
        {"AutomationChannel", "Automation Channel", &t.automationChannel, nullptr, 76, 0, 0.0f, 0},
        {"SendAllCCsToParts", "Also Send Assigned CCs to Parts", &t.onOff, nullptr, 77, 0, 0.0f, 0},
        {"KeyswitchStartNote", "Keyswitch Start Note", &t.note, nullptr, 78, 0, 0.1875f, 0},
        {"KeyswitchMidiEnable", "Keyswitch MIDI Enable", &t.onOff, nullptr, 79, 0, 1.0f, 0},
        {"CurrentKeyswitch", "Current Keyswitch", &t.keyswitch, nullptr, 80, 0, 0.0f, 0},
        {"SoloSafe", "Solo Safe", &t.onOff, nullptr, 81, 0, 0.0f, 0},
        {"AuxEffectPatch", "Patch Renders Aux FX", &t.auxEffect, nullptr, 82, 0, 0.0f, 0},
        {"AuxMasterSend", "Global Send Level", &t.levelDb, nullptr, 83, 0, 0.7072f, 0},
        {"BypassAllFX", "Disable All Effects", &t.onOff, nullptr, 84, 0, 0.0f, 0},
        {"Disabled", "Disable Patch MIDI Input", &t.onOff, nullptr, 85, 0, 0.0f, 0},
        {"SoloActive", nullptr, nullptr, nullptr, 86, 0, 0.0f, 0},
        {"Edit1Display", "Smart Knob 1 Display", &t.knobDisplay, nullptr, 87, 0, 0.5f, 0},
        {"Edit2Display", "Smart Knob 2 Display", &t.knobDisplay, nullptr, 88, 0, 0.5f, 0},
        {"Edit3Display", "Smart Knob 3 Display", &t.knobDisplay, nullptr, 89, 0, 0.5f, 0},
        {"Edit4Display", "Smart Knob 4 Display", &t.knobDisplay, nullptr, 90, 0, 0.5f, 0},
        {"Edit5Display", "Smart Knob 5 Display", &t.knobDisplay, nullptr, 91, 0, 0.5f, 0},
        {"Edit6Display", "Smart Knob 6 Display", &t.knobDisplay, nullptr, 92, 0, 0.5f, 0},
        {"MuteGroup1Poly", "Mute Group 1 Polyphony", &t.groupVoices, nullptr, 93, 0, 0.0f, 0},
        {"MuteGroup2Poly", "Mute Group 2 Polyphony", &t.groupVoices, nullptr, 94, 0, 0.0f, 0},
        {"MuteGroup3Poly", "Mute Group 3 Polyphony", &t.groupVoices, nullptr, 95, 0, 0.0f, 0},
        {"MuteGroup4Poly", "Mute Group 4 Polyphony", &t.groupVoices, nullptr, 96, 0, 0.0f, 0},
        {"MuteGroup5Poly", "Mute Group 5 Polyphony", &t.groupVoices, nullptr, 97, 0, 0.0f, 0},
        {"MuteGroup6Poly", "Mute Group 6 Polyphony", &t.groupVoices, nullptr, 98, 0, 0.0f, 0},
        {"MuteGroup7Poly", "Mute Group 7 Polyphony", &t.groupVoices, nullptr, 99, 0, 0.0f, 0},
        {"MuteGroup8Poly", "Mute Group 8 Polyphony", &t.groupVoices, nullptr, 100, 0, 0.0f, 0},
        {"Mod1Name", nullptr, nullptr, nullptr, 101, Q6PatchParameters::kText, 0.0f, 0},
        {"Mod1Data", nullptr, nullptr, nullptr, 102, 0, 0.0f, 0},
        {"Mod2Name", nullptr, nullptr, nullptr, 103, Q6PatchParameters::kText, 0.0f, 0},
        {"Mod2Data", nullptr, nullptr, nullptr, 104, 0, 0.0f, 0},
        {"Comment", nullptr, nullptr, nullptr, 105, Q6PatchParameters::kText, 0.0f, 0},
        {"Keywords", nullptr, nullptr, nullptr, 106, Q6PatchParameters::kText, 0.0f, 0},
        {"Author", nullptr, nullptr, nullptr, 107, Q6PatchParameters::kText, 0.0f, 0},
        {"Name", nullptr, nullptr, nullptr, 108, Q6PatchParameters::kText, 0.0f, 0},
        {"MetaData", nullptr, nullptr, nullptr, 109, Q6PatchParameters::kText, 0.0f, 0},
        {"LogoBitmap", nullptr, nullptr, nullptr, 110, 0, 0.0f, 0},
        {"UiRef", nullptr, nullptr, nullptr, 111, Q6PatchParameters::kText, 0.0f, 0},
        {"UiGroup", "UI Group", &t.uiGroup, nullptr, 112, 0, 0.0f, 0},
        {"SFFiltMode", "Filter Mode", &t.filterMode, nullptr, 113, 0, 1.0f, 0},
        {"SFCutoff", "Cutoff", &t.bipolarPercent, nullptr, 114, 0, 0.5f, 0},
        {"SFReso", "Resonance", &t.bipolarPercent, nullptr, 115, 0, 0.5f, 0},
        {"SFFiltEnvDepth", "Filter Env Depth", &t.bipolarPercent, nullptr, 116, 0, 0.5f, 0},
        {"SFFiltAttack", "Filter Attack", &t.bipolarPercent, nullptr, 117, 0, 0.5f, 0},
        {"SFFiltHold", "Filter Hold", &t.bipolarPercent, nullptr, 118, 0, 0.5f, 0},
        {"SFFiltDecay", "Filter Decay", &t.bipolarPercent, nullptr, 119, 0, 0.5f, 0},
        {"SFFiltSustain", "Filter Sustain", &t.bipolarPercent, nullptr, 120, 0, 0.5f, 0},
        {"SFFiltRelease", "Filter Release", &t.bipolarPercent, nullptr, 121, 0, 0.5f, 0},
        {"SFAmpAttack", "Attack", &t.bipolarPercent, nullptr, 122, 0, 0.5f, 0},
        {"SFAmpHold", "Hold", &t.bipolarPercent, nullptr, 123, 0, 0.5f, 0},
        {"SFAmpDecay", "Decay", &t.bipolarPercent, nullptr, 124, 0, 0.5f, 0},
        {"SFAmpSustain", "Sustain", &t.bipolarPercent, nullptr, 125, 0, 0.5f, 0},
        {"SFAmpRelease", "Release", &t.bipolarPercent, nullptr, 126, 0, 0.5f, 0},
        {"SFAmpVel", "Vel Sens", &t.bipolarPercent, nullptr, 127, 0, 0.5f, 0},
        {"SFPartParamTable", nullptr, nullptr, nullptr, 128, 0, 0.0f, 0},
    };
    return rows;
}

const xrParameterEntry* getPatchParameterRow(int index) {
    // Both ends are checked before the table is touched: -1 and 129 give null, 0 and 128 are the
    // first and last valid rows.
    if (index < 0 || index >= Q6PatchParameters::kValues)
        return nullptr;
    // Points into the live table, so a caller holding the row also sees a hint changed later.
    return &patchParameterTable()[index];
}

// Goes through the setter so that the flag and the row hints change together.
void enableSfParameters() {
    setSfParametersEnabled(true);
}

void setSfParametersEnabled(bool on) {
    patchSfParametersEnabled.store(on);
    // The four send levels show as the "SF" rows' sends while the switch is on (hint 3), as
    // plain rows (hint 0, as the table defines them) while it is off.
    xrParameterEntry* rows = patchParameterTable();
    // Each send takes three rows (on, pre, level) and the first level is row 8, hence steps of 3.
    // Both branches write a fixed value, so repeated calls do no harm and switching off restores
    // the hints as built.
    for (int row : {8, 11, 14, 17})
        rows[row].hint = on ? 3 : 0;
}

// Reads the flag alone and never causes the table to be built.
bool areSfParametersEnabled() noexcept {
    return patchSfParametersEnabled.load();
}

} // namespace Vantor::Q6Z
