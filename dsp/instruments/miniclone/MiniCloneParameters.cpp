/*
 * Defines the synth's parameter table and converts normalised 0..1 values into hertz, seconds and
 * pitch factors. The type objects come first because the rows point at them, and the conversion
 * functions use the same objects, so a displayed value and the value used for sound come from one
 * curve. All of it is constant data in static storage, built before use and only read afterwards.
 * Pitch modulation goes through a precomputed table, which replaces an exponential per call with
 * one linear interpolation.
 */
#include "dsp/instruments/miniclone/MiniCloneParameters.h"

#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/parts/common/xrParameterTypeCustomMeasurements.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Vantor::Q6Z::MiniClone {

namespace {

using MiniTimeType = xrParameterInterpolated<xrParameterTypeCustomMeasurements>;
using MiniHertzType = xrParameterInterpolated<xrParameterTypeExp>;
using MiniPoints = std::initializer_list<MeasuredPoint>;

// In these lists the position of a name is its index, so reordering or inserting a name changes
// what stored values select. Defaults in the table are fractions of the last index: 0.6 is 3/5,
// the fourth of the six range names, "8'", and 0.57143 is 4/7, the fifth of the eight wave names,
// "Saw".
const xrParameterTypeString kMiniPolyphony("Legato|Retrigger|2 Voices|3 Voices|4 Voices|Unison", -1);
const xrParameterTypeString kMiniGlideMode("Off|Legato|All", -1);
const xrParameterTypeString kMiniRange("LFO|32'|16'|8'|4'|2'", -1);
const xrParameterTypeString kMiniShape("Tri|FatTri|HalfSaw|Ramp|Saw|Square|Pulse25|Pulse75", -1);
const xrParameterTypeString kMiniNoise("White|Brown|Pink", -1);
// The order has to follow Lfo::shapeValue: the first seven names are cases 0 to 6, Steps1 to
// Steps6 are the four-step rows at 7 to 12, and Steps7 to Steps12 the three-step rows at 13 to 18.
// The count must stay equal to kLfoShapeCount.
const xrParameterTypeString kMiniLfoShape("Ramp Up|Ramp Down|Triangle|Sine|Square|RND1|RND2|Steps1|Steps2|Steps3|"
                                          "Steps4|Steps5|Steps6|Steps7|Steps8|Steps9|Steps10|Steps11|Steps12",
                                          -1);
// Parallel to kMiniDivisionCycles in the LFO: the name at index 6, "1T", belongs to 0.375 cycles
// per beat, and "4" at index 10 to exactly one. Both lists have 17 entries and have to change
// together.
const xrParameterTypeString kMiniDivision("8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1);
const xrParameterTypeString kMiniSource("OSC1|OSC2|OSC3|LFO|NOISE|AMPG EG|FILTER EG|VELOCITY|PRESSURE|RANDOM", -1);
const xrParameterTypeString kMiniPriority("Last|First|Low|High", -1);
const xrParameterTypeString kMiniFilterModel("Modern|Classic", -1);
const xrParameterTypeString kMiniDirection("Up|Down|Both", -1);
const xrParameterTypePercent kMiniPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kMiniSwitch("%d", nullptr, 0, 1, true, 1);
// The range is symmetric, and the pitch rows default to 0.5, its middle.
const xrParameterTypeBiSquared kMiniSemi7("%+.2f", "semi", 0, 0, true, -7.0f, 7.0f);
const xrParameterTypeBiSquared kMiniSemi12("%+.2f", "semi", 0, 0, true, -12.0f, 12.0f);
// Whole semitones from 0 to 12; the default of 0.0833333 in both bend rows is 1/12, one semitone.
const xrParameterTypeInt kMiniBend("%d", nullptr, 0, 12, true, 1);
const MiniHertzType kMiniLfoHertz("Hz", "%.2f", 0.1f, 50.0f);
// The same 40 to 20,000 Hz span that the filter kernels expect for their cutoff, so widening it
// here means checking their coefficient formulas too.
const MiniHertzType kMiniCutoffHertz("Hz", "%.2f", 40.0f, 20000.0f);

const MiniTimeType kMiniAmpAttack("%.2f", "s",
                                  MiniPoints{{0.0f, 0.001f},
                                             {0.1f, 0.01f},
                                             {0.15f, 0.1f},
                                             {0.2f, 0.2f},
                                             {0.3f, 0.3f},
                                             {0.4f, 0.4f},
                                             {0.5f, 0.5f},
                                             {0.6f, 0.6f},
                                             {0.7f, 3.0f},
                                             {0.8f, 6.0f},
                                             {0.9f, 8.0f},
                                             {1.0f, 25.0f}});
// Longer than the attack curve over nearly the whole travel: the middle position gives 2 s here
// and 0.5 s there.
const MiniTimeType kMiniAmpDecay("%.2f", "s",
                                 MiniPoints{{0.0f, 0.001f},
                                            {0.05f, 0.1f},
                                            {0.1f, 0.2f},
                                            {0.2f, 0.6f},
                                            {0.3f, 1.0f},
                                            {0.4f, 1.5f},
                                            {0.5f, 2.0f},
                                            {0.6f, 2.5f},
                                            {0.7f, 10.0f},
                                            {0.8f, 20.0f},
                                            {0.9f, 25.0f},
                                            {1.0f, 30.0f}});
// Matches the decay curve up to 0.9. The 30 s point then sits at 0.99, so the last hundredth of
// the travel climbs to 3600 s, a release that practically holds the note.
const MiniTimeType kMiniAmpRelease("%.2f", "s",
                                   MiniPoints{{0.0f, 0.001f},
                                              {0.05f, 0.1f},
                                              {0.1f, 0.2f},
                                              {0.2f, 0.6f},
                                              {0.3f, 1.0f},
                                              {0.4f, 1.5f},
                                              {0.5f, 2.0f},
                                              {0.6f, 2.5f},
                                              {0.7f, 10.0f},
                                              {0.8f, 20.0f},
                                              {0.9f, 25.0f},
                                              {0.99f, 30.0f},
                                              {1.0f, 3600.0f}});
// Same points as the amp attack except for the last, which is 10 s instead of 25 s.
const MiniTimeType kMiniFilterAttack("%.2f", "s",
                                     MiniPoints{{0.0f, 0.001f},
                                                {0.1f, 0.01f},
                                                {0.15f, 0.1f},
                                                {0.2f, 0.2f},
                                                {0.3f, 0.3f},
                                                {0.4f, 0.4f},
                                                {0.5f, 0.5f},
                                                {0.6f, 0.6f},
                                                {0.7f, 3.0f},
                                                {0.8f, 6.0f},
                                                {0.9f, 8.0f},
                                                {1.0f, 10.0f}});
// "Flt Decay" and "Flt Release" have the same curve in two objects.
#define MINI_FILTER_TIME_POINTS                                                                                        \
    {                                                                                                                  \
        {0.0f, 0.001f}, {0.05f, 0.01f}, {0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}, {0.4f, 0.4f}, {0.5f, 0.5f},          \
            {0.6f, 0.6f}, {0.7f, 3.0f}, {0.8f, 5.0f}, {0.9f, 7.0f}, {                                                  \
            1.0f, 10.0f                                                                                                \
        }                                                                                                              \
    }
// Shorter than the amp curves: the default of 0.5 for the filter decay is 0.5 s, where the amp
// decay gives 2 s at the same position.
const MiniTimeType kMiniFilterDecay("%.2f", "s", MiniPoints MINI_FILTER_TIME_POINTS);
const MiniTimeType kMiniFilterRelease("%.2f", "s", MiniPoints MINI_FILTER_TIME_POINTS);
#undef MINI_FILTER_TIME_POINTS

// Puts the arguments into the entry's field order. `def` is a normalised value, not a plain one,
// so a default has to be worked out through the row's type; `i` repeats the row's position in the
// array and must be kept equal to it.
#define MINI_ROW(i, id, name, type, def, group)                                                                        \
    { id, name, type, nullptr, i, group, def, 0 }
// The rows are not sorted by group: after group 7 the later rows go back to groups 0 and 5, so a
// row's group has to be read from its entry and cannot be worked out from its index. New rows
// belong at the end, since an insertion would shift the index of each row after it.
const xrParameterEntry kMiniCloneRows[kRowCount] = {
    MINI_ROW(0, "Polyphony", "Polyphony", &kMiniPolyphony, 0.0f, 0),
    MINI_ROW(1, "GlideMode", "Glide Mode", &kMiniGlideMode, 0.0f, 0),
    MINI_ROW(2, "GlideTime", "Glide Time", &kMiniPercent, 0.0f, 0),
    MINI_ROW(3, "OutputVolume", "Gain", &kMiniPercent, 0.5f, 0),
    MINI_ROW(4, "ExternalInputVolume", "Feedback", &kMiniPercent, 0.0f, 0),
    MINI_ROW(5, "ExternalInputInvert", "External Input Invert", &kMiniSwitch, 0.0f, 0),
    MINI_ROW(6, "Osc1Range", "Osc 1 Range", &kMiniRange, 0.6f, 1),
    MINI_ROW(7, "Osc1Shape", "Osc 1 Shape", &kMiniShape, 0.57143f, 1),
    MINI_ROW(8, "Osc1Volume", "Osc 1 Volume", &kMiniPercent, 1.0f, 1),
    MINI_ROW(9, "Osc1ToOutput", "Osc 1 Mixer On", &kMiniSwitch, 1.0f, 1),
    MINI_ROW(10, "Osc2Pitch", "Osc 2 Pitch", &kMiniSemi7, 0.5f, 2),
    MINI_ROW(11, "Osc2Range", "Osc 2 Range", &kMiniRange, 0.6f, 2),
    MINI_ROW(12, "Osc2Shape", "Osc 2 Shape", &kMiniShape, 0.57143f, 2),
    MINI_ROW(13, "Osc2Volume", "Osc 2 Volume", &kMiniPercent, 0.0f, 2),
    MINI_ROW(14, "Osc2ToOutput", "Osc 2 Mixer On", &kMiniSwitch, 1.0f, 2),
    MINI_ROW(15, "Osc3Pitch", "Osc 3 Pitch", &kMiniSemi7, 0.5f, 3),
    MINI_ROW(16, "Osc3Range", "Osc 3 Range", &kMiniRange, 0.6f, 3),
    MINI_ROW(17, "Osc3Shape", "Osc 3 Shape", &kMiniShape, 0.57143f, 3),
    MINI_ROW(18, "Osc3Volume", "Osc 3 Volume", &kMiniPercent, 0.0f, 3),
    MINI_ROW(19, "Osc3ToOutput", "Osc 3 Mixer On", &kMiniSwitch, 1.0f, 3),
    MINI_ROW(20, "Osc3Control", "Osc 3 Keyboard Control", &kMiniSwitch, 1.0f, 3),
    MINI_ROW(21, "NoiseVolume", "Noise Volume", &kMiniPercent, 0.0f, 4),
    MINI_ROW(22, "NoiseToOutput", "Noise Mixer On", &kMiniSwitch, 1.0f, 4),
    MINI_ROW(23, "NoiseColor", "Noise Color", &kMiniNoise, 0.0f, 4),
    MINI_ROW(24, "LpfCutoff", "LPF Cutoff", &kMiniCutoffHertz, 1.0f, 5),
    MINI_ROW(25, "LpfReso", "LPF Reso", &kMiniPercent, 0.0f, 5),
    MINI_ROW(26, "LpfContourAmount", "LPF Contour Amount", &kMiniPercent, 1.0f, 5),
    MINI_ROW(27, "LpfKeyboardControl1", "LPF Keyboard Control1", &kMiniSwitch, 0.0f, 5),
    MINI_ROW(28, "LpfKeyboardControl2", "LPF Keyboard Control2", &kMiniSwitch, 0.0f, 5),
    MINI_ROW(29, "Env1Attack", "Amp Attack", &kMiniAmpAttack, 0.1f, 6),
    MINI_ROW(30, "Env1Decay", "Amp Decay", &kMiniAmpDecay, 0.5f, 6),
    MINI_ROW(31, "Env1Sustain", "Amp Sustain", &kMiniPercent, 1.0f, 6),
    MINI_ROW(32, "Env1Release", "Amp Release", &kMiniAmpRelease, 0.25f, 6),
    MINI_ROW(33, "FltAttack", "Flt Attack", &kMiniFilterAttack, 0.1f, 6),
    MINI_ROW(34, "FltDecay", "Flt Decay", &kMiniFilterDecay, 0.5f, 6),
    MINI_ROW(35, "FltSustain", "Flt Sustain", &kMiniPercent, 0.5f, 6),
    MINI_ROW(36, "FltRelease", "Flt Release", &kMiniFilterRelease, 0.25f, 6),
    MINI_ROW(37, "LfoShape", "Lfo Shape", &kMiniLfoShape, 0.0f, 7),
    MINI_ROW(38, "LfoSync", "Lfo Sync", &kMiniSwitch, 0.0f, 7),
    MINI_ROW(39, "LfoSpeed", "Lfo Speed", &kMiniLfoHertz, 0.0f, 7),
    MINI_ROW(40, "ModSourceLeft", "Mod Source 1", &kMiniSource, 0.0f, 7),
    MINI_ROW(41, "ModSourceRight", "Mod Source 2", &kMiniSource, 1.0f, 7),
    MINI_ROW(42, "ModMix", "Mod Mix", &kMiniPercent, 0.5f, 7),
    MINI_ROW(43, "Oscillator1Modulation", "Osc1 Modulation", &kMiniSwitch, 0.0f, 7),
    MINI_ROW(44, "FilterModulation", "Filter Modulation", &kMiniSwitch, 0.0f, 7),
    MINI_ROW(45, "AnalogueNess", "Analog", &kMiniPercent, 0.0f, 0),
    MINI_ROW(46, "UnisonDetuneAmount", "Unison Detune", &kMiniPercent, 0.0f, 0),
    MINI_ROW(47, "ModWheelParameter", "Mod Wheel", &kMiniPercent, 0.0f, 0),
    MINI_ROW(48, "PatchVolumeParameter", "Volume", &kMiniPercent, 0.5f, 0),
    MINI_ROW(49, "LegatoPriority", "Note Priority", &kMiniPriority, 0.0f, 0),
    MINI_ROW(50, "FilterModel", "Filter Model", &kMiniFilterModel, 0.0f, 5),
    MINI_ROW(51, "ExternalInputEnabled", "External Input On", &kMiniSwitch, 0.0f, 0),
    MINI_ROW(52, "PitchBendUpRange", "Pitch Bend Up", &kMiniBend, 0.0833333f, 0),
    MINI_ROW(53, "PitchBendDownRange", "Pitch Bend Down", &kMiniBend, 0.0833333f, 0),
    MINI_ROW(54, "ModWheelTrim", "Mod Wheel Trim", &kMiniPercent, 1.0f, 0),
    MINI_ROW(55, "Oscillator2Modulation", "Osc2 Modulation", &kMiniSwitch, 0.0f, 7),
    MINI_ROW(56, "Oscillator3Modulation", "Osc3 Modulation", &kMiniSwitch, 0.0f, 7),
    MINI_ROW(57, "GlobalPitchTune", "Global Pitch", &kMiniSemi12, 0.5f, 0),
    MINI_ROW(58, "LfoDirection", "Lfo Direction", &kMiniDirection, 1.0f, 7),
    MINI_ROW(59, "LfoLevel", "Lfo Range", &kMiniPercent, 1.0f, 7),
    MINI_ROW(60, "VcaModulation", "VCA Modulation", &kMiniSwitch, 0.0f, 7),
};
#undef MINI_ROW

// Entry i is the frequency factor for (2i/976 - 1) x 17 semitones: about 0.3746 at i = 0, exactly
// 1 at 488 and about 2.6697 at 976. Entries above 976 continue the same curve, which gives
// pitchModFactor some headroom for inputs slightly above 1.
std::array<float, kPitchModEntries> miniClonePitchModTable() noexcept {
    std::array<float, kPitchModEntries> t{};
    for (int i = 0; i < kPitchModEntries; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<float>(std::exp2((2.0 * i / 976.0 - 1.0) * 17.0 / 12.0));
    return t;
}

// Filled once during static initialisation, so looking up a factor while rendering neither
// computes an exponential nor needs a lock. Static initialisers in other source files must not
// rely on it being filled yet.
const std::array<float, kPitchModEntries> kMiniPitchModTable = miniClonePitchModTable();

} // namespace

// Points to the first of kRowCount entries; the table lives as long as the program and the caller
// must not free it.
const xrParameterEntry* defaultRows() noexcept {
    return kMiniCloneRows;
}
const xrParameterType& lfoHertzType() noexcept {
    return kMiniLfoHertz;
}
// No row refers to this type, since the speed row is bound to the hertz type. A caller that wants
// the speed shown as a tempo division gets the type from here.
const xrParameterType& lfoDivisionType() noexcept {
    return kMiniDivision;
}
// The clamp pins inputs outside 0..1 to the ends of the curve, so 1.2 is treated as 1.
float lfoHertz(float v) noexcept {
    return kMiniLfoHertz.normalisedToPlain(std::clamp(v, 0.0f, 1.0f));
}
float cutoffHertz(float v) noexcept {
    return kMiniCutoffHertz.normalisedToPlain(std::clamp(v, 0.0f, 1.0f));
}

// Rows that are not envelope times, the two sustain levels included, return 0. No curve reaches 0,
// since the shortest time is 0.001 s, so a caller can tell that result from a real time.
float envelopeSeconds(int row, float v) noexcept {
    const float x = std::clamp(v, 0.0f, 1.0f);
    switch (row) {
    case kAmpAttack: return kMiniAmpAttack.normalisedToPlain(x);
    case kAmpDecay: return kMiniAmpDecay.normalisedToPlain(x);
    case kAmpRelease: return kMiniAmpRelease.normalisedToPlain(x);
    case kFilterAttack: return kMiniFilterAttack.normalisedToPlain(x);
    case kFilterDecay: return kMiniFilterDecay.normalisedToPlain(x);
    case kFilterRelease: return kMiniFilterRelease.normalisedToPlain(x);
    default: return 0.0f;
    }
}

const float* pitchModTable() noexcept {
    return kMiniPitchModTable.data();
}

// Maps h from -1..1 to a factor from 17 semitones down to 17 up. For h = 0 the position is 488 and
// the factor 1; for h = 0.5 it is 732, which is 8.5 semitones up or about 1.634.
float pitchModFactor(float h) noexcept {
    float position = (h + 1.0f) * 0.5f * 976.0f;
    // Written as a negated comparison because every comparison with NaN is false. It has to run
    // before the cast, as converting NaN or a negative position to an index would not give a valid
    // entry.
    if (!(position >= 0.0f))
        position = 0.0f; // also a NaN h
    // Limits i + 1 below to 1023, so the table needs at least 1024 entries. Inputs above about
    // 1.094 all get the factor at this cap, roughly 18.6 semitones up.
    position = std::min(position, 1022.0f);
    const int i = static_cast<int>(position);
    const float f = position - static_cast<float>(i);
    const float* t = kMiniPitchModTable.data();
    // Linear between neighbours: h = 0.1 gives position 536.8, so the result lies 0.8 of the way
    // from entry 536 to entry 537.
    return t[i] + (t[i + 1] - t[i]) * f;
}

} // namespace Vantor::Q6Z::MiniClone
