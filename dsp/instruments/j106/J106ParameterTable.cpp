/*
 * Converts the J106's normalised 0..1 parameter values to plain units and labels, and gives the
 * synth's code the same conversions. Shared type objects hold the ranges and label lists, and the
 * table rows point to them, so one object can serve many rows. The conversion functions near the
 * end call those same objects, which keeps the values used for sound in step with the rows. The
 * pitch modulation table is separate and is filled on first use. Callers receive pointers into
 * static storage and must not free them.
 */
#include "dsp/instruments/j106/J106Parameters.h"

#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6ParameterTypeNamed.h"

#include <array>
#include <cmath>

namespace Vantor::Q6Z::J106 {

namespace {

const xrParameterTypePercent kJ106Percent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kJ106OnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeInt kJ106Bend("%d", nullptr, 0, 12, true, 1);
const xrParameterTypeInt kJ106Octaves("%d", "Oct", 1, 2, true, 1);
const xrParameterTypeInt kJ106Semi("%d", "semi", 0, 127, true, 1);
const xrParameterTypeSquared kJ106Glide("%.2f", "s", 0, 0, true, 0.01f, 5.0f);
const xrParameterTypeFloat kJ106Hpf("%.2f", "Hz", 0, 0, true, 50.0f, 3000.0f);
const xrParameterInterpolated<xrParameterTypeVariableExp> kJ106Env("s", nullptr, 0.001f, 12.0f, 5.0f);
const xrParameterInterpolated<xrParameterTypeVariableExp> kJ106LfoTime("s", "%.3f", 0.0f, 3.0f, 5.8f);
const xrParameterInterpolated<xrParameterTypeExp> kJ106Rate("Hz", "%.2f", 0.1f, 30.0f);
// The range runs far past hearing. J106Voice::render clamps the converted value to 22000 Hz, which
// on an exponential scale is reached at about 0.82, so the rest of the travel is headroom that
// negative modulation has to use up before the filter starts to close.
const xrParameterInterpolated<xrParameterTypeExp> kJ106Cutoff("Hz", "%.2f", 40.0f, 90000.0f);
// The label order must match kJ106DivisionMultipliers entry by entry, since one index selects from
// both.
const xrParameterTypeString kJ106Division("8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16|32", -1);
const xrParameterTypeString kJ106Poly("Legato|Retrigger|2|3|4|5|6|7|Poly", -1);
// J106Settings::glideMode counts these labels from 0 and J106Voice::setupGlide tests for 1 and 2,
// so reordering them would change how notes glide.
const xrParameterTypeString kJ106GlideMode("Off|Legato|All", -1);
const xrParameterTypeString kJ106VoiceMode("SINGLE|UNISON|CHORD", -1);
const xrParameterTypeString kJ106PwmSource("Lfo|Manual|Env1|Env2", -1);
const xrParameterTypeString kJ106EnvDir("Normal|Invert", -1);
const xrParameterTypeString kJ106VcaMode("Env1|Env2|Gate", -1);
const xrParameterTypeString kJ106LfoShape("Ramp Up|Ramp Down|Triangle|Sine|Square|Positive Square|RND1|RND2", -1);
const xrParameterTypeString kJ106LfoTrigger("Auto|Manual", -1);
const xrParameterTypeString
    kJ106ArpMode("As Played|Up|Down|Up & Down|Up & Down Repeat|Down & Up|Down & Up Repeat|Random", -1);
const xrParameterTypeString kJ106Noise("Modern|Vintage", -1);

// Cycles per beat, a beat being a quarter note. Label "4" at index 10 gives 1.0, "8/4" at index 0
// lasts eight beats and gives 0.125, and the dotted eighth "8D" at index 11 lasts 0.75 beats and
// gives 4/3.
constexpr float kJ106DivisionMultipliers[18] = {0.125f, 1.0f / 7.0f, 1.0f / 6.0f, 0.2f,  0.25f, 1.0f / 3.0f,
                                                0.375f, 0.5f,        2.0f / 3.0f, 0.75f, 1.0f,  4.0f / 3.0f,
                                                1.5f,   2.0f,        8.0f / 3.0f, 3.0f,  4.0f,  8.0f};

// The fifth value of a row repeats its own position, 0..64, and the seventh is the default on the
// normalised scale. The bend ranges' 0.0833333 is 1/12, one semitone of 0..12. The arpeggiator
// speed's 0.764706 is 13/17, which is division index 13 ("8", two cycles per beat) and fits the
// arpeggiator sync row defaulting to on. The group number in the sixth place does not rise
// steadily, so rows cannot be found by assuming sorted groups. A further row needs
// kJ106ParameterCount raised as well.
const xrParameterEntry kJ106Table[kJ106ParameterCount] = {
    {"OutputVolume", "Volume", &kJ106Percent, nullptr, 0, 0, 0.5f, 0},
    {"Polyphony", "Polyphony", &kJ106Poly, nullptr, 1, 0, 0.5f, 0},
    {"AnalogueNess", "Analog", &kJ106Percent, nullptr, 2, 0, 0.0f, 0},
    {"GlideMode", "Glide Mode", &kJ106GlideMode, nullptr, 3, 0, 0.0f, 0},
    {"GlideTime", "Glide Time", &kJ106Glide, nullptr, 4, 0, 0.0f, 0},
    {"OscVoiceMode", "Voice Mode", &kJ106VoiceMode, nullptr, 5, 1, 0.0f, 0},
    {"UnisonDetuneAmount", "Unison Detune", &kJ106Percent, nullptr, 6, 1, 0.0f, 0},
    {"Osc1Saw", "Saw", &kJ106OnOff, nullptr, 7, 1, 1.0f, 0},
    {"Osc1Pulse", "Pulse", &kJ106OnOff, nullptr, 8, 1, 0.0f, 0},
    {"SubOn", "Sub", &kJ106OnOff, nullptr, 9, 1, 0.0f, 0},
    {"SubLevel", "Sub Level", &kJ106Percent, nullptr, 10, 1, 0.0f, 0},
    {"NoiseLevel", "Noise Level", &kJ106Percent, nullptr, 11, 1, 0.0f, 0},
    {"PulseWidthModulation", "PWM", &kJ106Percent, nullptr, 12, 1, 0.0f, 0},
    {"LfoPitchModulationAmount", "LFO Pitch Modulation", &kJ106Percent, nullptr, 13, 1, 0.0f, 0},
    {"PulseWidthModulationSource", "PWM Source", &kJ106PwmSource, nullptr, 14, 1, 0.5f, 0},
    {"ChordModeRecord", "Chord Record", &kJ106OnOff, nullptr, 15, 1, 0.0f, 0},
    {"ChordModeShift1", "Chord Note 1", &kJ106Semi, nullptr, 16, 1, 0.0f, 0},
    {"ChordModeShift2", "Chord Note 2", &kJ106Semi, nullptr, 17, 1, 0.0f, 0},
    {"ChordModeShift3", "Chord Note 3", &kJ106Semi, nullptr, 18, 1, 0.0f, 0},
    {"VcfCutoff", "VCF Cutoff", &kJ106Cutoff, nullptr, 19, 2, 1.0f, 0},
    {"VcfReso", "VCF Reso", &kJ106Percent, nullptr, 20, 2, 0.0f, 0},
    {"VcfKeyboardAmount", "VCF Kbd Amount", &kJ106Percent, nullptr, 21, 2, 0.0f, 0},
    {"VcfEnvAmount", "VCF Env Amount", &kJ106Percent, nullptr, 22, 2, 0.0f, 0},
    {"VcfLfoAmount", "VCF Lfo Amount", &kJ106Percent, nullptr, 23, 2, 0.0f, 0},
    {"VcfEnvInvert", "VCF Env Direction", &kJ106EnvDir, nullptr, 24, 2, 0.0f, 0},
    {"VcfVelocity", "VCF Velocity", &kJ106Percent, nullptr, 25, 2, 0.0f, 0},
    {"HpfFrequency", "HPF Cutoff", &kJ106Hpf, nullptr, 26, 2, 0.0f, 0},
    {"VcaMode", "VCA Mode", &kJ106VcaMode, nullptr, 27, 3, 0.0f, 0},
    {"VcaVelocity", "VCA Velocity", &kJ106Percent, nullptr, 28, 3, 0.0f, 0},
    {"EnvAttack", "Env1 Attack", &kJ106Env, nullptr, 29, 4, 0.1f, 0},
    {"EnvDecay", "Env1 Decay", &kJ106Env, nullptr, 30, 4, 0.5f, 0},
    {"EnvSustain", "Env1 Sustain", &kJ106Percent, nullptr, 31, 4, 1.0f, 0},
    {"EnvRelease", "Env1 Release", &kJ106Env, nullptr, 32, 4, 0.25f, 0},
    {"Env2Attack", "Env2 Attack", &kJ106Env, nullptr, 33, 5, 0.1f, 0},
    {"Env2Decay", "Env2 Decay", &kJ106Env, nullptr, 34, 5, 0.5f, 0},
    {"Env2Sustain", "Env2 Sustain", &kJ106Percent, nullptr, 35, 5, 1.0f, 0},
    {"Env2Release", "Env2 Release", &kJ106Env, nullptr, 36, 5, 0.25f, 0},
    {"LfoShape", "Lfo Shape", &kJ106LfoShape, nullptr, 37, 6, 0.0f, 0},
    {"LfoSync", "Lfo Sync", &kJ106OnOff, nullptr, 38, 6, 0.0f, 0},
    {"LfoResync", "Lfo Resync", &kJ106OnOff, nullptr, 39, 6, 0.0f, 0},
    {"LfoSpeed", "Lfo Speed", &kJ106Rate, nullptr, 40, 6, 0.0f, 0},
    {"LfoDelay", "Lfo Delay", &kJ106LfoTime, nullptr, 41, 6, 0.0f, 0},
    {"LfoRamp", "Lfo Ramp", &kJ106LfoTime, nullptr, 42, 6, 0.0f, 0},
    {"LfoTriggerMode", "Lfo Trigger Mode", &kJ106LfoTrigger, nullptr, 43, 6, 0.0f, 0},
    {"LfoTrigger", "Lfo Trigger", &kJ106OnOff, nullptr, 44, 6, 0.0f, 0},
    {"ModWheelParameter", "ModWheel", &kJ106Percent, nullptr, 45, 7, 0.0f, 0},
    {"PitchBendUpRange", "Pitch Bend Up", &kJ106Bend, nullptr, 46, 7, 0.0833333f, 0},
    {"PitchBendDownRange", "Pitch Bend Down", &kJ106Bend, nullptr, 47, 7, 0.0833333f, 0},
    {"ModWheelLfoDco", "Lfo ModWheel DCO", &kJ106Percent, nullptr, 48, 7, 0.0f, 0},
    {"ModWheelLfoVcf", "Lfo ModWheel VCF", &kJ106Percent, nullptr, 49, 7, 0.0f, 0},
    {"PitchBendVcf", "Pitch Bend VCF", &kJ106Percent, nullptr, 50, 7, 0.0f, 0},
    {"ChorusMode1", "Chorus I", &kJ106OnOff, nullptr, 51, 9, 0.0f, 0},
    {"ChorusMode2", "Chorus II", &kJ106OnOff, nullptr, 52, 9, 0.0f, 0},
    {"ChorusNoiseOnOff", "Chorus Noise", &kJ106OnOff, nullptr, 53, 9, 0.0f, 0},
    {"ChorusDryWetMix", "Chorus Dry/Wet Mix", &kJ106Percent, nullptr, 54, 9, 0.5f, 0},
    {"ArpeggiatorOnOff", "Arpeggiator On", &kJ106OnOff, nullptr, 55, 8, 0.0f, 0},
    {"ArpeggiatorSync", "Arpeggiator Sync", &kJ106OnOff, nullptr, 56, 8, 1.0f, 0},
    {"ArpeggiatorSpeed", "Arpeggiator Speed", &kJ106Rate, nullptr, 57, 8, 0.764706f, 0},
    {"ArpeggiatorRange", "Arpeggiator Range", &kJ106Octaves, nullptr, 58, 8, 0.0f, 0},
    {"ArpeggiatorHold", "Arpeggiator Hold", &kJ106OnOff, nullptr, 59, 8, 0.0f, 0},
    {"ArpeggiatorGate", "Arpeggiator Gate", &kJ106Percent, nullptr, 60, 8, 0.5f, 0},
    {"ArpeggiatorMode", "Arpeggiator Mode", &kJ106ArpMode, nullptr, 61, 8, 0.5f, 0},
    {"FilterSaturation", "VCF Saturation", &kJ106Percent, nullptr, 62, 2, 0.5f, 0},
    {"FilterDrive", "VCF Drive", &kJ106Percent, nullptr, 63, 2, 0.2f, 0},
    {"NoiseModel", "Noise Type", &kJ106Noise, nullptr, 64, 1, 0.0f, 0},
};

// Covers one octave either way: entry 0 is 0.5, entry 488 is 1.0 (no change) and entry 976 is 2.0.
// The entries beyond 976 continue the curve to about 2.14, so interpolation at the very top still
// finds a right-hand neighbour.
std::array<float, 1024> j106BuildPitchModTable() noexcept {
    std::array<float, 1024> t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = std::exp2(2.0f * static_cast<float>(i) / 976.0f - 1.0f);
    return t;
}

} // namespace

// The bare pointer carries no length; callers have to bound their loops with kJ106ParameterCount.
const xrParameterEntry* j106ParameterTable() noexcept {
    return kJ106Table;
}
// Rows 40 and 57 of the static table hold this same address, so putting it back into an instance's
// copy restores the row's free-running type.
const xrParameterType* j106RateType() noexcept {
    return &kJ106Rate;
}
// None of the static rows points to this type, so this accessor is how other code gets hold of it.
const xrParameterType* j106DivisionType() noexcept {
    return &kJ106Division;
}

// Out-of-range indices take the nearest end: -3 gives 0.125 and 40 gives 8.0.
float j106DivisionMultiplier(int index) noexcept {
    return kJ106DivisionMultipliers[index < 0 ? 0 : (index > 17 ? 17 : index)];
}

float j106CutoffHz(float x) noexcept {
    return kJ106Cutoff.normalisedToPlain(x);
}
float j106RateHz(float x) noexcept {
    return kJ106Rate.normalisedToPlain(x);
}
float j106EnvelopeSeconds(float x) noexcept {
    return kJ106Env.normalisedToPlain(x);
}
float j106LfoSeconds(float x) noexcept {
    return kJ106LfoTime.normalisedToPlain(x);
}
float j106GlideSeconds(float x) noexcept {
    return kJ106Glide.normalisedToPlain(x);
}
float j106HighPassHz(float x) noexcept {
    return kJ106Hpf.normalisedToPlain(x);
}

// A function-local static is initialised once even if several threads arrive together, but the
// first caller waits for 1024 exp2 calls. Calling it ahead of rendering keeps that work off the
// audio thread.
const float* j106PitchModTable() noexcept {
    // Built once, at the first call (the first synth's construction), shared by every instance.
    static const std::array<float, 1024> table = j106BuildPitchModTable();
    // The pointer stays valid until static destruction, so a voice can fetch it once per block and
    // index it directly.
    return table.data();
}

} // namespace Vantor::Q6Z::J106
