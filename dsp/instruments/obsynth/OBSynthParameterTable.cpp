/*
 * Builds the synth's parameter table and converts a few normalised settings to the values the
 * sound engine works with. Constant type objects describe how a value is shown and what range it
 * has, and the row arrays point at them. The table's constructor copies those rows into entries
 * and generates the repeated step sequencer rows in loops, so a row's place comes from its array
 * position or from a base constant plus an offset. The free functions at the end hand out some of
 * the same type objects, or clamp an input and convert it, so display and sound share one range.
 */
#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/parts/common/ParameterTypeStringStepSeqNote.h"
#include "dsp/parts/common/ParameterValueDisplay.h"
#include "dsp/instruments/obsynth/OBSynthParameters.h"

#include <string>

namespace Vantor::Q6Z::OBSynth {

namespace {

using Percent1 = SpecialParameterDisplay<xrParameterTypePercent, 1>;
using Percent2 = SpecialParameterDisplay<xrParameterTypePercent, 2>;
using Percent3 = SpecialParameterDisplay<xrParameterTypePercent, 3>;

// Shared by many unrelated rows, from calibration to envelope sustain, so a change to its format
// or range shows up in all of them. Give a row its own type object if it alone needs to differ.
const xrParameterTypePercent kObPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
// Same range as kObPercent but with one decimal, for the mixer rows of group 5, where small level
// differences matter.
const xrParameterTypePercent kObFinePercent("%.1f", "%", 0, 0, true, 0.0f, 100.0f);
// The range is symmetric, so the 0.5 default of its rows is the centre, 0 %: a modulation amount
// starts without effect and can be turned either way. A default of 0.0 here would mean -100 %, not
// off.
const xrParameterTypeBiPercent kObBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeOnOff kObOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeFloat kObSemi24("%.2f", "semi", 0, 0, true, -24.0f, 24.0f);
// Twice the span of kObSemi24, for the two oscillator frequency rows. Their default of 0.5 is the
// centre, 0 semitones.
const xrParameterTypeFloat kObSemi48("%.2f", "semi", 0, 0, true, -48.0f, 48.0f);
const xrParameterTypeFloat kObCents50("%.2f", "cents", 0, 0, true, -50.0f, 50.0f);
// Serves the delays of the filter envelope, of envelope 3 and of the voice LFO, so a new range
// would change what stored normalised values mean in three places.
const xrParameterTypeSquared kObDelayTime("%.2f", "s", 0, 0, true, 0.0f, 5.0f);
// Equal in numbers to kObDelayTime but a separate object, so the pan time can be changed without
// touching the delays.
const xrParameterTypeSquared kObPanTime("%.2f", "s", 0, 0, true, 0.0f, 5.0f);
// Type of the GlideTime row, in seconds per octave: the time grows with the interval. The top is
// 100 times the bottom, as in kObGlideTime.
const xrParameterTypeSquared kObGlideRate("%.2f", "s/oct", 0, 0, true, 0.007255813f, 0.7255813f);
// The counterpart of kObGlideRate with a plain duration in seconds. No row points at it; callers
// get it through obSynthGlideTimeType. Both ends are about 3.58 times those of kObGlideRate, so
// keep the two in proportion when changing one.
const xrParameterTypeSquared kObGlideTime("%.2f", "s", 0, 0, true, 0.026f, 2.6f);
const xrParameterTypeSquared kObGlideThreshold("%.2f", "ms", 0, 0, true, 0.0f, 500.0f);
// In the integer types the two numbers are the lowest value and the span above it, not the lowest
// and the highest. Here that is 0 to 12, and the rows' default 0.0833333 is 1/12, which is one
// semitone.
const xrParameterTypeInt kObBendRange("%d", nullptr, 0, 12, true, 1);
// 1 plus a span of 126 ends at 127, the highest MIDI velocity. Zero is left out, since MIDI reads
// a note-on with velocity 0 as a note-off.
const xrParameterTypeInt kObVelocity("%d", nullptr, 1, 126, true, 1);
// 1 plus 31 ends at 32, the number of steps per lane that the constructor generates. Change both
// together.
const xrParameterTypeInt kObCurrentStep("%d", nullptr, 1, 31, true, 1);
const xrParameterTypeInt kObPlaybackSteps("%d", nullptr, 2, 30, true, 1);
const xrParameterTypeInt kObOctaves("%d", "Oct", 1, 2, true, 1);
// Runs from 2 to 2 + 14 = 16, matching the sixteen step rows that the global and the voice LFO
// each have. A larger span would need more step rows.
const xrParameterTypeInt kObLfoStepCount("%d", nullptr, 2, 14, true, 1);
// Covers -24 to -24 + 48 = +24 semitones. A default of 0.5 gives -24 + 24 = 0 and 0.75 gives -24 +
// 36 = +12, so the first eight LFO steps alternate between the root and the octave above, and the
// remaining eight rest at 0.
const xrParameterTypeInt kObLfoStepValue("%+d", "semi", -24, 48, true, 1);
// Same range as kObLfoStepValue with another unit text; 0.5 again means no transposition.
const xrParameterTypeInt kObLaneTranspose("%+d", "Semis", -24, 48, true, 1);
// Runs from 1 to 1 + 7 = 8 voices. The first argument is the word Off where the neighbouring types
// take a printf format.
const xrParameterTypeOff123 kObUnison("Off", nullptr, 1, 7, true, 1);
// The interpolated types take the unit first and the format second, the reverse of the types
// above. Both are C strings, so swapping them still compiles and only shows up as garbled text.
// This object also serves the voice LFO's ramp time, not just the three envelope attacks.
const xrParameterInterpolated<xrParameterTypeVariableExp> kObAttack("s", "%.2f", 0.001f, 18.0f, 7.3f);
const xrParameterInterpolated<xrParameterTypeVariableExpPower> kObDecay("s", "%.2f", 0.001f, 18.0f, 5.0f, 2.0f);
const xrParameterInterpolated<xrParameterTypeVariableExpPower> kObRelease("s", "%.2f", 0.001f, 18.0f, 4.86f, 1.5f);
// The bounds 40 and 20000 are repeated as literals in obSynthCutoffHz; change them together, or
// that function will cut the new range back to the old one.
const xrParameterInterpolated<xrParameterTypeExp> kObCutoff("Hz", "%.2f", 40.0f, 20000.0f);
// Used by both LFO speed rows and the arpeggiator speed row, and by obSynthRateHz for the actual
// frequency, so the displayed and the computed rate cannot drift apart.
const xrParameterInterpolated<xrParameterTypeVariableExp> kObRate("Hz", "%.2f", 0.022f, 500.0f, 10.0f);
// In the string types a bar separates the entries and their order is the index order. Inserting or
// reordering an entry changes which choice a stored normalised value selects, so treat the lists
// as part of the preset format.
const xrParameterTypeString kObModel("OB8|OBX", -1);
// Differs from kObEnvMode in its first entry because the amplitude envelope has no delay row,
// while the filter envelope and envelope 3 do.
const xrParameterTypeString kObAmpMode("ADSR|LOOP|ONE-SHOT", -1);
const xrParameterTypeString kObEnvMode("DADSR|LOOP|ONE-SHOT", -1);
// OFF takes index 0, so the divisions sit one place later than in kObDivision, and the final 32 is
// absent. Both lists have 18 entries, which hides the shift: the quarter note is index 11 here but
// 10 in kObDivision. Subtract one before using an index from this list with
// obSynthDivisionMultiplier; otherwise a quarter would get 4/3 instead of 1.
const xrParameterTypeString kObEnvSync("OFF|8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1);
// Its 18 entries run parallel to kObDivisionMultipliers, from the longest note to the shortest. D
// marks a dotted and T a triplet length. An entry added or moved here needs the same change in the
// multipliers and in the index limit of obSynthDivisionMultiplier.
const xrParameterTypeString kObDivision("8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16|32", -1);
// From index 2 to 7 the index equals the number of voices. 0 and 1 are the two single-voice modes
// and 8 is full polyphony, so the index cannot be used as a voice count throughout.
const xrParameterTypeString kObPolyphony("Legato|Retrigger|2|3|4|5|6|7|Poly", -1);
const xrParameterTypeString kObGlideMode("Off|Legato|All|Poly", -1);
const xrParameterTypeString kObGlideTimeMode("Fixed Rate|Fixed Time", -1);
const xrParameterTypeString kObNotePriority("Last|First|Low|High", -1);
// Indices 0, 1 and 2 stand for factors 1, 2 and 4, that is 1 shifted left by the index.
const xrParameterTypeString kObOversampling("x1|x2|x4", -1);
const xrParameterTypeString kObBendTarget("Both|Osc1|Osc2", -1);
// Shared by the global and the voice LFO. Pitch Stepper is the last of eight entries, index 7.
const xrParameterTypeString kObLfoShape("Sine|Triangle|Ramp Up|Ramp Down|Square|RND1|RND2|Pitch Stepper", -1);
const xrParameterTypeString kObLfoDirection("Up|Down|Both", -1);
const xrParameterTypeString kObPanMode("L-R|L-C-R|L-C-R-C|Random", -1);
const xrParameterTypeString kObArpMode("AsPlayed|Up|Down|UpDown|UpDownRepeat|DownUp|DownUpRepeat|Random", -1);
const xrParameterTypeString kObArpPattern("Default|112|0101|211|1101|201|1110|0011|102|1100", -1);
const xrParameterTypeString kObStride("1|2|3", -1);
const xrParameterTypeString kObStrideReset("None|On Cycle", -1);
// The first braces hold normalised values and the second the names shown for them; values in
// between use the percent format. The number in the alias, here Percent2, must equal the number of
// names.
const Percent2 kObPoleModel({0.0f, 1.0f}, {"2 Poles", "4 Poles"}, "%.0f", "%", 0, 0, true, 0.0f, 100.0f);
// The named points are where the mix in laneStep reduces to one waveform. With z = 0 the output is
// -4 times the triangle state, with z = 0.5 the saw alone, and with z = 1 it is 0.8 times the
// pulse, since the saw terms cancel. Moving a name without changing laneStep would mislabel the
// sound.
const Percent3 kObWaveform({0.0f, 0.5f, 1.0f}, {"Triangle", "Saw", "Square"}, "%.0f", "%", 0, 0, true, 0.0f, 100.0f);
// Only the exact top of the range carries the name Legato; the step gate rows start slightly below
// it, at 0.99999.
const Percent1 kObStepGate({1.0f}, {"Legato"}, "%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const ParameterTypeStringStepSeqNote kObStepNote;

constexpr float kObDivisionMultipliers[18] = {0.125f, 1.0f / 7.0f, 1.0f / 6.0f, 0.2f,  0.25f, 1.0f / 3.0f,
                                              0.375f, 0.5f,        2.0f / 3.0f, 0.75f, 1.0f,  4.0f / 3.0f,
                                              1.5f,   2.0f,        8.0f / 3.0f, 3.0f,  4.0f,  8.0f};

// One row whose id and name are known at compile time. It holds no index: the constructor derives
// that from the row's position in its array, so inserting a row in the middle moves those after
// it. The strings are literals and the type is a file-level object, so copying the pointers into
// the table is enough and nothing has to be freed.
struct FixedRow {
    const char* id;
    const char* name;
    // Points at one of the constants above, which live as long as the program. Many rows may share
    // one object.
    const xrParameterType* type;
    // Rows that belong together share this number even when their indices are far apart. The
    // arrays use 0 to 22, and the constructor adds 23 to 26 for the four sequencer lanes.
    int group;
    // Normalised from 0 to 1, not in the unit of the type. For a range of -24 to +24, no offset is
    // 0.5, not 0.
    float defaultValue;
};

// Rows 0..287 in row order.
const FixedRow kObFixedRows[288] = {
    {"Polyphony", "Polyphony", &kObPolyphony, 0, 0.0f},
    {"VoicesPitchCalibration", "Voices Pitch Calibration", &kObPercent, 1, 0.5f},
    {"VoicesPanCalibration", "Voices Pan Calibration", &kObPercent, 1, 0.5f},
    {"VoicesPhaseCalibration", "Voices Phase Calibration", &kObPercent, 1, 0.5f},
    {"VoicesPulseWidthCalibration", "Voices PW Calibration", &kObPercent, 1, 0.5f},
    {"VoicesCutoffCalibration", "Voices Cutoff Calibration", &kObPercent, 1, 0.5f},
    {"VoicesPortamentoCalibration", "Voices Glide Calibration", &kObPercent, 1, 0.5f},
    {"VoicesEnvCalibration", "Voices Env Calibration", &kObPercent, 1, 0.5f},
    {"VoicesLfoCalibration", "Voices Lfo Calibration", &kObPercent, 1, 0.5f},
    {"PitchStability", "Pitch Stability", &kObPercent, 1, 0.5f},
    {"GlideMode", "Glide Mode", &kObGlideMode, 2, 0.0f},
    {"GlideTime", "Glide Time", &kObGlideRate, 2, 0.0f},
    {"GlideThreshold", "Glide Threshold", &kObGlideThreshold, 2, 0.0f},
    {"OutputVolume", "Output Volume", &kObPercent, 0, 0.5f},
    {"PanSpread", "Pan Spread", &kObPercent, 0, 0.0f},
    {"PanSpreadMode", "Pan Spread Mode", &kObPanMode, 0, 0.0f},
    {"PanSpreadTime", "Pan Spread Time", &kObPanTime, 0, 0.0f},
    {"Osc1Frequency", "Osc 1 Frequency", &kObSemi48, 3, 0.5f},
    {"Osc1Shape", "Osc 1 Shape", &kObWaveform, 3, 0.5f},
    {"OscSync", "Osc Sync", &kObOnOff, 3, 0.0f},
    {"Osc1PW", "Osc1 Pulse Width", &kObPercent, 3, 0.5f},
    {"Osc2Frequency", "Osc 2 Frequency", &kObSemi48, 4, 0.5f},
    {"Osc2Detune", "Osc 2 Detune", &kObCents50, 4, 0.5f},
    {"Osc2Shape", "Osc 2 Shape", &kObWaveform, 4, 0.5f},
    {"Osc2LFO", "Osc 2 LFO", &kObOnOff, 4, 0.0f},
    {"Osc2PW", "Osc2 Pulse Width", &kObPercent, 4, 0.5f},
    {"Osc1Mix", "Osc 1 Mix", &kObFinePercent, 5, 1.0f},
    {"Osc2Mix", "Osc 2 Mix", &kObFinePercent, 5, 0.0f},
    {"SubShape", "Sub Shape", &kObFinePercent, 5, 0.0f},
    {"SubMix", "Sub Mix", &kObFinePercent, 5, 0.0f},
    {"NoiseMix", "Noise Mix", &kObFinePercent, 5, 0.0f},
    {"FltCutoff", "Cutoff", &kObCutoff, 6, 0.5f},
    {"FltRez", "Resonance", &kObPercent, 6, 0.0f},
    {"FltMode", "Mode", &kObPercent, 6, 0.0f},
    {"FltBandPassXfade", "BP xfade", &kObPercent, 6, 0.0f},
    {"FltPoleXfade", "Model", &kObPoleModel, 6, 0.0f},
    {"Env1Model", "Amp Env Model", &kObModel, 9, 0.0f},
    {"Env1Mode", "Amp Mode", &kObAmpMode, 9, 0.0f},
    {"Env1TempoSync", "Amp Tempo Sync", &kObEnvSync, 9, 0.0f},
    {"Env1Attack", "Amp Attack", &kObAttack, 9, 0.1f},
    {"Env1Decay", "Amp Decay", &kObDecay, 9, 0.5f},
    {"Env1Sustain", "Amp Sustain", &kObPercent, 9, 1.0f},
    {"Env1Release", "Amp Release", &kObRelease, 9, 0.25f},
    {"FltEnvModel", "Flt Env Model", &kObModel, 10, 0.0f},
    {"FltEnvMode", "Flt Env Mode", &kObEnvMode, 10, 0.0f},
    {"FltEnvTempoSync", "Flt Env Tempo Sync", &kObEnvSync, 10, 0.0f},
    {"FltDelay", "Flt Delay", &kObDelayTime, 10, 0.0f},
    {"FltAttack", "Flt Attack", &kObAttack, 10, 0.1f},
    {"FltDecay", "Flt Decay", &kObDecay, 10, 0.5f},
    {"FltSustain", "Flt Sustain", &kObPercent, 10, 0.5f},
    {"FltRelease", "Flt Release", &kObRelease, 10, 0.25f},
    {"FltEnvAmount", "Flt Env Amount", &kObBiPercent, 10, 0.5f},
    {"Env3Model", "Env3 Model", &kObModel, 11, 0.0f},
    {"Env3Mode", "Env3 Mode", &kObEnvMode, 11, 0.0f},
    {"Env3TempoSync", "Env3 Tempo Sync", &kObEnvSync, 11, 0.0f},
    {"Env3Delay", "Env3 Delay", &kObDelayTime, 11, 0.0f},
    {"Env3Attack", "Env3 Attack", &kObAttack, 11, 0.1f},
    {"Env3Decay", "Env3 Decay", &kObDecay, 11, 0.5f},
    {"Env3Sustain", "Env3 Sustain", &kObPercent, 11, 0.5f},
    {"Env3Release", "Env3 Release", &kObRelease, 11, 0.25f},
    {"Env3Amount", "Env3 Amount", &kObBiPercent, 11, 0.5f},
    {"Env3GlobalLfoOnOff", "Env3->Lfo Amount Enable", &kObOnOff, 11, 0.0f},
    {"Env3Osc1PitchOnOff", "Env3->Osc1 Pitch Enable", &kObOnOff, 11, 0.0f},
    {"Env3Osc2PitchOnOff", "Env3->Osc2 Pitch Enable", &kObOnOff, 11, 0.0f},
    {"Env3CutoffOnOff", "Env3->Cutoff Enable", &kObOnOff, 11, 0.0f},
    {"Env3ResonanceOnOff", "Env3->Resonance Enable", &kObOnOff, 11, 0.0f},
    {"Env3Osc1PWOnOff", "Env3->Osc1 PW Enable", &kObOnOff, 11, 0.0f},
    {"Env3Osc2PWOnOff", "Env3->Osc2 PW Enable", &kObOnOff, 11, 0.0f},
    {"Env3Osc1ShapeOnOff", "Env3->Osc1 Shape Enable", &kObOnOff, 11, 0.0f},
    {"Env3Osc2ShapeOnOff", "Env3->Osc2 Shape Enable", &kObOnOff, 11, 0.0f},
    {"Env3Osc1LevelOnOff", "Env3->Osc1 Level Enable", &kObOnOff, 11, 0.0f},
    {"Env3Osc2LevelOnOff", "Env3->Osc2 Level Enable", &kObOnOff, 11, 0.0f},
    {"Env3SubLevelOnOff", "Env3->Sub Level Enable", &kObOnOff, 11, 0.0f},
    {"Env3NoiseLevelOnOff", "Env3->Noise Level Enable", &kObOnOff, 11, 0.0f},
    {"Env3GlobalLfoAmount", "Env3->Lfo Amount", &kObPercent, 12, 0.0f},
    {"Env3Osc1PitchAmount", "Env3->Osc1 Pitch", &kObSemi24, 12, 0.5f},
    {"Env3Osc2PitchAmount", "Env3->Osc2 Pitch", &kObSemi24, 12, 0.5f},
    {"Env3CutoffAmount", "Env3->Cutoff", &kObBiPercent, 12, 0.5f},
    {"Env3ResonanceAmount", "Env3->Resonance", &kObBiPercent, 12, 0.5f},
    {"Env3Osc1PWAmount", "Env3->Osc1 PW", &kObBiPercent, 12, 0.5f},
    {"Env3Osc2PWAmount", "Env3->Osc2 PW", &kObBiPercent, 12, 0.5f},
    {"Env3Osc1ShapeAmount", "Env3->Osc1 Shape", &kObBiPercent, 12, 0.5f},
    {"Env3Osc2ShapeAmount", "Env3->Osc2 Shape", &kObBiPercent, 12, 0.5f},
    {"Env3Osc1LevelAmount", "Env3->Osc1 Level", &kObBiPercent, 12, 0.5f},
    {"Env3Osc2LevelAmount", "Env3->Osc2 Level", &kObBiPercent, 12, 0.5f},
    {"Env3SubLevelAmount", "Env3->Sub Level", &kObBiPercent, 12, 0.5f},
    {"Env3NoiseLevelAmount", "Env3->Noise Level", &kObBiPercent, 12, 0.5f},
    {"NotePriority", "Note Priority", &kObNotePriority, 0, 0.0f},
    {"PitchBendUpRange", "Pitch Bend Up", &kObBendRange, 0, 0.0833333f},
    {"PitchBendDownRange", "Pitch Bend Down", &kObBendRange, 0, 0.0833333f},
    {"PitchBendOscMode", "Pitch Bend Mode", &kObBendTarget, 0, 0.0f},
    {"ModWheelParameter", "Mod Wheel", &kObPercent, 0, 0.0833333f},
    {"Oversampling", "Oversampling (*)", &kObOversampling, 0, 0.0f},
    {"Osc2KeyboardFollow", "Keyboard Follow", &kObPercent, 4, 1.0f},
    {"XModGlobalAmount", "XMod amount", &kObPercent, 7, 1.0f},
    {"Osc2XModTargetOsc1LevelOnOff", "Osc2->Osc1 Level Enable", &kObOnOff, 7, 0.0f},
    {"Osc2XModTargetOsc1PhaseOnOff", "Osc2->Osc1 Phase Enable", &kObOnOff, 7, 0.0f},
    {"Osc2XModTargetOsc1PitchOnOff", "Osc2->Osc1 Pitch Enable", &kObOnOff, 7, 0.0f},
    {"Osc2XModTargetOsc1ShapeOnOff", "Osc2->Osc1 Shape Enable", &kObOnOff, 7, 0.0f},
    {"Osc2XModTargetOsc1PWOnOff", "Osc2->Osc1 PW Enable", &kObOnOff, 7, 0.0f},
    {"Osc1XModTargetOsc2PhaseOnOff", "Osc1->Osc2 Phase Enable", &kObOnOff, 7, 0.0f},
    {"Osc2XModTargetFltCutoffOnOff", "Osc2->Cutoff Enable", &kObOnOff, 7, 0.0f},
    {"Osc2XModTargetFltModeOnOff", "Osc2->Filter Mode Enable", &kObOnOff, 7, 0.0f},
    {"Osc2XModTargetFltBPmixOnOff", "Osc2->BP xfade Enable", &kObOnOff, 7, 0.0f},
    {"Osc2XModTargetOsc1Level", "Osc2->Osc1 Level", &kObPercent, 8, 0.0f},
    {"Osc2XModTargetOsc1Phase", "Osc2->Osc1 Phase", &kObBiPercent, 8, 0.5f},
    {"Osc2XModTargetOsc1Pitch", "Osc2->Osc1 Pitch", &kObSemi24, 8, 0.0f},
    {"Osc2XModTargetOsc1Shape", "Osc2->Osc1 Shape", &kObPercent, 8, 0.0f},
    {"Osc2XModTargetOsc1PW", "Osc2->Osc1 PW", &kObPercent, 8, 0.0f},
    {"Osc1XModTargetOsc2Phase", "Osc1->Osc2 Phase", &kObBiPercent, 8, 0.5f},
    {"Osc2XModTargetFltCutoff", "Osc2->Cutoff", &kObPercent, 8, 0.0f},
    {"Osc2XModTargetFltMode", "Osc2->Filter Mode", &kObPercent, 8, 0.0f},
    {"Osc2XModTargetFltBPmix", "Osc2->BP xfade", &kObPercent, 8, 0.0f},
    {"GlobalLfoShape", "Lfo Shape", &kObLfoShape, 13, 0.0f},
    {"GlobalLfoSpeed", "Lfo Speed", &kObRate, 13, 0.0f},
    {"GlobalLfoSync", "Lfo Sync", &kObOnOff, 13, 0.0f},
    {"GlobalLfoRetrigger", "Lfo Retrigger", &kObOnOff, 13, 0.0f},
    {"GlobalLfoDirection", "Lfo Direction", &kObLfoDirection, 13, 1.0f},
    {"GlobalLfoGlobalDepth", "Lfo Depth", &kObPercent, 13, 1.0f},
    {"GlobalLfoOsc1PitchOnOff", "Lfo->Osc1 Pitch Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoOsc2PitchOnOff", "Lfo->Osc2 Pitch Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoOsc1PWOnOff", "Lfo->Osc1 PW Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoOsc2PWOnOff", "Lfo->Osc2 PW Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoOsc1ShapeOnOff", "Lfo->Osc1 Shape Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoOsc2ShapeOnOff", "Lfo->Osc2 Shape Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoOsc1LevelOnOff", "Lfo->Osc1 Level Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoOsc2LevelOnOff", "Lfo->Osc2 Level Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoSubLevelOnOff", "Lfo->Sub Level Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoNoiseLevelOnOff", "Lfo->Noise Level Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoCutoffOnOff", "Lfo->Cutoff Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoFilterModeOnOff", "Lfo->Filter Mode Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoFilterModeBPMixOnOff", "Lfo->BP xfade Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoVoicePanOnOff", "Lfo->Voice Pan Enable", &kObOnOff, 13, 0.0f},
    {"GlobalLfoOsc1PitchAmount", "Lfo->Osc1 Pitch", &kObSemi24, 14, 0.5f},
    {"GlobalLfoOsc2PitchAmount", "Lfo->Osc2 Pitch", &kObSemi24, 14, 0.5f},
    {"GlobalLfoOsc1PWAmount", "Lfo->Osc1 PW", &kObBiPercent, 14, 0.5f},
    {"GlobalLfoOsc2PWAmount", "Lfo->Osc2 PW", &kObBiPercent, 14, 0.5f},
    {"GlobalLfoOsc1ShapeAmount", "Lfo->Osc1 Shape", &kObBiPercent, 14, 0.5f},
    {"GlobalLfoOsc2ShapeAmount", "Lfo->Osc2 Shape", &kObBiPercent, 14, 0.5f},
    {"GlobalLfoOsc1LevelAmount", "Lfo->Osc1 Level", &kObBiPercent, 14, 0.5f},
    {"GlobalLfoOsc2LevelAmount", "Lfo->Osc2 Level", &kObBiPercent, 14, 0.5f},
    {"GlobalLfoSubLevelAmount", "Lfo->Sub Level", &kObBiPercent, 14, 0.5f},
    {"GlobalLfoNoiseLevelAmount", "Lfo->Noise Level", &kObBiPercent, 14, 0.5f},
    {"GlobalLfoCutoffAmount", "Lfo->Cutoff", &kObBiPercent, 14, 0.5f},
    {"GlobalLfoFilterModeAmount", "Lfo->Filter Mode", &kObBiPercent, 14, 0.5f},
    {"GlobalLfoFilterModeBPMixAmount", "Lfo->BP xfade", &kObBiPercent, 14, 0.5f},
    {"GlobalLfoVoicePanAmount", "Lfo->Voice Pan", &kObBiPercent, 14, 0.5f},
    {"VelocityOsc1LevelAmount", "Vel->Osc1 Level", &kObBiPercent, 15, 0.5f},
    {"VelocityOsc2LevelAmount", "Vel->Osc2 Level", &kObBiPercent, 15, 0.5f},
    {"VelocitySubLevelAmount", "Vel->Sub Level", &kObBiPercent, 15, 0.5f},
    {"VelocityNoiseLevelAmount", "Vel->Noise Level", &kObBiPercent, 15, 0.5f},
    {"VelocityCutoffAmount", "Vel->Cutoff", &kObBiPercent, 15, 0.5f},
    {"VelocityResonanceAmount", "Vel->Resonance", &kObBiPercent, 15, 0.5f},
    {"VelocityEnv1Attack", "Vel->Env1 Attack", &kObBiPercent, 15, 0.5f},
    {"VelocityEnv2Attack", "Vel->Env2 Attack", &kObBiPercent, 15, 0.5f},
    {"VelocityEnv3Attack", "Vel->Env3 Attack", &kObBiPercent, 15, 0.5f},
    {"VelocityEnv1Decay", "Vel->Env1 Decay", &kObBiPercent, 15, 0.5f},
    {"VelocityEnv2Decay", "Vel->Env2 Decay", &kObBiPercent, 15, 0.5f},
    {"VelocityEnv3Decay", "Vel->Env3 Decay", &kObBiPercent, 15, 0.5f},
    {"KeyTrackOsc1LevelAmount", "KeyTrack->Osc1 Level", &kObBiPercent, 16, 0.5f},
    {"KeyTrackOsc2LevelAmount", "KeyTrack->Osc2 Level", &kObBiPercent, 16, 0.5f},
    {"KeyTrackSubLevelAmount", "KeyTrack->Sub Level", &kObBiPercent, 16, 0.5f},
    {"KeyTrackNoiseLevelAmount", "KeyTrack->Noise Level", &kObBiPercent, 16, 0.5f},
    {"KeyTrackCutoffAmount", "KeyTrack->Cutoff", &kObBiPercent, 16, 0.5f},
    {"KeyTrackResonanceAmount", "KeyTrack->Resonance", &kObBiPercent, 16, 0.5f},
    {"KeyTrackEnv1Attack", "KeyTrack->Env1 Attack", &kObBiPercent, 16, 0.5f},
    {"KeyTrackEnv2Attack", "KeyTrack->Env2 Attack", &kObBiPercent, 16, 0.5f},
    {"KeyTrackEnv3Attack", "KeyTrack->Env3 Attack", &kObBiPercent, 16, 0.5f},
    {"KeyTrackEnv1Decay", "KeyTrack->Env1 Decay", &kObBiPercent, 16, 0.5f},
    {"KeyTrackEnv2Decay", "KeyTrack->Env2 Decay", &kObBiPercent, 16, 0.5f},
    {"KeyTrackEnv3Decay", "KeyTrack->Env3 Decay", &kObBiPercent, 16, 0.5f},
    {"KeyTrackVoicePanAmount", "KeyTrack->Voice Pan", &kObBiPercent, 16, 0.5f},
    {"ModWheelGlobalLfoAmount", "MW->Lfo Depth", &kObBiPercent, 17, 0.5f},
    {"ModWheelGlobalLfoSpeedAmount", "MW->Lfo Speed", &kObBiPercent, 17, 0.5f},
    {"ModWheelVoiceLfoAmount", "MW->Voice Lfo Depth", &kObBiPercent, 17, 0.5f},
    {"ModWheelVoiceLfoSpeedAmount", "MW->Voice Lfo Speed", &kObBiPercent, 17, 0.5f},
    {"ModWheelCutoffAmount", "MW->Cutoff", &kObBiPercent, 17, 0.5f},
    {"ModWheelResonanceAmount", "MW->Resonance", &kObBiPercent, 17, 0.5f},
    {"ModWheelFilterModeAmount", "MW->Filter Mode", &kObBiPercent, 17, 0.5f},
    {"ModWheelFilterModeBPMixAmount", "MW->BP xfade", &kObBiPercent, 17, 0.5f},
    {"ModWheelUnisonDetuneAmount", "MW->Unison Detune", &kObBiPercent, 17, 0.5f},
    {"AftertouchGlobalLfoAmount", "Aftertouch->Lfo Depth", &kObPercent, 18, 0.0f},
    {"AftertouchVoiceLfoAmount", "Aftertouch->Voice Lfo Depth", &kObPercent, 18, 0.0f},
    {"AftertouchCutoffAmount", "Aftertouch->Cutoff", &kObBiPercent, 18, 0.5f},
    {"AftertouchResonanceAmount", "Aftertouch->Resonance", &kObBiPercent, 18, 0.5f},
    {"AftertouchFilterModeAmount", "Aftertouch->Filter Mode", &kObBiPercent, 18, 0.5f},
    {"AftertouchFilterModeBPMixAmount", "Aftertouch->BP xfade", &kObBiPercent, 18, 0.5f},
    {"ModWheelOsc1PWAmount", "MW->Osc1 PW", &kObBiPercent, 17, 0.5f},
    {"ModWheelOsc2PWAmount", "MW->Osc2 PW", &kObBiPercent, 17, 0.5f},
    {"UnisonVoices", "Unison Voices", &kObUnison, 0, 0.0f},
    {"UnisonDetuneAmount", "Unison Detune", &kObPercent, 0, 0.5f},
    {"GlideTimeMode", "Glide Time Mode", &kObGlideTimeMode, 2, 0.0f},
    {"VoiceLfoShape", "Voice Lfo Shape", &kObLfoShape, 19, 0.0f},
    {"VoiceLfoSpeed", "Voice Lfo Speed", &kObRate, 19, 0.0f},
    {"VoiceLfoSync", "Voice Lfo Sync", &kObOnOff, 19, 0.0f},
    {"VoiceLfoOneShot", "Voice Lfo One-Shot", &kObOnOff, 19, 0.0f},
    {"VoiceLfoDirection", "Voice Lfo Direction", &kObLfoDirection, 19, 1.0f},
    {"VoiceLfoGlobalDepth", "Voice Lfo Depth", &kObPercent, 19, 1.0f},
    {"VoiceLfoDelay", "Voice Lfo Delay", &kObDelayTime, 19, 0.0f},
    {"VoiceLfoRamp", "Voice Lfo Ramp", &kObAttack, 19, 0.0f},
    {"VoiceLfoOsc1PitchOnOff", "Voice Lfo->Osc1 Pitch Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoOsc2PitchOnOff", "Voice Lfo->Osc2 Pitch Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoOsc1PWOnOff", "Voice Lfo->Osc1 PW Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoOsc2PWOnOff", "Voice Lfo->Osc2 PW Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoOsc1ShapeOnOff", "Voice Lfo->Osc1 Shape Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoOsc2ShapeOnOff", "Voice Lfo->Osc2 Shape Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoOsc1LevelOnOff", "Voice Lfo->Osc1 Level Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoOsc2LevelOnOff", "Voice Lfo->Osc2 Level Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoSubLevelOnOff", "Voice Lfo->Sub Level Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoNoiseLevelOnOff", "Voice Lfo->Noise Level Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoCutoffOnOff", "Voice Lfo->Cutoff Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoResonanceOnOff", "Voice Lfo->Resonance Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoFilterModeOnOff", "Voice Lfo->Filter Mode Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoFilterModeBPMixOnOff", "Voice Lfo->BP xfade Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoVoicePanOnOff", "Voice Lfo->Voice Pan Enable", &kObOnOff, 19, 0.0f},
    {"VoiceLfoOsc1PitchAmount", "Voice Lfo->Osc1 Pitch", &kObSemi24, 20, 0.5f},
    {"VoiceLfoOsc2PitchAmount", "Voice Lfo->Osc2 Pitch", &kObSemi24, 20, 0.5f},
    {"VoiceLfoOsc1PWAmount", "Voice Lfo->Osc1 PW", &kObBiPercent, 20, 0.5f},
    {"VoiceLfoOsc2PWAmount", "Voice Lfo->Osc2 PW", &kObBiPercent, 20, 0.5f},
    {"VoiceLfoOsc1ShapeAmount", "Voice Lfo->Osc1 Shape", &kObBiPercent, 20, 0.5f},
    {"VoiceLfoOsc2ShapeAmount", "Voice Lfo->Osc2 Shape", &kObBiPercent, 20, 0.5f},
    {"VoiceLfoOsc1LevelAmount", "Voice Lfo->Osc1 Level", &kObBiPercent, 20, 0.5f},
    {"VoiceLfoOsc2LevelAmount", "Voice Lfo->Osc2 Level", &kObBiPercent, 20, 0.5f},
    {"VoiceLfoSubLevelAmount", "Voice Lfo->Sub Level", &kObBiPercent, 20, 0.5f},
    {"VoiceLfoNoiseLevelAmount", "Voice Lfo->Noise Level", &kObBiPercent, 20, 0.5f},
    {"VoiceLfoCutoffAmount", "Voice Lfo->Cutoff", &kObBiPercent, 20, 0.5f},
    {"VoiceLfoResonanceAmount", "Voice Lfo->Resonance", &kObBiPercent, 20, 0.5f},
    {"VoiceLfoFilterModeAmount", "Voice Lfo->Filter Mode", &kObBiPercent, 20, 0.5f},
    {"VoiceLfoFilterModeBPMixAmount", "Voice Lfo->BP xfade", &kObBiPercent, 20, 0.5f},
    {"VoiceLfoVoicePanAmount", "Voice Lfo->Voice Pan", &kObBiPercent, 20, 0.5f},
    {"ModWheelMin", "MW Min", &kObPercent, 17, 0.0f},
    {"ModWheelMax", "MW Max", &kObPercent, 17, 1.0f},
    {"VelocityFilterModeAmount", "Velocity->Filter Mode", &kObBiPercent, 15, 0.5f},
    {"VelocityFilterModeBPMixAmount", "Velocity->BP xfade", &kObBiPercent, 15, 0.5f},
    {"SubPhase", "Sub Phase", &kObBiPercent, 3, 0.5f},
    {"GlobalLfoSteps", "Global LFO Steps", &kObLfoStepCount, 13, 0.0f},
    {"GlobalLfoStep1", "Global LFO Step 1", &kObLfoStepValue, 13, 0.5f},
    {"GlobalLfoStep2", "Global LFO Step 2", &kObLfoStepValue, 13, 0.75f},
    {"GlobalLfoStep3", "Global LFO Step 3", &kObLfoStepValue, 13, 0.5f},
    {"GlobalLfoStep4", "Global LFO Step 4", &kObLfoStepValue, 13, 0.75f},
    {"GlobalLfoStep5", "Global LFO Step 5", &kObLfoStepValue, 13, 0.5f},
    {"GlobalLfoStep6", "Global LFO Step 6", &kObLfoStepValue, 13, 0.75f},
    {"GlobalLfoStep7", "Global LFO Step 7", &kObLfoStepValue, 13, 0.5f},
    {"GlobalLfoStep8", "Global LFO Step 8", &kObLfoStepValue, 13, 0.75f},
    {"GlobalLfoStep9", "Global LFO Step 9", &kObLfoStepValue, 13, 0.5f},
    {"GlobalLfoStep10", "Global LFO Step 10", &kObLfoStepValue, 13, 0.5f},
    {"GlobalLfoStep11", "Global LFO Step 11", &kObLfoStepValue, 13, 0.5f},
    {"GlobalLfoStep12", "Global LFO Step 12", &kObLfoStepValue, 13, 0.5f},
    {"GlobalLfoStep13", "Global LFO Step 13", &kObLfoStepValue, 13, 0.5f},
    {"GlobalLfoStep14", "Global LFO Step 14", &kObLfoStepValue, 13, 0.5f},
    {"GlobalLfoStep15", "Global LFO Step 15", &kObLfoStepValue, 13, 0.5f},
    {"GlobalLfoStep16", "Global LFO Step 16", &kObLfoStepValue, 13, 0.5f},
    {"VoiceLfoSteps", "Voice LFO Steps", &kObLfoStepCount, 19, 0.0f},
    {"VoiceLfoStep1", "Voice LFO Step 1", &kObLfoStepValue, 19, 0.5f},
    {"VoiceLfoStep2", "Voice LFO Step 2", &kObLfoStepValue, 19, 0.75f},
    {"VoiceLfoStep3", "Voice LFO Step 3", &kObLfoStepValue, 19, 0.5f},
    {"VoiceLfoStep4", "Voice LFO Step 4", &kObLfoStepValue, 19, 0.75f},
    {"VoiceLfoStep5", "Voice LFO Step 5", &kObLfoStepValue, 19, 0.5f},
    {"VoiceLfoStep6", "Voice LFO Step 6", &kObLfoStepValue, 19, 0.75f},
    {"VoiceLfoStep7", "Voice LFO Step 7", &kObLfoStepValue, 19, 0.5f},
    {"VoiceLfoStep8", "Voice LFO Step 8", &kObLfoStepValue, 19, 0.75f},
    {"VoiceLfoStep9", "Voice LFO Step 9", &kObLfoStepValue, 19, 0.5f},
    {"VoiceLfoStep10", "Voice LFO Step 10", &kObLfoStepValue, 19, 0.5f},
    {"VoiceLfoStep11", "Voice LFO Step 11", &kObLfoStepValue, 19, 0.5f},
    {"VoiceLfoStep12", "Voice LFO Step 12", &kObLfoStepValue, 19, 0.5f},
    {"VoiceLfoStep13", "Voice LFO Step 13", &kObLfoStepValue, 19, 0.5f},
    {"VoiceLfoStep14", "Voice LFO Step 14", &kObLfoStepValue, 19, 0.5f},
    {"VoiceLfoStep15", "Voice LFO Step 15", &kObLfoStepValue, 19, 0.5f},
    {"VoiceLfoStep16", "Voice LFO Step 16", &kObLfoStepValue, 19, 0.5f},
    {"ArpeggiatorStepSeqSyncToDaw", "Sync To DAW", &kObOnOff, 0, 1.0f},
    {"ArpeggiatorOn", "Arpeggiator On", &kObOnOff, 21, 0.0f},
    {"ArpeggiatorSync", "Arp  / Step Seq Sync", &kObOnOff, 0, 1.0f},
    {"ArpeggiatorSpeed", "Arp  / Step Seq Speed", &kObRate, 0, 0.7647059f},
    {"ArpeggiatorRange", "Arpeggiator Range", &kObOctaves, 21, 0.0f},
    {"ArpeggiatorHold", "Arpeggiator Hold", &kObOnOff, 21, 0.0f},
    {"ArpeggiatorGate", "Arp / Seq Gate", &kObPercent, 0, 0.5f},
    {"ArpeggiatorPlayMode", "Arpeggiator Play Mode", &kObArpMode, 21, 0.5f},
    {"ArpeggiatorPattern", "Arpeggiator Pattern", &kObArpPattern, 21, 0.0f},
    {"ArpeggiatorStride", "Arpeggiator Stride", &kObStride, 21, 0.0f},
    {"ArpeggiatorStrideReset", "Arpeggiator Stride Reset", &kObStrideReset, 21, 0.0f},
    {"ArpeggiatorSwing", "Arp/Seq Swing", &kObPercent, 21, 0.0f},
    {"StepSequencerOn", "StepSeq On", &kObOnOff, 22, 0.0f},
    {"StepSequencerPlayback", "StepSeq Playback", &kObOnOff, 22, 0.0f},
    {"StepSequencerRecord", "StepSeq Record", &kObOnOff, 22, 0.0f},
    {"StepSequencerTimeShiftLeft", "StepSeq Shift Left", &kObOnOff, 22, 0.0f},
    {"StepSequencerTimeShiftRight", "StepSeq Shift Right", &kObOnOff, 22, 0.0f},
    {"StepSequencerCurrentStep", "StepSeq Step", &kObCurrentStep, 22, 0.0f},
    {"StepSequencerNumPlaybackSteps", "StepSeq Playback Steps", &kObPlaybackSteps, 22, 1.0f},
};

// Placed by the constructor from kVelocityOsc1PitchAmount onwards, in this order, so the row
// constants must follow the same sequence. The groups are those of the related rows in
// kObFixedRows: 15 for velocity, 11 for the envelope 3 switches and 12 for its amounts.
const FixedRow kObMiddleRows[6] = {
    {"VelocityOsc1PitchAmount", "Vel->Osc1 Pitch", &kObSemi24, 15, 0.5f},
    {"VelocityOsc2PitchAmount", "Vel->Osc2 Pitch", &kObSemi24, 15, 0.5f},
    {"VelocityFltEnvAmount", "Vel->Env2 Amount", &kObBiPercent, 15, 0.5f},
    {"VelocityEnv3Amount", "Vel->Env3 Amount", &kObBiPercent, 15, 0.5f},
    {"Env3FltModeOnOff", "Env3->Flt Mode", &kObOnOff, 11, 0.0f},
    {"Env3FltModeAmount", "Env3->Flt Mode Amount", &kObBiPercent, 12, 0.5f},
};

// Placed from kStepSequencerTie onwards in this order. They belong to group 22 with the other
// sequencer controls and start switched off.
const FixedRow kObLastRows[5] = {
    {"StepSequencerTie", "StepSeq Tie", &kObOnOff, 22, 0.0f},
    {"StepSequencerLegato", "StepSeq Legato", &kObOnOff, 22, 0.0f},
    {"StepSequencerRest", "StepSeq Rest", &kObOnOff, 22, 0.0f},
    {"StepSequencerClear", "StepSeq Reset", &kObOnOff, 22, 0.0f},
    {"StepSequencerLocked", "StepSeq Locked", &kObOnOff, 22, 0.0f},
};

} // namespace

// Fills entries block by block: the fixed rows, the notes and velocities of each lane, the gates,
// the transpositions, the six middle rows, the step switches and the last five rows. That makes
// 288 + 256 + 32 + 4 + 6 + 128 + 5 = 719 writes. The blocks do not depend on each other's
// contents, but their base constants must leave enough room, because a later block would silently
// overwrite an earlier one where they overlap.
OBSynthParameterTable::OBSynthParameterTable() {
    using namespace OBSynthRows;
    // Copies a compile-time row to the given index. The index is not checked here, so it must lie
    // inside entries.
    auto put = [this](int index, const FixedRow& row) {
        // The index is stored in the row as well as being its position, and the two must agree.
        // The fourth field is null for these rows but an empty string for the numbered ones, so
        // code that reads it has to accept both.
        entries[static_cast<std::size_t>(index)] = {row.id, row.name,  row.type,         nullptr,
                                                    index,  row.group, row.defaultValue, 0};
    };
    // Adds a generated row. Unlike put it takes a name made at run time, which has to stay valid
    // as long as the table, since the row keeps the pointer.
    auto putNumbered = [this](int index, const char* name, const xrParameterType* type, int group, float value) {
        // The id is the row index written in decimal, so moving a block of numbered rows changes
        // their ids, and anything saved under the old ids would no longer match. The string passed
        // in is a temporary, so the row must use the pointer that names returns and not one into
        // that string.
        const char* id = names.add(std::to_string(index));
        entries[static_cast<std::size_t>(index)] = {id, name, type, "", index, group, value, 0};
    };
    // The bound must equal the size of kObFixedRows. If the array had fewer initialisers than its
    // declared 288, the remaining rows would be zero-filled and would enter the table with null
    // ids, names and types.
    for (int i = 0; i < 288; ++i)
        put(i, kObFixedRows[i]);
    for (int lane = 1; lane <= 4; ++lane)
        for (int step = 1; step <= 32; ++step) {
            // Lanes lie one after another with 32 steps each, counted from 0 although lane and
            // step start at 1. Lane 3, step 5 gives 64 + 4 = 68; the last, lane 4, step 32, gives
            // 96 + 31 = 127. Notes and velocities use the same offset, so their base constants
            // must be at least 128 apart.
            const int offset = 32 * (lane - 1) + (step - 1);
            // Puts the lane in front of the name, such as "[3] ", because step numbers repeat in
            // each lane and would otherwise give four equal names.
            const std::string prefix = "[" + std::to_string(lane) + "] ";
            // The joined string lives until the end of this statement, long enough for addNumbered
            // to read it. Group 22 + lane puts lanes 1 to 4 in groups 23 to 26.
            putNumbered(kStepNote1 + offset, names.addNumbered((prefix + "Note ").c_str(), static_cast<uint64_t>(step)),
                        &kObStepNote, 22 + lane, 1.0f);
            // The default of 1.0 is the top of kObVelocity, 127.
            putNumbered(kStepVelocity1 + offset,
                        names.addNumbered((prefix + "Velocity ").c_str(), static_cast<uint64_t>(step)), &kObVelocity,
                        22 + lane, 1.0f);
        }
    // One gate per step, shared by the four lanes, hence 32 rows and the common group 22. The
    // default stays just under 1.0, the value that kObStepGate shows as Legato, so a fresh pattern
    // has nearly full gates without selecting it.
    for (int step = 1; step <= 32; ++step)
        putNumbered(kStepGate1 + step - 1, names.addNumbered("Step Gate", static_cast<uint64_t>(step)), &kObStepGate,
                    22, 0.99999f);
    // One row per lane, at consecutive indices from kLaneTranspose1. The default of 0.5 is 0
    // semitones.
    for (int lane = 1; lane <= 4; ++lane) {
        const std::string name = "Lane " + std::to_string(lane) + " Transpose";
        putNumbered(kLaneTranspose1 + lane - 1, names.addNumbered(name.c_str(), static_cast<uint64_t>(lane)),
                    &kObLaneTranspose, 22, 0.5f);
    }
    // Relies on the six row constants from kVelocityOsc1PitchAmount on being consecutive and in
    // the order of kObMiddleRows.
    for (int i = 0; i < 6; ++i)
        put(kVelocityOsc1PitchAmount + i, kObMiddleRows[i]);
    // Uses the same lane-by-lane layout as the notes, so lane 2, step 1 is 32 rows after
    // kStepEnable1. These rows go into group 22, not into the lanes' own groups, and default to
    // on, so a new pattern plays its steps.
    for (int lane = 1; lane <= 4; ++lane) {
        const std::string name = "Lane " + std::to_string(lane) + " Enable";
        for (int step = 1; step <= 32; ++step)
            putNumbered(kStepEnable1 + 32 * (lane - 1) + step - 1,
                        names.addNumbered(name.c_str(), static_cast<uint64_t>(step)), &kObOnOff, 22, 1.0f);
    }
    // The bound 5 is the size of kObLastRows; a row added there needs a larger bound here and a
    // row constant after the existing ones.
    for (int i = 0; i < 5; ++i)
        put(kStepSequencerTie + i, kObLastRows[i]);
}

// Returns the object that the speed rows use, so a caller can compare pointers or format a rate
// exactly as the table does. As with the three functions below, the object is static: the caller
// must not delete it.
const xrParameterType* obSynthLfoRateType() noexcept {
    return &kObRate;
}
// For showing a speed as a note length when it is synchronised; the speed rows themselves carry
// kObRate. The arpeggiator speed's default 0.7647059 is 13/17, which on this list of 18 entries is
// index 13, the eighth note, with a multiplier of 2.
const xrParameterType* obSynthDivisionType() noexcept {
    return &kObDivision;
}
// The type already in the GlideTime row, for glides whose time depends on the interval.
const xrParameterType* obSynthGlideRateType() noexcept {
    return &kObGlideRate;
}
// The alternative to obSynthGlideRateType for glides of fixed duration. The row itself keeps
// kObGlideRate, so code that shows a fixed time has to ask for this type.
const xrParameterType* obSynthGlideTimeType() noexcept {
    return &kObGlideTime;
}

// Turns a normalised speed into hertz through kObRate. The input is limited to 0 to 1 first, so a
// modulated value such as 1.2 gives the same rate as 1.0 instead of reading beyond the curve.
float obSynthRateHz(float normalised) noexcept {
    return kObRate.normalisedToPlain(normalised < 0.0f ? 0.0f : (normalised > 1.0f ? 1.0f : normalised));
}

// Turns a normalised cutoff into hertz, limiting both the input and the result, so modulation sums
// beyond either end settle at that end.
float obSynthCutoffHz(float normalised) noexcept {
    // Modulation may push the value outside 0 to 1: -0.3 becomes 0 and 1.4 becomes 1. A NaN fails
    // both comparisons and passes through, so callers must supply a real number.
    const float x = normalised < 0.0f ? 0.0f : (normalised > 1.0f ? 1.0f : normalised);
    const float hz = kObCutoff.normalisedToPlain(x);
    // Repeats the bounds of kObCutoff, so that rounding in the conversion cannot move the result
    // outside 40 to 20000 Hz.
    return hz < 40.0f ? 40.0f : (hz > 20000.0f ? 20000.0f : hz);
}

// Gives the cycles per quarter note of an entry of kObDivision. Multiplied by the tempo in
// quarters per second it yields a frequency: at 120 beats per minute, index 13 gives 2 * 2 = 4 Hz.
float obSynthDivisionMultiplier(int index) noexcept {
    // Keeps the index inside the 18 entries: -1 reads entry 0, 0.125, and 18 reads entry 17, 8.
    // The limit 17 must follow the array's size.
    return kObDivisionMultipliers[index < 0 ? 0 : (index > 17 ? 17 : index)];
}

} // namespace Vantor::Q6Z::OBSynth
