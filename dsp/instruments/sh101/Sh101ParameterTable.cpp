/*
 * Builds the parameter rows and answers the curves that the audio code evaluates. Several
 * file-static type objects serve both sides: a row points at the LFO rate or an envelope time
 * type, and a sh101 function converts through the same object, so changing its range alters the
 * row and the sound together. The cutoff and mixer curves sit behind functions only, and no row
 * uses them. A row is found by its position in the array, so the static row lists must keep the
 * order of Sh101Rows.
 */
#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/parts/common/ParameterTypeStringStepSeqNote.h"
#include "dsp/parts/common/ParameterValueDisplay.h"
#include "dsp/parts/common/xrParameterTypeCustomFunc.h"
#include "dsp/parts/common/xrParameterTypeCustomMeasurements.h"
#include "dsp/instruments/sh101/Sh101Parameters.h"

#include <cmath>
#include <string>
#include <vector>

namespace Vantor::Q6Z::SH101 {

namespace {

// Exponential of a quartic in x, so the polynomial works on the logarithm of the rate. x = 0 gives
// exp(-2.42037), about 0.089 Hz; x = 0.5 gives about 5.9 Hz; at x = 1 the coefficients sum to
// 3.68887, which gives 40 Hz.
float sh101RateCurve(float x) noexcept {
    const float x2 = x * x;
    return std::exp(23.28379f * x2 * x2 - 45.96363f * x2 * x + 23.6244f * x2 + 5.16468f * x - 2.42037f);
}

using Sh101SpecialPercent = SpecialParameterDisplay<xrParameterTypePercent, 1>;

const xrParameterTypePercent kShPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypePercent kShLevelPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeInt kShSemitones("%+d", "Semitones", -24, 48, true, 12);
// The voice does not read this object: setupGlide computes 0.01 + 4.99 x * x itself, which runs
// over the same 0.01 to 5 seconds. A new range has to be entered in both places.
const xrParameterTypeSquared kShPortamentoTime("%.2f", "s", 0, 0, true, 0.01f, 5.0f);
const xrParameterTypeOnOff kShOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeInt kShCurrentStep("%d", nullptr, 1, 127, true, 10);
const xrParameterTypeInt kShPlaybackSteps("%d", nullptr, 2, 126, true, 10);
const xrParameterTypeInt kShOctaves("%d", "Oct", 1, 2, true, 1);
const xrParameterTypeString kShPortamentoMode("All|Legato|Off", -1);
// The options stand in the order of Sh101Lfo::Shape, so an option's index equals the enum value of
// its shape.
const xrParameterTypeString kShLfoShape("Ramp Up|Ramp Down|Triangle|Sine|Square|Positive Square|RND1|RND2|Noise", -1);
const xrParameterTypeString kShVcoRange("16'|8'|4'|2'", -1);
const xrParameterTypeString kShPwmSource("Env|Manual|Lfo", -1);
const xrParameterTypeString kShSubMode("2 narrow|2|1", -1);
const xrParameterTypeString kShVcaMode("Gate|Env", -1);
const xrParameterTypeString kShVcaTrigger("Lfo|Gate|Gate+Trig", -1);
const xrParameterTypeString kShClockSource("LFO|DAW", -1);
// Each option pairs by index with an entry of kShDivisionFactors; adding or moving one here means
// doing the same there.
const xrParameterTypeString kShDivision("8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16|32", -1);
const xrParameterTypeString kShPanelColour("Grey|Red|Blue|White|Yellow", -1);
// Takes the curve as a function pointer and reads it through an interpolating wrapper, so
// sh101LfoRateHz may differ slightly from sh101LfoRateExact between the table's points.
const xrParameterInterpolated<xrParameterTypeCustomFunc> kShLfoRate("%.2f", "Hz", &sh101RateCurve);
const xrParameterInterpolated<xrParameterTypeVariableExpPower> kShAttack("s", "%.2f", 0.001f, 3.587f, 0.66f, 2.1f);
const xrParameterInterpolated<xrParameterTypeVariableExp> kShDecay("s", "%.2f", 0.002f, 20.0f, 4.3f);
const xrParameterInterpolated<xrParameterTypeVariableExp> kShRelease("s", "%.2f", 0.002f, 18.0f, 4.3f);
const Sh101SpecialPercent kShAmountWithOff({0.0f}, {"OFF"}, "%.0f", "%", 0, 0, true, 0.0f, 100.0f);
// The value 1.0 is singled out as "Legato". The constructor's default, kNonLegatoGate = 0.99999,
// stays just below it and so means a full-length gate that does not tie into the next step.
const Sh101SpecialPercent kShStepGate({1.0f}, {"Legato"}, "%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const ParameterTypeStringStepSeqNote kShStepNote;

// The voice's kSh101CutoffSpan is the distance in semitones between these two ends. If either end
// moves, keyboard tracking no longer follows the played pitch until that constant is recomputed.
const xrParameterInterpolated<xrParameterTypeExp> kShCutoff("Hz", "%.2f", 10.0f, 20000.0f);
const xrParameterInterpolated<xrParameterTypeVariableExp> kShSubLevel("Hz", nullptr, 0.0f, 1.0f, 4.0f);
const xrParameterTypeCustomMeasurements
    kShSawCurve("%.2f", nullptr,
                {{0.0f, 0.0f}, {0.25f, 0.095934f}, {0.5f, 0.188125f}, {0.75f, 0.510272f}, {1.0f, 1.0f}});
const xrParameterTypeCustomMeasurements
    kShPulseCurve("%.2f", nullptr,
                  {{0.0f, 0.0f}, {0.25f, 0.102438f}, {0.5f, 0.193375f}, {0.75f, 0.513086f}, {1.0f, 1.0f}});
const xrParameterTypeCustomMeasurements
    kShNoiseCurve("%.2f", nullptr, {{0.0f, 0.0f}, {0.25f, 0.13f}, {0.5f, 0.2245f}, {0.75f, 0.65f}, {1.0f, 1.0f}});
// Runs the opposite way to the level curves above: the factor falls from 5 at x = 0 to 1 at x = 1.
const xrParameterTypeCustomMeasurements
    kShSubCompensation("%.2f", nullptr, {{0.0f, 5.0f}, {0.25f, 3.6f}, {0.5f, 2.16f}, {0.75f, 1.625f}, {1.0f, 1.0f}});

// Indexed like kShDivision. Option "4" (index 10) is 1 per beat, "8T" (index 15) is 3, and "8/4"
// (index 0) is 0.125, one step in eight beats.
constexpr float kShDivisionFactors[18] = {0.125f, 0.14285715f, 0.16666667f, 0.2f,  0.25f, 0.33333334f,
                                          0.375f, 0.5f,        0.6666667f,  0.75f, 1.0f,  1.3333334f,
                                          1.5f,   2.0f,        2.6666667f,  3.0f,  4.0f,  8.0f};

// A static row without its index, which the constructor supplies from the position in the list.
// The strings are literals, so the table can keep the bare pointers.
struct Sh101FixedRow {
    const char* id;
    const char* name;
    const xrParameterType* type;
    int group;
    float defaultValue;
};

// Entry i becomes row i, so inserting or swapping entries silently gives parameters the wrong
// index. The reserved entries at 28 to 30 hold their places for the same reason. Defaults are
// normalised values, not plain ones.
const Sh101FixedRow kShFixedRows[51] = {
    {"OutputVolume", "Volume", &kShPercent, 10, 0.25f},
    {"GlobalTranspose", "Transpose", &kShSemitones, 10, 0.5f},
    {"ModWheelLfoAmount", "ModWheel Lfo Amount", &kShPercent, 10, 0.0f},
    {"PortamentoMode", "Portamento Mode", &kShPortamentoMode, 10, 1.0f},
    {"PortamentoTime", "Portamento Time", &kShPortamentoTime, 10, 0.0f},
    {"LfoShape", "Lfo Shape", &kShLfoShape, 1, 0.0f},
    {"LfoSync", "Lfo Sync", &kShOnOff, 1, 0.0f},
    {"LfoSpeed", "Lfo Speed", &kShLfoRate, 1, 0.0f},
    {"LfoPitchModulationAmount", "LFO Pitch Modulation", &kShPercent, 2, 0.0f},
    {"VcoRange", "VCO Range", &kShVcoRange, 2, 1.0f},
    {"PulseWidth", "Pulse Width", &kShPercent, 2, 0.0f},
    {"PulseWidthModulationSource", "PWM Source", &kShPwmSource, 2, 0.5f},
    {"OscSaw", "Saw Level", &kShLevelPercent, 3, 1.0f},
    {"OscPulse", "Pulse Level", &kShLevelPercent, 3, 0.0f},
    {"SubType", "Sub Mode", &kShSubMode, 3, 1.0f},
    {"SubLevel", "Sub Level", &kShLevelPercent, 3, 0.0f},
    {"NoiseLevel", "Noise Level", &kShLevelPercent, 3, 0.0f},
    {"VcfCutoff", "Cutoff", &kShPercent, 4, 1.0f},
    {"VcfReso", "Resonance", &kShPercent, 4, 0.0f},
    {"VcfEnvAmount", "Vcf Env Amount", &kShPercent, 4, 0.0f},
    {"VcfModAmount", "Vcf Mod Amount", &kShPercent, 4, 0.0f},
    {"VcfKeyboardAmount", "Vcf Kbd Amount", &kShPercent, 4, 0.0f},
    {"VcaMode", "VCA Mode", &kShVcaMode, 5, 1.0f},
    {"VcaEnvTrig", "VCA Env Trig", &kShVcaTrigger, 6, 0.5f},
    {"EnvAttack", "Env1 Attack", &kShAttack, 6, 0.1f},
    {"EnvDecay", "Env1 Decay", &kShDecay, 6, 0.5f},
    {"EnvSustain", "Env1 Sustain", &kShPercent, 6, 1.0f},
    {"EnvRelease", "Env1 Release", &kShRelease, 6, 0.25f},
    {"Reserved1", "Reserved", &kShOnOff, 10, 0.0f},
    {"Reserved2", "Reserved", &kShOnOff, 10, 0.0f},
    {"Reserved3", "Reserved", &kShOnOff, 10, 0.0f},
    {"ArpeggiatorUp", "Arp Up", &kShOnOff, 8, 0.0f},
    {"ArpeggiatorDown", "Arp Down", &kShOnOff, 8, 0.0f},
    {"ArpeggiatorUpDown", "Arp Up/Down", &kShOnOff, 8, 0.0f},
    {"ArpeggiatorGate", "Arpeggiator Gate", &kShPercent, 8, 0.5f},
    {"ArpeggiatorHold", "Arpeggiator Hold", &kShOnOff, 8, 0.0f},
    {"ArpeggiatorOctaves", "Arpeggiator Octaves", &kShOctaves, 8, 0.0f},
    {"StepSequencerRecord", "StepSeq Record", &kShOnOff, 9, 0.0f},
    {"StepSequencerPlayback", "StepSeq Playback", &kShOnOff, 9, 0.0f},
    {"StepSequencerClear", "StepSeq Reset", &kShOnOff, 9, 0.0f},
    {"StepSequencerTimeShiftLeft", "StepSeq Shift Left", &kShOnOff, 9, 0.0f},
    {"StepSequencerTimeShiftRight", "StepSeq Shift Right", &kShOnOff, 9, 0.0f},
    {"StepSequencerCurrentStep", "StepSeq Step", &kShCurrentStep, 9, 0.0f},
    {"StepSequencerNumPlaybackSteps", "StepSeq Playback Steps", &kShPlaybackSteps, 9, 1.0f},
    {"StepSequencerTie", "StepSeq Tie", &kShOnOff, 9, 0.0f},
    {"StepSequencerLegato", "StepSeq Legato", &kShOnOff, 9, 0.0f},
    {"StepSequencerRest", "StepSeq Rest", &kShOnOff, 9, 0.0f},
    {"StepSequencerTranspose", "StepSeq Transpose", &kShSemitones, 9, 0.5f},
    {"StepSequencerClockSource", "Arp/Seq Clock Source", &kShClockSource, 8, 0.0f},
    {"StepSequencerStepSpeed", "Arp/Seq Speed", &kShDivision, 8, 0.0f},
    {"StepSequencerSwing", "Arp/Seq Swing", &kShPercent, 8, 0.0f},
};

// These land at rows 435 to 440, straight after the generated step rows, and end where
// kReservedFirst = 441 begins.
const Sh101FixedRow kShLateRows[6] = {
    {"StepSequencerLocked", "StepSeq Locked", &kShOnOff, 9, 0.0f},
    {"FrontPanelColor", "Front Panel Color", &kShPanelColour, 10, 0.0f},
    {"LofiOnOff", "Lo-Fi", &kShOnOff, 7, 0.0f},
    {"DecimatorAmount", "Decimator", &kShAmountWithOff, 7, 0.0f},
    {"BitCrushAmount", "Bitcrush", &kShAmountWithOff, 7, 0.0f},
    {"LofiDryWet", "Lo-Fi Dry/Wet", &kShPercent, 7, 0.5f},
};

} // namespace

// Fills every index from 0 to kCount - 1 once: fixed rows 0 to 50, notes from 51, gates from 179,
// enables from 307, late rows from 435 and reserved rows from 441. Each step block is 128 rows
// long, so changing kSteps shifts the start of all that follows.
Sh101ParameterTable::Sh101ParameterTable() {
    using namespace Sh101Rows;
    auto put = [this](int index, const Sh101FixedRow& row) {
        entries[static_cast<std::size_t>(index)] = {row.id, row.name,  row.type,         nullptr,
                                                    index,  row.group, row.defaultValue, 0};
    };
    // The row's index in decimal is its id, while the name counts steps from 1: gate 3 is row 179
    // + 3 - 1 = 181, with id "181" and name "Gate 3". The entry keeps the pointers that names
    // returns, so names has to live as long as entries.
    auto putStep = [this](int index, const char* prefix, int k, const xrParameterType* type, float value) {
        const char* id = names.add(std::to_string(index));
        const char* name = names.addNumbered(prefix, static_cast<uint64_t>(k));
        entries[static_cast<std::size_t>(index)] = {id, name, type, "", index, 9, value, 0};
    };
    for (int i = 0; i < 51; ++i)
        put(i, kShFixedRows[i]);
    for (int k = 1; k <= kSteps; ++k) {
        putStep(kStepNote1 + k - 1, "Note ", k, &kShStepNote, 1.0f);
        putStep(kStepGate1 + k - 1, "Gate ", k, &kShStepGate, kNonLegatoGate);
        putStep(kStepEnable1 + k - 1, "Step ", k, &kShOnOff, 1.0f);
    }
    for (int i = 0; i < 6; ++i)
        put(kStepSequencerLocked + i, kShLateRows[i]);
    // The reserved rows share one name, so only the numeric id tells them apart.
    for (int c = kReservedFirst; c < kCount; ++c)
        entries[static_cast<std::size_t>(c)] = {
            names.add(std::to_string(c)), "Reserved", &kShOnOff, nullptr, c, 10, 0.0f, 0};
}

// Swaps only the type pointer; the stored default and the index stay, so the same normalised value
// is then read on the other scale. The cast gives both branches of the conditional one common
// pointer type.
void Sh101ParameterTable::setLfoSpeedSynced(bool synced) noexcept {
    entries[Sh101Rows::kLfoSpeed].type = synced ? static_cast<const xrParameterType*>(&kShDivision) : &kShLfoRate;
}

float sh101LfoRateHz(float x) noexcept {
    return kShLfoRate.normalisedToPlain(x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x));
}
float sh101LfoRateExact(float x) noexcept {
    return sh101RateCurve(x);
}
// An index outside the table is held to its nearest end, so -1 reads as option 0 and 20 as option
// 17.
float sh101DivisionFactor(int index) noexcept {
    return kShDivisionFactors[index < 0 ? 0 : (index > 17 ? 17 : index)];
}
float sh101CutoffHz(float v) noexcept {
    return kShCutoff.normalisedToPlain(v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v));
}
// Passes x on unclamped, as do the decay, release and mixer curve functions below, except
// sh101SubLevelCurve. Callers are expected to supply a normalised value.
float sh101AttackSeconds(float x) noexcept {
    return kShAttack.normalisedToPlain(x);
}
float sh101DecaySeconds(float x) noexcept {
    return kShDecay.normalisedToPlain(x);
}
float sh101ReleaseSeconds(float x) noexcept {
    return kShRelease.normalisedToPlain(x);
}
float sh101SawCurve(float x) noexcept {
    return kShSawCurve.normalisedToPlain(x);
}
float sh101PulseCurve(float x) noexcept {
    return kShPulseCurve.normalisedToPlain(x);
}
float sh101NoiseCurve(float x) noexcept {
    return kShNoiseCurve.normalisedToPlain(x);
}
float sh101SubCompensation(float x) noexcept {
    return kShSubCompensation.normalisedToPlain(x);
}
float sh101SubLevelCurve(float x) noexcept {
    return kShSubLevel.normalisedToPlain(x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x));
}

// Entry 0 is 2^-3 = 0.125, entry 488 is 1 and entry 976 is 8, so the range of modulation is three
// octaves either way. The entries above 976 continue the curve to about 9.77, giving room for
// interpolation past the nominal top. The vector is static, so the returned pointer stays valid
// between calls.
const float* sh101PitchModTable() noexcept {
    static const std::vector<float> table = [] {
        std::vector<float> t(1024);
        for (std::size_t k = 0; k < t.size(); ++k)
            t[k] = std::exp2(3.0f * (2.0f * static_cast<float>(k) / 976.0f - 1.0f));
        return t;
    }();
    return table.data();
}

} // namespace Vantor::Q6Z::SH101
