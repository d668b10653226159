/*
 * Supplies the value types that the parameter rows point to: numeric ranges with their text
 * format, and option lists written as one string with "|" between entries. Each function holds its
 * type as a function-local static, built on the first call and then shared by every synth in the
 * process, so rows can keep its address. An option is known by its position alone, which makes the
 * order and number of entries part of each parameter's meaning. The target list is built from the
 * table's own row names, and a lookup at the end turns a tempo division into a rate.
 */
#include "dsp/instruments/fm6/Fm6ParameterTypes.h"

#include "dsp/core/base/Q6Processor.h"
#include "dsp/instruments/fm6/Fm6Rows.h"

#include <string>

namespace Vantor::Q6Z::FM6::Fm6Types {

namespace {

// The reference order for all three effect lists: 28 entries, from 0 "Off" to 27 "Gated Reverb".
// Inserting an effect in the middle moves every later one, so the other two lists must change in
// step.
constexpr const char* kEffectList = "Off|Chorus|MultiChorus|Ensemble|Tremolo|Delay|Tape Delay|Multitap Delay|Highpass|"
                                    "EQ (Parametric)|EQ (3 bands)|Phaser|Phase (vintage)|Flanger|Flanger (vintage)|"
                                    "Amp Sim|TalkBox|FuzzWah|Tube Drive|Overdrive|Decimator|Compressor|Maximizer|"
                                    "Expander|Enhancer|Reverb|Spring Reverb|Gated Reverb";
// The two shorter lists keep empty entries so that option i means the same effect everywhere.
constexpr const char* kGlobal2List = "Off|Chorus|MultiChorus|Ensemble|Tremolo|Delay|Tape Delay|Multitap Delay|"
                                     "Highpass|EQ (Parametric)|EQ (3 bands)|Phaser|Phase (vintage)|Flanger|"
                                     "Flanger (vintage)||TalkBox|FuzzWah|Tube Drive|Overdrive||Compressor|Maximizer|"
                                     "Expander|Enhancer||Spring Reverb|Gated Reverb";
// The four bars after "Expander" (23) stand for the empty entries 24 to 27 and keep this list at
// 28. The length matters as well as the order, because a 0..1 value is scaled by the number of
// entries.
constexpr const char* kBusList = "Off|Chorus||Ensemble|Tremolo|Delay||Multitap Delay|Highpass||EQ (3 bands)|Phaser|"
                                 "Phase (vintage)||Flanger (vintage)||||Tube Drive|||Compressor||Expander||||";
// Note lengths from longest to shortest, D dotted and T triplet. The 17 entries must stay in step
// with kCycles in divisionCyclesPerBeat.
constexpr const char* kDivisions = "8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16";

} // namespace

const xrParameterType& levelDb() {
    static const xrParameterTypedB type("%+.1f", "dB", 0, 0, true, -100.0f, 6.0f, "-Inf");
    return type;
}
const xrParameterType& semitones() {
    static const xrParameterTypeInt type("%+d", "Semitones", -48, 96, true, 12);
    return type;
}
const xrParameterType& cents() {
    static const xrParameterTypeInt type("%+d", "Cents", -50, 100, true, 10);
    return type;
}
const xrParameterType& notes() {
    static const xrParameterTypeInt type("%d", "Notes", 2, 14, true, 1);
    return type;
}
const xrParameterType& pan() {
    static const xrParameterTypePan type("LCR", nullptr, 0, 0, true, 0.0f, 128.0f);
    return type;
}
const xrParameterType& percent() {
    static const xrParameterTypePercent type("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
    return type;
}
// The middle, 0.5, is 0 %, which is why rows without a bias default to 0.5; read linearly, the
// 0.75 of "VelCurve2" is +50 %.
const xrParameterType& biPercent() {
    static const xrParameterTypeBiPercent type("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
    return type;
}
const xrParameterType& ratio() {
    static const xrParameterTypeFloat type("%02.4f", nullptr, 0, 0, true, 0.0f, 64.0f);
    return type;
}
const xrParameterType& offset() {
    static const xrParameterTypeFloat type("%3.2f", nullptr, 0, 0, true, -9999.0f, 9999.0f);
    return type;
}
const xrParameterType& formant() {
    static const xrParameterTypeFloat type("%.2f", nullptr, 0, 0, true, 0.0f, 10.0f);
    return type;
}
const xrParameterType& timeScale() {
    static const xrParameterTypeFloat type("%3.2f", "%", 0, 0, true, 10.0f, 100.0f);
    return type;
}
const xrParameterType& stretch() {
    static const xrParameterTypeFloat type("%3.2f", "%", 0, 0, true, 100.0f, 400.0f);
    return type;
}
const xrParameterType& onOff() {
    static const xrParameterTypeOnOff type("%d", nullptr, 0, 1, true, 1);
    return type;
}
const xrParameterType& rampMs() {
    static const xrParameterTypeSquared type("%.2f", "ms", 0, 0, true, 10.0f, 10000.0f);
    return type;
}
const xrParameterType& delayMs() {
    static const xrParameterTypeSquared type("%.2f", "ms", 0, 0, true, 0.0f, 15000.0f);
    return type;
}
// The range starts at 0.5 ms, so an attack row at its default 0.0 is still not instant. Decay (1
// ms) and release (10 ms) have a floor too, while delay and glide can reach 0.
const xrParameterType& attackMs() {
    static const xrParameterTypeSquared type("%.2f", "ms", 0, 0, true, 0.5f, 10000.0f);
    return type;
}
const xrParameterType& decayMs() {
    static const xrParameterTypeSquared type("%.2f", "ms", 0, 0, true, 1.0f, 10000.0f);
    return type;
}
const xrParameterType& releaseMs() {
    static const xrParameterTypeSquared type("%.2f", "ms", 0, 0, true, 10.0f, 5000.0f);
    return type;
}
const xrParameterType& glideMs() {
    static const xrParameterTypeSquared type("%.2f", "ms", 0, 0, true, 0.0f, 2000.0f);
    return type;
}
const xrParameterType& sampleDecayMs() {
    static const xrParameterTypeSquared type("%.2f", "ms", 0, 0, true, 10.0f, 5000.0f);
    return type;
}
// Value 1.0 reads "OFF" instead of 5000 ms. The range equals that of sampleDecayMs, so changing
// between the two forms alters only the meaning of the top value.
const SampleDecayWithOff& sampleDecayWithOff() {
    static const SampleDecayWithOff type({1.0f}, {"OFF"}, "%.2f", "ms", 0, 0, true, 10.0f, 5000.0f);
    return type;
}
// An exponential range cannot start at 0, so the lower ends here and in the two types below must
// stay above it.
const xrParameterInterpolated<xrParameterTypeExp>& lfoRate() {
    static const xrParameterInterpolated<xrParameterTypeExp> type("Hz", "%.2f", 0.1f, 50.0f);
    return type;
}
const xrParameterInterpolated<xrParameterTypeExp>& cutoff() {
    static const xrParameterInterpolated<xrParameterTypeExp> type("Hz", nullptr, 55.0f, 20000.0f);
    return type;
}
const xrParameterInterpolated<xrParameterTypeExp>& resonance() {
    static const xrParameterInterpolated<xrParameterTypeExp> type(nullptr, "%.1f", 0.707f, 20.0f);
    return type;
}

const xrParameterTypeString& voiceMode() {
    static const xrParameterTypeString type("Legato|Retrigger|2|3|4|5|6|7|Poly", -1);
    return type;
}
const xrParameterTypeString& noteCounterMode() {
    static const xrParameterTypeString type("Wrap|Random|Ping Pong", -1);
    return type;
}
const xrParameterTypeString& envelopeMode() {
    static const xrParameterTypeString type("DADSR|LOOP|ONE-SHOT", -1);
    return type;
}
// The leading "OFF" shifts each division up by one against lfoDivision: "4" is entry 10 there and
// 11 here. Subtract 1 before using such an index with divisionCyclesPerBeat.
const xrParameterTypeString& envelopeSync() {
    static const xrParameterTypeString type((std::string("OFF|") + kDivisions).c_str(), -1);
    return type;
}
const xrParameterTypeString& lfoDivision() {
    static const xrParameterTypeString type(kDivisions, -1);
    return type;
}
// Even appending an entry moves existing values. With 24 options HP1 (12) is 12/23; with 25 the
// same value gives int(12/23 x 24 + 0.5) = 13, which is BR2.
const xrParameterTypeString& filterType() {
    static const xrParameterTypeString type("OFF|LP4|LP3|LP2|LP1|BP2|BP4|HP2+LP1|HP3+LP1|HP4|HP3|HP2|HP1|BR2|BR4|"
                                            "BR2+LP1|BR2+LP2|HP1+BR2|BP2+BR2|HP1+LP2|HP1+LP3|AP3|AP3+LP1|HP1+AP3",
                                            -1);
    return type;
}
const xrParameterTypeString& lfoWaveform() {
    static const xrParameterTypeString type("RAMP UP|RAMP DOWN|TRIANGLE|SINE|SQUARE|RND1|RND2", -1);
    return type;
}
const xrParameterTypeString& globalEffect1() {
    static const xrParameterTypeString type(kEffectList, -1);
    return type;
}
const xrParameterTypeString& globalEffect2() {
    static const xrParameterTypeString type(kGlobal2List, -1);
    return type;
}
const xrParameterTypeString& busEffect() {
    static const xrParameterTypeString type(kBusList, -1);
    return type;
}
// Env1 to Env6 are entries 11 to 16, Macro1 to Macro8 are 19 to 26, and 0 means no source.
const xrParameterTypeString& modulationSource() {
    static const xrParameterTypeString type(
        "None|Mod Wheel|Expression|Breath Control|CC4|CC68|CC65 (FS2)|CC66|Channel Pressure|Poly Aftertouch|"
        "Pitch Bend|Env1|Env2|Env3|Env4|Env5|Env6|Ramp1|Ramp2|Macro1|Macro2|Macro3|Macro4|Macro5|Macro6|Macro7|"
        "Macro8|Lfo1|Lfo2|Note|Velocity1|Velocity2|Random1|Random2|NoteCounter1|NoteCounter2",
        -1);
    return type;
}
const xrParameterTypeString& modulationType() {
    static const xrParameterTypeString type("Bipolar|Unipolar|Bipolar (scaled)|Unipolar (reverse)", -1);
    return type;
}
const xrParameterTypeString& shaper() {
    static const xrParameterTypeString type("OFF|Square|Cubic|InvSquare|InvCubic|SquareRoot|CubeRoot|Sine|DoubleSine|"
                                            "Quantize0025|Quantize0050|Quantize0075|Quantize2550|Quantize5075|"
                                            "Quantize75100",
                                            -1);
    return type;
}
// Only the first call uses the rows argument; later calls return the same list whatever table they
// pass. This works because every table gives its target rows the same names. Those names must be
// set before the first call.
const xrParameterTypeString& modulationTarget(const xrParameterEntry* rows) {
    // The initialiser runs once even if several synths are built at the same time on different
    // threads; the others wait for it.
    static const xrParameterTypeString type = [rows] {
        std::string list;
        // Entry i has to be row i, since the chosen index is used as a row number. A "|" inside a
        // row name would split it in two and shift all later targets.
        for (int i = 0; i < Fm6Rows::kTargetCount; ++i) {
            if (i > 0)
                list += '|';
            list += rows[i].name;
        }
        return xrParameterTypeString(list.c_str(), -1);
    }();
    return type;
}
// Returned non-const, unlike the other types, so that the options can be filled in later. There is
// one list for all synths.
SharedOptionList& attackSample() {
    // Empty until the sample layer fills it from the instrument's sample list.
    static SharedOptionList type;
    return type;
}

// One cycle lasts one note of the division, so the result is 1 over its length in quarter-note
// beats: "8/4" lasts 8 beats and gives 0.125, "4D" 1.5 beats and 2/3, "8T" a third of a beat and
// 3.
float divisionCyclesPerBeat(int division) noexcept {
    static constexpr float kCycles[17] = {0.125f, 1.0f / 7.0f, 1.0f / 6.0f, 0.2f,  0.25f, 1.0f / 3.0f,
                                          0.375f, 0.5f,        2.0f / 3.0f, 0.75f, 1.0f,  4.0f / 3.0f,
                                          1.5f,   2.0f,        8.0f / 3.0f, 3.0f,  4.0f};
    // An index out of range takes the nearest end: below 0 gives "8/4", above 16 gives "16".
    return kCycles[division < 0 ? 0 : (division > 16 ? 16 : division)];
}

} // namespace Vantor::Q6Z::FM6::Fm6Types
