/*
 * Holds the constant parameter rows of the vocal harmonizer and turns a chosen option or
 * normalised value into semitones, beats or milliseconds. The Note and Delay rows exist in several
 * variants that differ in value type alone; they are built together on first use and copied into
 * the shared table in the form that fits the default settings. The accessors further down return
 * references to the same variants, so a row's address stays valid for the rest of the program. The
 * option texts and the number tables are parallel lists joined by index alone, so an edit to one
 * needs the same edit in the other.
 */
#include "dsp/effects/pitch/VocalHarmonizerRows.h"

#include <algorithm>

#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/effects/pitch/PitchScales.h"
#include "dsp/effects/pitch/VocalHarmonizer.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kHarmonyPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeExp kHarmonySmoothType("ms", "%.0f", 5.0f, 200.0f);
const xrParameterTypeFloat kHarmonyReferenceType("%.1f", "Hz", 0, 0, true, 420.0f, 460.0f);
const xrParameterTypeOnOff kHarmonyOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypedB kHarmonyVolume("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
const xrParameterTypePan kHarmonyPan("LCR", nullptr, 0, 0, true, 0.0f, 200.0f);
const xrParameterTypeFloat kHarmonyFormantType("%.1f", nullptr, 0, 0, true, -7.0f, 7.0f);
const xrParameterTypeSquared kHarmonyDelayMsType("%.1f", "ms", 0, 0, true, 0.0f, 1000.0f);
const xrParameterTypeFloat kHarmonyEqGain("%.1f", "dB", 0, 0, true, -12.0f, 12.0f);
const xrParameterTypeFloat kHarmonyEqHigh("%.0f", "Hz", 0, 0, true, 1000.0f, 20000.0f);
const xrParameterTypeFloat kHarmonyEqMid("%.0f", "Hz", 0, 0, true, 200.0f, 4000.0f);
const xrParameterTypeFloat kHarmonyEqLow("%.0f", "Hz", 0, 0, true, 20.0f, 800.0f);

// Semitones for the Scale options, in the order of the texts in harmonyNoteType. A "-" entry is
// the "+" interval of the same name one octave down: 7th+ is 10, so 7th- is 10 - 12 = -2, and 3rd-
// is 3 - 12 = -9.
constexpr int kHarmonyScaleIntervals[15] = {12, 10, 8, 7, 5, 3, 1, 0, -2, -4, -5, -7, -9, -11, -12};
constexpr int kHarmonyNoteCounts[kHarmonyModes] = {15, 49, 63};
// Lengths in quarter-note beats, in the order of the texts in harmonyDivisionType. A plain 1/n is
// 4/n beats, T multiplies by 2/3 and D by 3/2: 1/8 is 0.5, 1/8T is 0.333333 and 1/8D is 0.75. The
// entries rise steadily, which is why 1/64D stands after 1/32T.
constexpr float kHarmonyBeats[kHarmonyDelayDivisions] = {
    0.0f,      0.0625f, 0.083333f, 0.09375f,  0.125f, 0.166667f, 0.1875f, 0.25f, 0.333333f, 0.375f, 0.5f,
    0.666667f, 0.75f,   1.0f,      1.333333f, 1.5f,   2.0f,      2.5f,    3.0f,  3.5f,      4.0f};

// The function-local static is built on the first call and lives until the program ends, so rows
// can keep a pointer to it.
const xrParameterTypeString& harmonyModeType() {
    static const xrParameterTypeString type("Scale|Chroma|Fixed", -1);
    return type;
}

// The first call builds the three types whatever the mode. Option 0 is the highest pitch in each
// list, so harmonyInterval subtracts the option from the top value. A mode other than 1 or 2 gets
// the Scale texts.
const xrParameterTypeString& harmonyNoteType(int mode) {
    static const xrParameterTypeString scale(
        "Oct+|7th+|6th+|5th+|4th+|3rd+|2nd+|Unison|7th-|6th-|5th-|4th-|3rd-|2nd-|Oct-", -1);
    static const xrParameterTypeString chroma(
        "+24|+23|+22|+21|+20|+19|+18|+17|+16|+15|+14|+13|+12|+11|+10|+9|+8|+7|+6|+5|+4|+3|+2|+1|0|-1|-2|-3|-4|-5|"
        "-6|-7|-8|-9|-10|-11|-12|-13|-14|-15|-16|-17|-18|-19|-20|-21|-22|-23|-24",
        -1);
    static const xrParameterTypeString fixed(
        "G#6|G6|F#6|F6|E6|D#6|D6|C#6|C6|B5|A#5|A5|G#5|G5|F#5|F5|E5|D#5|D5|C#5|C5|B4|A#4|A4|G#4|G4|F#4|F4|E4|D#4|D4|"
        "C#4|C4|B3|A#3|A3|G#3|G3|F#3|F3|E3|D#3|D3|C#3|C3|B2|A#2|A2|G#2|G2|F#2|F2|E2|D#2|D2|C#2|C2|B1|A#1|A1|G#1|G1",
        -1);
    return mode == 1 ? chroma : mode == 2 ? fixed : scale;
}

const xrParameterTypeString& harmonyDivisionType() {
    static const xrParameterTypeString type(
        "0|1/64|1/32T|1/64D|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|1/2|5/8|3/4|7/8|4/4", -1);
    return type;
}

constexpr const char* kHarmonyNoteIds[kHarmonyVoices] = {"Note1", "Note2", "Note3", "Note4"};
constexpr const char* kHarmonyNoteNames[kHarmonyVoices] = {"Note 1", "Note 2", "Note 3", "Note 4"};
constexpr const char* kHarmonyDelayIds[kHarmonyVoices] = {"Delay1", "Delay2", "Delay3", "Delay4"};
constexpr const char* kHarmonyDelayNames[kHarmonyVoices] = {"Delay 1", "Delay 2", "Delay 3", "Delay 4"};
// Normalised values, one per voice, shared by the three modes. The same number therefore lands on
// a different option when the mode, and with it the option list, changes.
constexpr float kHarmonyNoteDefaults[kHarmonyVoices] = {0.36f, 0.36f, 0.72f, 0.72f};

// Variants by mode or sync state first and voice second, the reverse of the accessors' argument
// order.
struct HarmonyVariantRows {
    xrParameterEntry notes[kHarmonyModes][kHarmonyVoices];
    xrParameterEntry delays[2][kHarmonyVoices];
};

// Fills the variants once inside a static initialiser, which C++ runs for one thread while others
// wait. Afterwards the rows are only read, so callers need no lock.
const HarmonyVariantRows& harmonyVariantRows() {
    static const HarmonyVariantRows rows = [] {
        HarmonyVariantRows r{};
        for (int v = 0; v < kHarmonyVoices; ++v) {
            // Id, name and default stay the same across modes; only the type pointer differs, so a
            // mode switch does not alter the identity of the parameter.
            for (int m = 0; m < kHarmonyModes; ++m)
                r.notes[m][v] = {kHarmonyNoteIds[v],
                                 kHarmonyNoteNames[v],
                                 &harmonyNoteType(m),
                                 nullptr,
                                 0,
                                 0,
                                 kHarmonyNoteDefaults[v],
                                 0};
            // Index 0 is free milliseconds and index 1 tempo divisions, matching the choice in
            // harmonyDelayRow. Both start at 0, which is no delay in either unit.
            r.delays[0][v] = {kHarmonyDelayIds[v], kHarmonyDelayNames[v], &kHarmonyDelayMsType, nullptr, 0, 0, 0.0f, 0};
            r.delays[1][v] = {
                kHarmonyDelayIds[v], kHarmonyDelayNames[v], &harmonyDivisionType(), nullptr, 0, 0, 0.0f, 0};
        }
        return r;
    }();
    return rows;
}

} // namespace

// The row order must match VocalHarmonizer::Parameter, since an entry is found by its index. The
// compiler rejects surplus rows but fills absent ones with zeros, so a forgotten row would leave
// empty entries at the end. The Note and Delay slots are copies of the Scale and synced variants,
// in line with the defaults of Mode (0) and Sync (1); changing those defaults means changing the
// variants picked here.
const xrParameterEntry* vocalHarmonizerTable() {
    static const xrParameterEntry rows[VocalHarmonizer::kNumParameters] = {
        {"Range", "Voice Range", &pitchRangeType(), nullptr, 0, 0, 0.5f, 0},
        {"Key", "Key", &pitchKeyType(), nullptr, 0, 0, 0.64f, 0},
        {"Scale", "Scale", &pitchScaleType(), nullptr, 0, 0, 0.08f, 0},
        {"TimeHumanize", "Timing Humanize", &kHarmonyPercent, nullptr, 0, 0, 0.4f, 0},
        {"TuneHumanize", "Tuning Humanize", &kHarmonyPercent, nullptr, 0, 0, 0.2f, 0},
        {"Smooth", "Smooth", &kHarmonySmoothType, nullptr, 0, 0, 0.5f, 0},
        {"Reference", "Reference", &kHarmonyReferenceType, nullptr, 0, 0, 0.5f, 0},
        {"Sync", "Delay Sync", &kHarmonyOnOff, nullptr, 0, 0, 1.0f, 0},
        {"RootOctSplit", "Root Mode Split", &pitchKeyType(), nullptr, 0, 0, 0.64f, 0},
        {"LeadVol", "LeadVol", &kHarmonyVolume, nullptr, 0, 0, 1.0f, 0},
        {"HarmVol", "HarmVol", &kHarmonyVolume, nullptr, 0, 0, 0.7f, 0},
        {"On1", "On 1", &kHarmonyOnOff, nullptr, 0, 0, 1.0f, 0},
        {"On2", "On 2", &kHarmonyOnOff, nullptr, 0, 0, 1.0f, 0},
        {"On3", "On 3", &kHarmonyOnOff, nullptr, 0, 0, 1.0f, 0},
        {"On4", "On 4", &kHarmonyOnOff, nullptr, 0, 0, 1.0f, 0},
        {"Mode1", "Mode 1", &harmonyModeType(), nullptr, 0, 0, 0.0f, 0},
        {"Mode2", "Mode 2", &harmonyModeType(), nullptr, 0, 0, 0.0f, 0},
        {"Mode3", "Mode 3", &harmonyModeType(), nullptr, 0, 0, 0.0f, 0},
        {"Mode4", "Mode 4", &harmonyModeType(), nullptr, 0, 0, 0.0f, 0},
        harmonyNoteRow(0, 0),
        harmonyNoteRow(1, 0),
        harmonyNoteRow(2, 0),
        harmonyNoteRow(3, 0),
        {"Vol1", "Vol 1", &kHarmonyVolume, nullptr, 0, 0, 1.0f, 0},
        {"Vol2", "Vol 2", &kHarmonyVolume, nullptr, 0, 0, 1.0f, 0},
        {"Vol3", "Vol 3", &kHarmonyVolume, nullptr, 0, 0, 1.0f, 0},
        {"Vol4", "Vol 4", &kHarmonyVolume, nullptr, 0, 0, 1.0f, 0},
        {"Pan1", "Pan 1", &kHarmonyPan, nullptr, 0, 0, 0.0f, 0},
        {"Pan2", "Pan 2", &kHarmonyPan, nullptr, 0, 0, 1.0f, 0},
        {"Pan3", "Pan 3", &kHarmonyPan, nullptr, 0, 0, 0.0f, 0},
        {"Pan4", "Pan 4", &kHarmonyPan, nullptr, 0, 0, 1.0f, 0},
        {"Formant1", "Formant 1", &kHarmonyFormantType, nullptr, 0, 0, 0.5f, 0},
        {"Formant2", "Formant 2", &kHarmonyFormantType, nullptr, 0, 0, 0.5f, 0},
        {"Formant3", "Formant 3", &kHarmonyFormantType, nullptr, 0, 0, 0.5f, 0},
        {"Formant4", "Formant 4", &kHarmonyFormantType, nullptr, 0, 0, 0.5f, 0},
        harmonyDelayRow(0, true),
        harmonyDelayRow(1, true),
        harmonyDelayRow(2, true),
        harmonyDelayRow(3, true),
        {"EQOn", "EQ On", &kHarmonyOnOff, nullptr, 0, 0, 0.0f, 0},
        {"EQHigh", "EQ High", &kHarmonyEqGain, nullptr, 0, 0, 0.5f, 0},
        {"EQHighF", "EQ High F", &kHarmonyEqHigh, nullptr, 0, 0, 0.5f, 0},
        {"EQMid", "EQ Mid", &kHarmonyEqGain, nullptr, 0, 0, 0.5f, 0},
        {"EQMidF", "EQ Mid Freq", &kHarmonyEqMid, nullptr, 0, 0, 0.5f, 0},
        {"EQLow", "EQ Low", &kHarmonyEqGain, nullptr, 0, 0, 0.5f, 0},
        {"EQLowF", "EQ Low Freq", &kHarmonyEqLow, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// Both indices are clamped, so an index outside the range yields the nearest row instead of
// reading past the array.
const xrParameterEntry& harmonyNoteRow(int voice, int mode) {
    return harmonyVariantRows().notes[std::clamp(mode, 0, kHarmonyModes - 1)][std::clamp(voice, 0, kHarmonyVoices - 1)];
}

const xrParameterEntry& harmonyDelayRow(int voice, bool synced) {
    return harmonyVariantRows().delays[synced ? 1 : 0][std::clamp(voice, 0, kHarmonyVoices - 1)];
}

int harmonyNoteOptions(int mode) noexcept {
    return kHarmonyNoteCounts[std::clamp(mode, 0, kHarmonyModes - 1)];
}

// The Scale result is a base interval, Chroma an exact shift and Fixed a note position. Only the
// Scale branch clamps the option; the other two rely on the caller to pass one that is in range.
int harmonyInterval(int mode, int option) noexcept {
    switch (mode) {
    // Option 0 gives +24, option 24 gives 0 and option 48 gives -24.
    case 1: return 24 - option;
    // Semitones counted from A1, which is option 59 and gives 0. A4 is option 23, so 59 - 23 = 36,
    // three octaves higher.
    case 2: return 59 - option;
    default: return kHarmonyScaleIntervals[std::clamp(option, 0, 14)];
    }
}

// Options outside the list give 0 or 4 beats, its two ends. Option 13, "1/4", gives 1 beat.
float harmonyDivisionBeats(int option) noexcept {
    return kHarmonyBeats[std::clamp(option, 0, kHarmonyDelayDivisions - 1)];
}

// Converts through the very type that the free Delay rows carry, so the delay in use and the
// displayed value follow the same curve.
float harmonyDelayMs(float x) noexcept {
    return kHarmonyDelayMsType.normalisedToPlain(x);
}

} // namespace Vantor::Q6Z
