/*
 * Defines how the synth's parameters map between 0..1 positions, plain values and text, and
 * supplies the default row table. The rows hold pointers to constant type objects in this file,
 * apart from the fade type fetched from modulatorFadeType, so one type can serve many rows. An
 * instance takes its starting rows from analoguePolyDefaultRows and finds the replacement types
 * for dependent rows through analoguePolyRowTypes. Several name lists and one value law must stay
 * in step with the code in AnaloguePolyModulation.cpp.
 */
#include "dsp/instruments/analoguepoly/AnaloguePolyParameters.h"

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/parts/mod/ModulatorRates.h"

#include <cmath>
#include <cstdio>

namespace Vantor::Q6Z::AnaloguePoly {

AnaloguePoly::xrParameterTypeWarpedExp::xrParameterTypeWarpedExp() noexcept
    : xrParameterTypeExp("s", nullptr, 0.001f, 100.0f) {}

namespace {

float analoguePolyWarp(float x) noexcept {
    const float d = 2.0f * x - 1.0f;
    return (d * std::fabs(d) + 1.0f) * 0.5f;
}

} // namespace

float AnaloguePoly::xrParameterTypeWarpedExp::normalisedToPlain(float x) const noexcept {
    // Only the position is warped; range and exponential law stay with the base type.
    return xrParameterTypeExp::normalisedToPlain(analoguePolyWarp(x));
}

float AnaloguePoly::xrParameterTypeWarpedExp::textToNormalised(const char* text, float current) const {
    // The base type knows nothing of the warp, so it must be given the warped current position,
    // and its answer is a warped position too.
    const float c = xrParameterTypeExp::textToNormalised(text, analoguePolyWarp(current));
    // When the base hands back the position it was given, the caller's own value is returned.
    // Going through the square root instead could shift it by a rounding error and look like an
    // edit.
    if (c == analoguePolyWarp(current))
        return current;
    const float d = 2.0f * c - 1.0f;
    // Inverse of analoguePolyWarp: c = 0.375 gives d = -0.25, a root of 0.5 with the sign
    // restored, and so 0.25. The sign is handled apart because the root needs a non-negative
    // argument.
    return ((d < 0.0f ? -1.0f : 1.0f) * std::sqrt(std::fabs(d)) + 1.0f) * 0.5f;
}

// The label pointer is kept, not copied, so the text must outlive the type; the instances below
// pass string literals.
AnaloguePoly::xrParameterTypePlenoxWave::xrParameterTypePlenoxWave(const char* label_) noexcept
    : xrParameterTypeFloat("%.0f", nullptr, 0, 0, true, 0.0f, 1.0f),
      label(label_) {}

void AnaloguePoly::xrParameterTypePlenoxWave::valueText(char* buffer, std::size_t size, float x) const {
    if (buffer == nullptr || size == 0)
        return;
    // Rounds the position to 300 steps, 100 for each stretch between neighbouring shapes. The
    // default 0.334 gives 100 and reads "Saw", 0.5 gives 150 and reads "50% Square", and 0.9 gives
    // 270 and reads "15% Pulse". The clamp keeps positions outside 0..1 from printing percentages
    // beyond these ranges.
    const int p = static_cast<int>(300.0f * std::clamp(x, 0.0f, 1.0f) + 0.5f);
    if (p <= 0)
        std::snprintf(buffer, size, "%s", label);
    else if (p < 100)
        std::snprintf(buffer, size, "%d%% Saw", p);
    else if (p == 100)
        std::snprintf(buffer, size, "Saw");
    else if (p < 200)
        std::snprintf(buffer, size, "%d%% Square", p - 100);
    else if (p == 200)
        std::snprintf(buffer, size, "Square");
    else if (p < 300)
        std::snprintf(buffer, size, "%d%% Pulse", 50 - (p - 200) / 2);
    else
        std::snprintf(buffer, size, "1%% Pulse");
}

namespace {

const xrParameterTypeString kPolyFourVoices("Legato|Retrigger|2 Voices|3 Voices|4 Voices", -1);
// Repeats the first five entries of the four-voice list in the same order, so an entry index keeps
// its meaning when row 0 changes type. From index 2 on, the index equals the number of voices.
const xrParameterTypeString
    kPolyTenVoices("Legato|Retrigger|2 Voices|3 Voices|4 Voices|5 Voices|6 Voices|7 Voices|8 Voices|9 Voices|10 Voices",
                   -1);
const xrParameterTypeString kPolyOsc1Range("Wide|32'|16'|8'|4'|2'", -1);
const xrParameterTypeString kPolyOsc2Range("LFO|32'|16'|8'|4'|2'", -1);
const xrParameterTypeString kPolyOffOn("Off|On", -1);
// Entry order is the destination number used by AnaloguePolyEnv3::tick: entry 5, "Quad Detune", is
// case 5 there and writes kEnv3QuadDetune. A new name must go in together with its case and
// output.
const xrParameterTypeString kPolyEnv3Dest("Off|Pitch|Osc 2 Pitch|LFO 1 Rate|LFO 2 Rate|Quad Detune|Osc 1 Shape|Osc 2 "
                                          "Shape|Osc 1 Level|Osc 2 Level|Ring Level",
                                          -1);
const xrParameterTypeString kPolyLfo1Dest("Off|Pitch|Filter|Level|Pan", -1);
// Must keep the count and order of kAnaloguePolySyncBeatTable, or the name shown will not match
// the speed heard.
const xrParameterTypeString
    kPolySync("8/4|6/4|5/4|4/4|7/8|3/4|5/8|2/4|1/4D|1/2T|1/4|1/8D|1/4T|1/8|1/16D|1/8T|1/16|1/32D|1/16T|1/32", -1);
// Entries 0 to 5 follow the case numbers in analoguePolyShape; entry 6, "Drift", is the shape
// AnaloguePolyLfo::tick handles before reaching that switch.
const xrParameterTypeString kPolyLfoShape("Sine|Square|Saw Up|Saw Down|Pump|S & H|Drift", -1);
// Shared by the free route (row 54) and LFO 2 (row 57), so an entry added here appears in both.
const xrParameterTypeString kPolyModDest(
    "Pitch|Osc 1 Shape|Osc 2 Shape|Osc 1 Pitch|Osc 2 Pitch|LPF|Quad Detune|Osc 2 EQ Freq|Osc 2 EQ Gain|Ring Level", -1);
const xrParameterTypeString kPolyModSource("Filter Env|Amp Env|Osc 1|Osc 2", -1);
const xrParameterTypeString kPolyVeloDest("Amp|Cutoff|Osc 1 Shape|Osc 2 Shape|Osc 1 & 2 Shape", -1);
// Differs from the velocity list only in entry 0; entries 1 to 4 name the same targets in both.
const xrParameterTypeString kPolyControllerDest("LFO 1 Depth|Cutoff|Osc 1 Shape|Osc 2 Shape|Osc 1 & 2 Shape", -1);
const xrParameterTypePercent kPolyPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kPolyBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeOnOff kPolyOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeInt kPolyBendRange("%d", nullptr, 0, 12, true, 1);
const xrParameterTypeInt kPolyPhase("%d", "degrees", 0, 360, true, 10);
const xrParameterTypeBiSquared kPolyFine("%.2f", nullptr, 0, 0, true, -12.0f, 12.0f);
const xrParameterTypeFloat kPolyWideFine("%.2f", "semi", 0, 0, true, -70.0f, 70.0f);
// Range and square law repeat the free-running formula in AnaloguePolyLfo::tick, 19.99 r^2 + 0.01,
// so the default 0.524 is about 5.5 Hz. Changing one without the other makes the display disagree
// with the sound.
const xrParameterTypeSquared kPolyLfoHertz("%.2f", "Hz", 0, 0, true, 0.01f, 20.0f);
const xrParameterTypeFloat kPolyEqGain("%.f", "dB", 0, 0, true, -48.0f, 48.0f);
// This type takes the unit before the format, the reverse of the float and squared types around
// it.
const xrParameterTypeExp kPolyEqFreq("Hz", "%.0f", 25.0f, 10000.0f);
const xrParameterTypeFloat kPolySlope("%.0f", "dB/oct", 0, 0, true, 0.0f, 24.0f);
const xrParameterTypeSquared kPolyEnv3Time("%.0f", "ms", 0, 0, true, 0.0f, 5000.0f);
const xrParameterTypedB kPolyAmpLevel("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");
const AnaloguePoly::xrParameterTypeWarpedExp kPolyTime;
// The two waveform types differ only in the name shown at position 0: oscillator 1 and the sub
// oscillator start from a triangle, oscillator 2 from noise.
const AnaloguePoly::xrParameterTypePlenoxWave kPolyWaveTri("Tri");
const AnaloguePoly::xrParameterTypePlenoxWave kPolyWaveNoise("Noise");

// Puts the arguments into the field order of xrParameterEntry. The index is only stored in the
// entry and does not place it, so each row must also stand at that position in the list.
#define POLY_ROW(i, id, name, type, def, group)                                                                        \
    { id, name, type, nullptr, i, group, def, 0 }
// Defaults are 0..1 positions, not plain values: 0.5 on a two-sided percent row is its centre, 0
// %. The array size is fixed by kRowCount, so a surplus row fails to compile, but a forgotten one
// leaves a zero-filled entry at the end without any error.
const xrParameterEntry kAnaloguePolyRows[AnaloguePoly::kRowCount] = {
    POLY_ROW(0, "Polyphony", "Polyphony", &kPolyFourVoices, 1.0f, 0),
    POLY_ROW(1, "GlideAll", "Glide All", &kPolyOnOff, 0.0f, 0),
    POLY_ROW(2, "PitchBendRange", "Bend Range", &kPolyBendRange, 0.2f, 0),
    POLY_ROW(3, "Doubling", "Doubling", &kPolyOnOff, 1.0f, 0),
    POLY_ROW(4, "DoublingDetune", "Doubling Detune", &kPolyPercent, 0.25f, 0),
    POLY_ROW(5, "GlideTime", "Glide Time", &kPolyTime, 0.1f, 0),
    POLY_ROW(6, "Osc1Range", "Osc 1 Octave", &kPolyOsc1Range, 0.6f, 1),
    POLY_ROW(7, "Osc1Fine", "Osc 1 Fine", &kPolyFine, 0.5f, 1),
    POLY_ROW(8, "Osc1Shape", "Osc 1 Shape", &kPolyWaveTri, 0.334f, 1),
    POLY_ROW(9, "Osc1EnvShape", "Osc 1 F-Env to Shape", &kPolyBiPercent, 0.5f, 1),
    POLY_ROW(10, "Osc1Quad", "Osc 1 Quad", &kPolyOffOn, 0.0f, 1),
    POLY_ROW(11, "Osc1QuadDetune", "Quad Detune", &kPolyPercent, 0.25f, 1),
    POLY_ROW(12, "SubOscShape", "Sub Osc Shape", &kPolyWaveTri, 0.334f, 1),
    POLY_ROW(13, "Osc2Range", "Osc 2 Octave", &kPolyOsc2Range, 0.6f, 1),
    POLY_ROW(14, "Osc2Fine", "Osc 2 Fine", &kPolyFine, 0.5f, 1),
    POLY_ROW(15, "Osc2MicroDetune", "Osc 2 Micro Detune", &kPolyPercent, 0.25f, 1),
    POLY_ROW(16, "Osc2Shape", "Osc 2 Shape", &kPolyWaveNoise, 0.334f, 1),
    POLY_ROW(17, "Osc2EnvShape", "Osc 2 F-Env to Shape", &kPolyBiPercent, 0.5f, 1),
    POLY_ROW(18, "Osc2Sync", "Osc 2 Sync", &kPolyOnOff, 0.0f, 1),
    POLY_ROW(19, "Osc2Phase", "Osc 2 Phase", &kPolyPhase, 0.0f, 1),
    POLY_ROW(20, "VoiceEQGain", "Osc 2 EQ Gain", &kPolyEqGain, 0.5f, 1),
    POLY_ROW(21, "VoiceEQFreq", "Osc 2 EQ Freq", &kPolyEqFreq, 0.6f, 1),
    POLY_ROW(22, "VoiceEQKeytrack", "Osc 2 EQ Keytrack", &kPolyPercent, 0.0f, 1),
    POLY_ROW(23, "VoiceEQDrive", "Osc 2 EQ Drive", &kPolyPercent, 0.0f, 1),
    POLY_ROW(24, "MixOsc1", "Osc 1 Level", &kPolyPercent, 1.0f, 1),
    POLY_ROW(25, "MixOsc2", "Osc 2 Level", &kPolyPercent, 1.0f, 1),
    POLY_ROW(26, "MixSubOsc", "Sub Osc Level", &kPolyPercent, 0.0f, 1),
    POLY_ROW(27, "MixRing", "Ring Mod Level", &kPolyPercent, 0.0f, 1),
    POLY_ROW(28, "MixDrive", "Mixer Drive", &kPolyPercent, 0.0f, 1),
    POLY_ROW(29, "LpfCutoff", "LPF Cutoff", &kPolyPercent, 1.0f, 2),
    POLY_ROW(30, "LpfReso", "LPF Reso", &kPolyPercent, 0.0f, 2),
    POLY_ROW(31, "LpfSlope", "LPF Slope", &kPolySlope, 1.0f, 2),
    POLY_ROW(32, "LpfDrive", "LPF Saturation", &kPolyPercent, 0.0f, 2),
    POLY_ROW(33, "LpfEnv", "LPF Env", &kPolyBiPercent, 0.5f, 2),
    POLY_ROW(34, "LpfKey", "LPF Keytrack", &kPolyPercent, 1.0f, 2),
    POLY_ROW(35, "Env1Att", "Filter Attack", &kPolyTime, 0.0f, 3),
    POLY_ROW(36, "Env1Dec", "Filter Decay", &kPolyTime, 0.5f, 3),
    POLY_ROW(37, "Env1Sus", "Filter Sustain", &kPolyPercent, 0.0f, 3),
    POLY_ROW(38, "Env1Rel", "Filter Release", &kPolyTime, 0.25f, 3),
    POLY_ROW(39, "Env2Att", "Amp Attack", &kPolyTime, 0.0f, 3),
    POLY_ROW(40, "Env2Dec", "Amp Decay", &kPolyTime, 0.5f, 3),
    POLY_ROW(41, "Env2Sus", "Amp Sustain", &kPolyPercent, 1.0f, 3),
    POLY_ROW(42, "Env2Rel", "Amp Release", &kPolyTime, 0.0f, 3),
    POLY_ROW(43, "Env3StartLevel", "Env 3 Start Level", &kPolyBiPercent, 0.5f, 3),
    POLY_ROW(44, "Env3AttackTime", "Env 3 Start Time", &kPolyEnv3Time, 0.0f, 3),
    POLY_ROW(45, "Env3Slope1", "Env 3 Slope Hold", &kPolyBiPercent, 0.5f, 3),
    POLY_ROW(46, "Env3Slope2", "Env 3 Slope Release", &kPolyBiPercent, 0.5f, 3),
    POLY_ROW(47, "Env3Dest", "Env 3 Destination", &kPolyEnv3Dest, 0.0f, 3),
    POLY_ROW(48, "LFO1Dest", "LFO 1 Dest", &kPolyLfo1Dest, 0.333f, 4),
    POLY_ROW(49, "LFO1Depth", "LFO 1 Depth", &kPolyPercent, 0.0f, 4),
    POLY_ROW(50, "LFO1DepthFade", "LFO 1 Depth Fade", &modulatorFadeType(), 0.5f, 4),
    POLY_ROW(51, "ModLfoMode", "LFO 1 Sync", &kPolyOffOn, 0.0f, 4),
    POLY_ROW(52, "ModLfoRate", "LFO 1 Rate", &kPolyLfoHertz, 0.524f, 4),
    POLY_ROW(53, "ModLfoShape", "LFO 1 Shape", &kPolyLfoShape, 0.0f, 4),
    POLY_ROW(54, "Mod1Dest", "Mod Dest", &kPolyModDest, 0.0f, 4),
    POLY_ROW(55, "Mod1Source", "Mod Source", &kPolyModSource, 0.0f, 4),
    POLY_ROW(56, "Mod1Depth", "Mod Depth", &kPolyBiPercent, 0.5f, 4),
    POLY_ROW(57, "Mod2Dest", "LFO 2 Dest", &kPolyModDest, 1.0f, 4),
    POLY_ROW(58, "Mod2Depth", "LFO 2 Depth", &kPolyPercent, 0.0f, 4),
    POLY_ROW(59, "LFO2DepthFade", "LFO 2 Depth Fade", &modulatorFadeType(), 0.5f, 4),
    POLY_ROW(60, "ModLfo2Mode", "LFO 2 Sync", &kPolyOffOn, 0.0f, 4),
    POLY_ROW(61, "ModLfo2Rate", "LFO  2 Rate", &kPolyLfoHertz, 0.524f, 4),
    POLY_ROW(62, "ModLfo2Shape", "LFO 2 Shape", &kPolyLfoShape, 0.0f, 4),
    POLY_ROW(63, "AmpShape", "Amp Shape", &kPolyPercent, 0.0f, 5),
    POLY_ROW(64, "AmpLevel", "Amp Level", &kPolyAmpLevel, 0.5f, 5),
    POLY_ROW(65, "Width", "Stereo Width", &kPolyPercent, 0.7f, 5),
    POLY_ROW(66, "VeloDest", "Velo 1 Dest", &kPolyVeloDest, 0.0f, 6),
    POLY_ROW(67, "VeloDepth", "Velo 1 Depth", &kPolyPercent, 0.5f, 6),
    POLY_ROW(68, "VeloDest2", "Velo 2 Dest", &kPolyVeloDest, 0.0f, 6),
    POLY_ROW(69, "VeloDepth2", "Velo 2 Depth", &kPolyPercent, 0.0f, 6),
    POLY_ROW(70, "MWDest", "MW Dest", &kPolyControllerDest, 0.0f, 6),
    POLY_ROW(71, "MWDepth", "MW Depth", &kPolyBiPercent, 0.5f, 6),
    POLY_ROW(72, "ATDest", "AT Dest", &kPolyControllerDest, 0.0f, 6),
    POLY_ROW(73, "ATDepth", "AT Depth", &kPolyBiPercent, 0.5f, 6),
};
#undef POLY_ROW

} // namespace

const xrParameterEntry* analoguePolyDefaultRows() noexcept {
    // This table is constant and shared by all instances; type switches belong in an instance's
    // own copy.
    return kAnaloguePolyRows;
}

const AnaloguePolyRowTypes& analoguePolyRowTypes() noexcept {
    // The pointers are filled in by position and all have the same type, so they must follow the
    // field order of AnaloguePolyRowTypes; two swapped entries would still compile. The first,
    // third, fifth and seventh are the very objects the default rows point to, so switching back
    // restores the original type.
    static const AnaloguePolyRowTypes types{&kPolyFourVoices, &kPolyTenVoices, &kPolyFine,    &kPolyWideFine,
                                            &kPolyLfoHertz,   &kPolySync,      &kPolyPercent, &kPolyBiPercent};
    return types;
}

} // namespace Vantor::Q6Z::AnaloguePoly
