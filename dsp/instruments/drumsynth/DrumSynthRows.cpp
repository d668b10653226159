/*
 * Describes the drum synth's parameters as one constant table, where a row ties a parameter's
 * names to the type that words its value and to its default position. The types are built first,
 * the rows point at them, and a few rows are then copied with another type for the cases where a
 * setting changes their meaning. The functions at the end hand out pointers and references into
 * this static data, so callers own nothing and must not free it. Instrument numbers index several
 * parallel lists here, which have to keep the same order.
 */
#include "dsp/instruments/drumsynth/DrumSynthRows.h"

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TypeText.h"

namespace Vantor::Q6Z::DrumSynth::DrumSynthTable {

// Writes "Off" for a position under 0.001 and leaves the rest of the range to the exponential base
// type. The position 0.0005 reads "Off", while 0.001 itself already goes to the base. A negative
// position also reads "Off"; a NaN fails the comparison and reaches the base.
void GlideType::valueText(char* buffer, std::size_t size, float x) const {
    // This limit has to equal the one in unitText. With two different limits, a position between
    // them would show "Off" followed by a unit, or a number without one.
    if (x < 0.001f) {
        TypeText::copy(buffer, size, "Off");
        // Returning here keeps the base type from overwriting "Off" with a number in the same
        // buffer.
        return;
    }
    // The call is qualified with the base class on purpose: an unqualified valueText would call
    // this override again and recurse without end.
    xrParameterTypeExp::valueText(buffer, size, x);
}

// Blanks the unit for the positions that valueText words as "Off", so that the two texts can be
// joined by a caller without giving a time unit to a switched-off glide.
void GlideType::unitText(char* buffer, std::size_t size, float x) const {
    if (x < 0.001f) {
        // The buffer is written even though there is nothing to show; otherwise a caller that
        // reuses it would still find the unit of the previous value there.
        TypeText::copy(buffer, size, "");
        return;
    }
    xrParameterTypeExp::unitText(buffer, size, x);
}

namespace {

// The unit is an argument of its own, as value and unit are written by separate methods. Inside
// the printf-style format a literal percent sign would have to be doubled.
const xrParameterTypePercent kPct("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
// The plus flag prints a sign on positive numbers too, so 25 reads "+25". The range is symmetric
// about zero, and the rows of this type default to 0.5, the middle of -100 to 100, which stands
// for no change.
const xrParameterTypeBiPercent kBip("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
// Unlike the other types here it takes an extra text, "-Inf", beside its number format. The range
// is lopsided, 112 dB wide with 12 dB above zero, so the middle position must not be taken for 0
// dB.
const xrParameterTypedB kDb("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");
// The limits are the integers 0 and 1 to suit the %d format. The rows that use it therefore have
// defaults of exactly 0.0 or 1.0.
const xrParameterTypeOnOff kOnOff("%d", nullptr, 0, 1, true, 1);
// Takes no arguments: its range, unit and format come from the class's own default constructor, so
// a change to the glide range is made there and not in this list.
const GlideType kGlideType;
const xrParameterTypeFloat kHz30_80("%.0f", "Hz", 0, 0, true, 30.0f, 80.0f);
// The normal range of the two tonal frequency rows. The table holds this type for them, in
// agreement with their X10 switches, which default to off.
const xrParameterTypeFloat kHz30_1000("%.0f", "Hz", 0, 0, true, 30.0f, 1000.0f);
// Both ends are ten times those of kHz30_1000. Keep the two in step: turning the X10 switch on
// changes the type used to read the frequency position, from 30-1000 Hz to 300-10000 Hz.
const xrParameterTypeFloat kHz300_10000("%.0f", "Hz", 0, 0, true, 300.0f, 10000.0f);
const xrParameterTypeFloat kHz100_4000("%.0f", "Hz", 0, 0, true, 100.0f, 4000.0f);
// Two decimals, where the longer millisecond ranges below print whole numbers: over a span of just
// 10 ms, whole steps would make clearly different settings read alike.
const xrParameterTypeFloat kMs10("%.2f", "ms", 0, 0, true, 0.0f, 10.0f);
const xrParameterTypeFloat kMs50("%.0f", "ms", 0, 0, true, 0.0f, 50.0f);
const xrParameterTypeFloat kMs100("%.0f", "ms", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kMs200("%.0f", "ms", 0, 0, true, 0.0f, 200.0f);
const xrParameterTypeFloat kMs500("%.0f", "ms", 0, 0, true, 0.0f, 500.0f);
// Counts in microseconds, so the full range of 5000 is 5 ms. Code that treats it like the
// millisecond types above would be wrong by a factor of 1000.
const xrParameterTypeFloat kUs5000("%.0f", "us", 0, 0, true, 0.0f, 5000.0f);
// Has no unit because it is a plain number from 1 to 20. MRmFreq2 and MRmFreq3 use it, while
// MRmFreq1 beside them is given in Hz.
const xrParameterTypeFloat kMul1_20("%.2f", nullptr, 0, 0, true, 1.0f, 20.0f);
// The exponential types take the unit first and the format second, the reverse of the types above.
// Both are C strings, so a swapped pair compiles without complaint and shows up as wrong text.
// Their lower ends are above zero and must stay so, since an exponential scale cannot start from
// zero.
const xrParameterTypeExp kExp80_14000("Hz", "%.0f", 80.0f, 14000.0f);
const xrParameterTypeExp kExp2_1000("Hz", "%.2f", 2.0f, 1000.0f);
// One decimal is the least that works here: with whole numbers the lower end, 0.1 ms, would print
// as 0.
const xrParameterTypeExp kExp01_500("ms", "%.1f", 0.1f, 500.0f);
// The unit text "*Freq" marks the value as a multiple of a frequency and not a frequency in Hz.
// Three decimals are needed to print the lower end, 0.125, in full.
const xrParameterTypeExp kRatio("*Freq", "%.3f", 0.125f, 100.0f);
// Nine options, since "None" takes the first place: by the i/(n-1) spacing of stored values, Param
// n sits at n/8, so Param 4 is 0.5. The default 0.0 of the Velocity 2 Target row therefore means
// no target.
const xrParameterTypeString kOptions1("None|Param 1|Param 2|Param 3|Param 4|Param 5|Param 6|Param 7|Param 8", -1);
// The order defines the instrument numbers, and kInstrumentNames and kModelLists follow it. With
// eight names the stored step is 1/7: Snare, number 1, is kept as 1/7. A ninth name would move it
// to 1/8, and values already stored would then point between options.
const xrParameterTypeString kOptions2("Kick|Snare|Clap|Hi-Hat|Ride|Crash|Tom|Percussion", -1);
const xrParameterTypeString kOptions3("Kettle|Conga", -1);
// Six options, stored in steps of 0.2, so "RD909" is 0.4. The bare numbers hold places in the
// list; removing one would change the step and shift the meaning of the stored positions.
const xrParameterTypeString kOptions4("Noise|OH909|RD909|4|5|6", -1);
// The bar is what separates options; spaces and colons belong to the names. There are six, so the
// step is 0.2 and "CLAP MD" sits at 0.6.
const xrParameterTypeString kOptions5("24LH R:L|24LH R:H|6L24H R:H|CLAP MD|2BP Mix|BP Mix", -1);
// Both rows that use this list default to 1.0, its last name, "Env". A name appended here would
// silently become their new default.
const xrParameterTypeString kOptions6("Count|Env-Rand|Env", -1);
// Sixteen positions as stored values know them (option i is i/15): the trailing separator
// makes the sixteenth, whose text is empty.
const xrParameterTypeString kOptions7("808-1|808-2|808-3|808-4|808-5|909-CL|909-CR|8|9|10|11|12|13|14|15|", -1);
// Three options at 0, 0.5 and 1, so a default of 0.5 in a row of this type selects "Clip".
const xrParameterTypeString kOptions8("Normal|Clip|Swing", -1);
// Four options at 0, 1/3, 2/3 and 1. The filter mode rows default to 1.0 and so start on "24db
// LIN-DEC", not on the plain "24" at the front.
const xrParameterTypeString kOptions9("24|18|12|24db LIN-DEC", -1);
// Its one row defaults to 1.0, which is "90old", the last of the four; the thirds between hold
// "808" and "909".
const xrParameterTypeString kOptions10("80old|808|909|90old", -1);

// Ten models, so the stored step is 1/9. The model lists differ in length, and the same stored
// position names different models: 0.5 is "Ring" among the seven snares and "Clap" among the three
// claps. A model position is therefore meaningful only together with its instrument.
const xrParameterTypeString kModelKick("Eighty|Ninety|Driven 8|Hybrid|Trance|Natural A|Natural B|Hard 1|Hard 2|Clipped",
                                       -1);
const xrParameterTypeString kModelSnare("Eighty|Ninety|Natural|Ring|Comp A|Comp B|Bandpass", -1);
const xrParameterTypeString kModelClap("Noise|Clap|Click", -1);
const xrParameterTypeString kModelHiHat("Eighty|Noise|Ninety A|Ninety B|Electric|Complex|Bandpass", -1);
// Begins with "Ninety", where the kick, snare, hi-hat and crash lists begin with "Eighty". A model
// number cannot be carried from one instrument to another by name.
const xrParameterTypeString kModelRide("Ninety|Eighty|Complex|Bandpass", -1);
const xrParameterTypeString kModelCrash("Eighty|Ninety|Noise|Complex|Bandpass", -1);
const xrParameterTypeString kModelTom("Ninety|Natural|Eighty|Pitch", -1);
// The compiler joins the two literals into one string, so the bar that ends the first is needed.
// Without it "Shaker" and "Darbuka" would merge into one option, leaving thirteen, and the stored
// step would change from 1/13 to 1/12.
const xrParameterTypeString kModelPercussion("Rim 9|Stick 8|Rim|Cowbell|Clave 8|Conga 8|Conga|Bongo|Tambourine|Shaker|"
                                             "Darbuka|Timpani|Tabla|FM Synth",
                                             -1);

// Indexed by instrument number, in the order of kOptions2. If kInstrumentCount grows without a new
// entry here, the compiler fills the gap with a null pointer, and modelList then returns null for
// a number that passes its range check.
const xrParameterType* const kModelLists[kInstrumentCount] = {
    &kModelKick, &kModelSnare, &kModelClap, &kModelHiHat, &kModelRide, &kModelCrash, &kModelTom, &kModelPercussion};
// The same words as in kOptions2, kept as separate strings so that a name can be had by number
// without taking the option text apart. A renamed instrument has to be changed in both places.
const char* const kInstrumentNames[kInstrumentCount] = {"Kick", "Snare", "Clap", "Hi-Hat",
                                                        "Ride", "Crash", "Tom",  "Percussion"};

// Both limits are 0, so the range holds a single value and there is nothing to set. The format has
// no conversion in it, so no number is printed.
const xrParameterTypeFloat kHiddenType("", nullptr, 0, 0, true, 0.0f, 0.0f);
// One row shared by whatever macros are hidden. Its number field is 0, the same as the Model
// row's, so it cannot be used to find out which macro is meant. The last field is 3, where the
// rows of the main table have 0.
const xrParameterEntry kHiddenMacroRow = {"", "", &kHiddenType, "", 0, 0, 0.0f, 3};

// The fifth field repeats the row's own position, 0 to 281, so a row put in the middle means
// renumbering those after it and moving the index constants used below. The defaults are positions
// from 0 to 1, not amounts in the row's unit: Kick Freq holds 0.3 although its range is 30 to 80
// Hz. Too many rows for kValueCount fail to compile, but too few leave zeroed rows with null types
// at the end. The Model row carries the kick list, which suits the Instrument default of 0.0.
const xrParameterEntry kRows[kValueCount] = {
    {"Model", "Model", &kModelKick, nullptr, 0, 0, 0.0f, 0},
    {"Volume", "Volume", &kPct, nullptr, 1, 0, 0.7f, 0},
    {"Velo", "Velocity", &kPct, nullptr, 2, 0, 1.0f, 0},
    {"Velo2", "Velocity 2", &kBip, nullptr, 3, 0, 0.5f, 0},
    {"Velo2Target", "Velocity 2 Target", &kOptions1, nullptr, 4, 0, 0.0f, 0},
    {"Oneshot", "One-Shot", &kOnOff, nullptr, 5, 0, 1.0f, 0},
    {"GlideTime", "Glide Time", &kGlideType, nullptr, 6, 0, 0.3f, 0},
    {"Chromatic", "Chromatic", &kOnOff, nullptr, 7, 0, 1.0f, 0},
    {"Macro1", "Parameter 1", &kPct, nullptr, 8, 0, 0.5f, 0},
    {"Macro2", "Parameter 2", &kPct, nullptr, 9, 0, 0.5f, 0},
    {"Macro3", "Parameter 3", &kPct, nullptr, 10, 0, 0.5f, 0},
    {"Macro4", "Parameter 4", &kPct, nullptr, 11, 0, 0.5f, 0},
    {"Macro5", "Parameter 5", &kPct, nullptr, 12, 0, 0.5f, 0},
    {"Macro6", "Parameter 6", &kPct, nullptr, 13, 0, 0.5f, 0},
    {"Macro7", "Parameter 7", &kPct, nullptr, 14, 0, 0.5f, 0},
    {"Macro8", "Parameter 8", &kPct, nullptr, 15, 0, 0.5f, 0},
    {"Instrument", "Instrument", &kOptions2, nullptr, 16, 0, 0.0f, 0},
    {"KOn", "Kick On", &kOnOff, nullptr, 17, 1, 1.0f, 0},
    {"KLevel", "Kick Level", &kDb, nullptr, 18, 1, 0.7f, 0},
    {"KHold", "Kick Hold", &kMs500, nullptr, 19, 1, 0.25f, 0},
    {"KDecay", "Kick Decay", &kPct, nullptr, 20, 1, 0.5f, 0},
    {"KClick", "KClick", &kPct, nullptr, 21, 1, 0.0f, 0},
    {"KFreq", "Kick Freq", &kHz30_80, nullptr, 22, 1, 0.3f, 0},
    {"KStartFreq", "Kick Start Pitch", &kExp80_14000, nullptr, 23, 1, 1.0f, 0},
    {"KPitchSpeed", "Kick Pitch Speed", &kPct, nullptr, 24, 1, 0.5f, 0},
    {"KPitchSpeedTweak", "KPitchSpeedTweak", &kPct, nullptr, 25, 1, 1.0f, 0},
    {"KAttack", "Kick Attach", &kPct, nullptr, 26, 1, 0.6f, 0},
    {"KPunch", "Kick Punch", &kPct, nullptr, 27, 1, 0.7f, 0},
    {"KRumble", "Kick Rumble", &kPct, nullptr, 28, 1, 0.0f, 0},
    {"KDist", "Kick Dist", &kPct, nullptr, 29, 1, 0.0f, 0},
    {"KDistType", "Kick Dist Alt", &kOnOff, nullptr, 30, 1, 0.0f, 0},
    {"KHarm", "Kick Harm", &kPct, nullptr, 31, 1, 0.0f, 0},
    {"KHarmTrack", "Kick Harm Track", &kOnOff, nullptr, 32, 1, 0.0f, 0},
    {"KHarmDecay", "Kick Harm Decay", &kPct, nullptr, 33, 1, 0.3f, 0},
    {"KClickNoizLev", "Kick Click-Noize Level", &kPct, nullptr, 34, 1, 0.5f, 0},
    {"KClickNoizStyle", "Kick Click-Noize Style", &kPct, nullptr, 35, 1, 1.0f, 0},
    {"KClickNoizFilt", "Kick Click-Noize Colour", &kPct, nullptr, 36, 1, 0.9f, 0},
    {"KClickNoizDec", "Kick Click-Noize Decay", &kPct, nullptr, 37, 1, 0.2f, 0},
    {"KClickNoizFiltDec", "Kick Click-Noize Filter Decay", &kPct, nullptr, 38, 1, 0.5f, 0},
    {"KClickNoizPitch", "Kick Click-Noize Tune", &kPct, nullptr, 39, 1, 0.5f, 0},
    {"KHarm05", "KHarm05", &kPct, nullptr, 40, 1, 0.0f, 0},
    {"KRumbleFadeIn", "KRumbleFadeIn", &kMs100, nullptr, 41, 1, 0.0f, 0},
    {"KStartDec", "KStartDec", &kMs50, nullptr, 42, 1, 0.0f, 0},
    {"KReserved4", "KReserved4", &kPct, nullptr, 43, 1, 0.5f, 0},
    {"KReserved5", "KReserved5", &kPct, nullptr, 44, 1, 1.0f, 0},
    {"MKtOn", "MKtOn", &kOnOff, nullptr, 45, 1, 0.0f, 0},
    {"MKtLevel", "MKtLevel", &kPct, nullptr, 46, 2, 0.5f, 0},
    {"MKtFreq", "MKtFreq", &kHz30_1000, nullptr, 47, 2, 0.1f, 0},
    {"MKtFreqX10", "MKtFreqX10", &kOnOff, nullptr, 48, 2, 0.0f, 0},
    {"MKtDecay", "MKtDecay", &kPct, nullptr, 49, 2, 0.45f, 0},
    {"MKtRelease", "MKtRelease", &kPct, nullptr, 50, 2, 0.5f, 0},
    {"MKtAttack", "MKtAttack", &kMs10, nullptr, 51, 2, 0.5f, 0},
    {"MKtSpike", "MKtSpike", &kPct, nullptr, 52, 2, 0.0f, 0},
    {"MKtSpikeDecay", "MKtSpikeDecay", &kPct, nullptr, 53, 2, 0.2f, 0},
    {"MKtHarmLevel", "MKtHarmLevel", &kPct, nullptr, 54, 2, 0.8f, 0},
    {"MKtHarmDamp", "MKtHarmDecay", &kPct, nullptr, 55, 2, 0.7f, 0},
    {"MKtHarmHigh", "MKtHarmHigh", &kPct, nullptr, 56, 2, 0.7f, 0},
    {"MKtHarmWidth", "MKtHarmWidth", &kPct, nullptr, 57, 2, 0.5f, 0},
    {"MKtSpectrum", "MKtSpectrum", &kOptions3, nullptr, 58, 2, 0.0f, 0},
    {"MKtHarmonizeSpeed", "Harmonize Speed", &kPct, nullptr, 59, 2, 0.0f, 0},
    {"MKtPitch", "MKtPitch", &kPct, nullptr, 60, 2, 0.15f, 0},
    {"MKtPitchDecay", "MKtPitchDecay", &kPct, nullptr, 61, 2, 0.3f, 0},
    {"MKtFM", "MKtFM", &kPct, nullptr, 62, 2, 0.0f, 0},
    {"MKtFMModFreq", "MKtFMModFreq", &kRatio, nullptr, 63, 2, 0.2f, 0},
    {"MKtFMModShape", "MKtFMModShape", &kPct, nullptr, 64, 2, 0.0f, 0},
    {"MKtFMDecay", "MKtFMDecay", &kPct, nullptr, 65, 2, 1.0f, 0},
    {"MKtFMModPitchTrack", "MKtFMModPitchTrack", &kOnOff, nullptr, 66, 2, 0.0f, 0},
    {"MKtFM2", "MKtFM2", &kPct, nullptr, 67, 2, 0.0f, 0},
    {"MKtFM2ModFreq", "MKtFM2ModFreq", &kRatio, nullptr, 68, 2, 0.2f, 0},
    {"MKtFM2ModShape", "MKtFM2ModShape", &kPct, nullptr, 69, 2, 0.0f, 0},
    {"MKtFM2Decay", "MKtFM2Decay", &kPct, nullptr, 70, 2, 1.0f, 0},
    {"MKtFM2ModPitchTrack", "MKtFM2ModPitchTrack", &kOnOff, nullptr, 71, 2, 0.0f, 0},
    {"MKtFM2ToFM1", "MKtFM2ToFM1", &kOnOff, nullptr, 72, 2, 0.0f, 0},
    {"MKtDist", "MKtDist", &kPct, nullptr, 73, 2, 0.0f, 0},
    {"MKtDistDecay", "MKtDistDecay", &kPct, nullptr, 74, 2, 1.0f, 0},
    {"MKtHold", "MKtHold", &kMs500, nullptr, 75, 2, 0.0f, 0},
    {"MKtReserved2", "MKtReserved2", &kPct, nullptr, 76, 2, 0.0f, 0},
    {"MKtReserved3", "MKtReserved3", &kPct, nullptr, 77, 2, 0.0f, 0},
    {"MKtReserved4", "MKtReserved4", &kPct, nullptr, 78, 2, 0.5f, 0},
    {"MKtReserved5", "MKtReserved5", &kPct, nullptr, 79, 2, 1.0f, 0},
    {"MGnOn", "MGnOn", &kOnOff, nullptr, 80, 3, 0.0f, 0},
    {"MGnLevel", "MGnLevel", &kDb, nullptr, 81, 3, 0.5f, 0},
    {"MGnWidth", "MGnLevel", &kPct, nullptr, 82, 3, 1.0f, 0},
    {"MGnHold", "MGnHold", &kMs500, nullptr, 83, 3, 0.25f, 0},
    {"MGnDecay", "MGnDecay", &kPct, nullptr, 84, 3, 0.5f, 0},
    {"MGnRelease", "MGnRelease", &kPct, nullptr, 85, 3, 0.5f, 0},
    {"MGnMidFreq", "MGnMidFreq", &kPct, nullptr, 86, 3, 0.5f, 0},
    {"MGnBandWidth", "MGnBandWidth", &kPct, nullptr, 87, 3, 1.0f, 0},
    {"MGnFilterReso", "MGnFilterReso", &kPct, nullptr, 88, 3, 0.0f, 0},
    {"MGnFilterDecay", "MGnFilterDecay", &kPct, nullptr, 89, 3, 0.5f, 0},
    {"MGnFilterEnvDepth", "MGnFilterEnvDepth", &kPct, nullptr, 90, 3, 0.0f, 0},
    {"MGnGrainSmooth", "MGnGrainSmooth", &kPct, nullptr, 91, 3, 0.0f, 0},
    {"MGnGrainDecay", "MGnGrainDecay", &kPct, nullptr, 92, 3, 0.5f, 0},
    {"MGnGrainSpeed", "MGnGrainSpeed", &kExp2_1000, nullptr, 93, 3, 1.0f, 0},
    {"MGnGrainSpeedVari", "MGnGrainSpeedVari", &kPct, nullptr, 94, 3, 0.5f, 0},
    {"MGnGrainSpeedEnvDepth", "MGnGrainSpeedEnvDepth", &kPct, nullptr, 95, 3, 0.0f, 0},
    {"MGnGrainSpeedDecay", "MGnGrainSpeedDecay", &kPct, nullptr, 96, 3, 0.5f, 0},
    {"MGnDensity", "MGnDensity", &kPct, nullptr, 97, 3, 1.0f, 0},
    {"MGnDensityEnvDepth", "MGnDensityEnvDepth", &kPct, nullptr, 98, 3, 0.0f, 0},
    {"MGnDensityDecay", "MGnDensityDecay", &kPct, nullptr, 99, 3, 0.75f, 0},
    {"MGnTune", "MGnTune", &kBip, nullptr, 100, 3, 0.5f, 0},
    {"MGnAntiBoost", "MGnAntiBoost", &kPct, nullptr, 101, 3, 0.0f, 0},
    {"MGnUnused", "MGnUnused", &kPct, nullptr, 102, 3, 0.3f, 0},
    {"MGnSpike", "MGnSpike", &kPct, nullptr, 103, 3, 0.5f, 0},
    {"MGnSpikeLen", "MGnSpikeLen", &kPct, nullptr, 104, 3, 0.5f, 0},
    {"MGnSpektrum", "MGnSpektrum", &kOptions4, nullptr, 105, 3, 0.0f, 0},
    {"MGnStart", "MGnStart", &kMs200, nullptr, 106, 3, 0.0f, 0},
    {"MGnBandpass", "MGnBandpass", &kOptions5, nullptr, 107, 3, 0.0f, 0},
    {"MGnTweakVol", "MGnTweakVol", &kPct, nullptr, 108, 3, 0.5f, 0},
    {"MGnGrainMode", "MGnGrainMode", &kOptions6, nullptr, 109, 3, 1.0f, 0},
    {"MKt2On", "MKt2On", &kOnOff, nullptr, 110, 4, 0.0f, 0},
    {"MKt2Level", "MKt2Level", &kPct, nullptr, 111, 4, 0.5f, 0},
    {"MKt2Freq", "MKt2Freq", &kHz30_1000, nullptr, 112, 4, 0.1f, 0},
    {"MKt2FreqX10", "MKt2FreqX10", &kOnOff, nullptr, 113, 4, 0.0f, 0},
    {"MKt2Decay", "MKt2Decay", &kPct, nullptr, 114, 4, 0.45f, 0},
    {"MKt2Release", "MKt2Release", &kPct, nullptr, 115, 4, 0.5f, 0},
    {"MKt2Attack", "MKt2Attack", &kMs10, nullptr, 116, 4, 0.5f, 0},
    {"MKt2Spike", "MKt2Spike", &kPct, nullptr, 117, 4, 0.0f, 0},
    {"MKt2SpikeDecay", "MKt2SpikeDecay", &kPct, nullptr, 118, 4, 0.2f, 0},
    {"MKt2HarmLevel", "MKt2HarmLevel", &kPct, nullptr, 119, 4, 0.8f, 0},
    {"MKt2HarmDamp", "MKt2HarmDecay", &kPct, nullptr, 120, 4, 0.7f, 0},
    {"MKt2HarmHigh", "MKt2HarmHigh", &kPct, nullptr, 121, 4, 0.7f, 0},
    {"MKt2HarmWidth", "MKt2HarmWidth", &kPct, nullptr, 122, 4, 0.5f, 0},
    {"MKt2Spectrum", "MKt2Spectrum", &kOptions3, nullptr, 123, 4, 0.0f, 0},
    {"MKt2HarmonizeSpeed", "MKt2HarmonizeSpeed", &kPct, nullptr, 124, 4, 0.0f, 0},
    {"MKt2Pitch", "MKt2Pitch", &kPct, nullptr, 125, 4, 0.15f, 0},
    {"MKt2PitchDecay", "MKt2PitchDecay", &kPct, nullptr, 126, 4, 0.3f, 0},
    {"MKt2FM", "MKt2FM", &kPct, nullptr, 127, 4, 0.0f, 0},
    {"MKt2FMModFreq", "MKt2FMModFreq", &kRatio, nullptr, 128, 4, 0.2f, 0},
    {"MKt2FMModShape", "MKt2FMModShape", &kPct, nullptr, 129, 4, 0.0f, 0},
    {"MKt2FMDecay", "MKt2FMDecay", &kPct, nullptr, 130, 4, 1.0f, 0},
    {"MKt2FMModPitchTrack", "MKt2FMModPitchTrack", &kOnOff, nullptr, 131, 4, 0.0f, 0},
    {"MKt2FM2", "MKt2FM2", &kPct, nullptr, 132, 4, 0.0f, 0},
    {"MKt2FM2ModFreq", "MKt2FM2ModFreq", &kRatio, nullptr, 133, 4, 0.2f, 0},
    {"MKt2FM2ModShape", "MKt2FM2ModShape", &kPct, nullptr, 134, 4, 0.0f, 0},
    {"MKt2FM2Decay", "MKt2FM2Decay", &kPct, nullptr, 135, 4, 1.0f, 0},
    {"MKt2FM2ModPitchTrack", "MKt2FM2ModPitchTrack", &kOnOff, nullptr, 136, 4, 0.0f, 0},
    {"MKt2FM2ToFM1", "MKt2FM2ToFM1", &kOnOff, nullptr, 137, 4, 0.0f, 0},
    {"MKt2Dist", "MKt2Dist", &kPct, nullptr, 138, 4, 0.0f, 0},
    {"MKt2DistDecay", "MKt2DistDecay", &kPct, nullptr, 139, 4, 1.0f, 0},
    {"MKt2Hold", "MKtHold", &kMs500, nullptr, 140, 4, 0.0f, 0},
    {"MKt2Reserved2", "MKt2Reserved2", &kPct, nullptr, 141, 4, 0.0f, 0},
    {"MKt2Reserved3", "MKt2Reserved3", &kPct, nullptr, 142, 4, 0.0f, 0},
    {"MKt2Reserved4", "MKt2Reserved4", &kPct, nullptr, 143, 4, 0.5f, 0},
    {"MKt2Reserved5", "MKt2Reserved5", &kPct, nullptr, 144, 4, 1.0f, 0},
    {"MGn2On", "MGn2On", &kOnOff, nullptr, 145, 5, 0.0f, 0},
    {"MGn2Level", "MGn2Level", &kDb, nullptr, 146, 5, 0.5f, 0},
    {"MGn2Width", "MGn2Level", &kPct, nullptr, 147, 5, 1.0f, 0},
    {"MGn2Hold", "MGn2Hold", &kMs500, nullptr, 148, 5, 0.25f, 0},
    {"MGn2Decay", "MGn2Decay", &kPct, nullptr, 149, 5, 0.5f, 0},
    {"MGn2Release", "MGn2Release", &kPct, nullptr, 150, 5, 0.5f, 0},
    {"MGn2MidFreq", "MGn2MidFreq", &kPct, nullptr, 151, 5, 0.5f, 0},
    {"MGn2BandWidth", "MGn2BandWidth", &kPct, nullptr, 152, 5, 1.0f, 0},
    {"MGn2FilterReso", "MGn2FilterReso", &kPct, nullptr, 153, 5, 0.0f, 0},
    {"MGn2FilterDecay", "MGn2FilterDecay", &kPct, nullptr, 154, 5, 0.5f, 0},
    {"MGn2FilterEnvDepth", "MGn2FilterEnvDepth", &kPct, nullptr, 155, 5, 0.0f, 0},
    {"MGn2GrainSmooth", "MGn2GrainSmooth", &kPct, nullptr, 156, 5, 0.0f, 0},
    {"MGn2GrainDecay", "MGn2GrainDecay", &kPct, nullptr, 157, 5, 0.5f, 0},
    {"MGn2GrainSpeed", "MGn2GrainSpeed", &kExp2_1000, nullptr, 158, 5, 1.0f, 0},
    {"MGn2GrainSpeedVari", "MGn2GrainSpeedVari", &kPct, nullptr, 159, 5, 0.5f, 0},
    {"MGn2GrainSpeedEnvDepth", "MGn2GrainSpeedEnvDepth", &kPct, nullptr, 160, 5, 0.0f, 0},
    {"MGn2GrainSpeedDecay", "MGn2GrainSpeedDecay", &kPct, nullptr, 161, 5, 0.5f, 0},
    {"MGn2Density", "MGn2Density", &kPct, nullptr, 162, 5, 1.0f, 0},
    {"MGn2DensityEnvDepth", "MGn2DensityEnvDepth", &kPct, nullptr, 163, 5, 0.0f, 0},
    {"MGn2DensityDecay", "MGn2DensityDecay", &kPct, nullptr, 164, 5, 0.75f, 0},
    {"MGn2Tune", "MGn2Tune", &kBip, nullptr, 165, 5, 0.5f, 0},
    {"MGn2AntiBoost", "MGn2AntiBoost", &kPct, nullptr, 166, 5, 0.0f, 0},
    {"MGn2Unused", "MGn2Unused", &kPct, nullptr, 167, 5, 0.3f, 0},
    {"MGn2Spike", "MGn2Spike", &kPct, nullptr, 168, 5, 0.5f, 0},
    {"MGn2SpikeLen", "MGn2SpikeLen", &kPct, nullptr, 169, 5, 0.5f, 0},
    {"MGn2Spektrum", "MGn2Spektrum", &kOptions4, nullptr, 170, 5, 0.0f, 0},
    {"MGn2Start", "MGn2Start", &kMs200, nullptr, 171, 5, 0.0f, 0},
    {"MGn2Bandpass", "MGn2Bandpass", &kOptions5, nullptr, 172, 5, 0.0f, 0},
    {"MGn2TweakVol", "MGn2TweakVol", &kPct, nullptr, 173, 5, 0.5f, 0},
    {"MGn2GrainMode", "MGn2GrainMode", &kOptions6, nullptr, 174, 5, 1.0f, 0},
    {"MSm1On", "MSm1On", &kOnOff, nullptr, 175, 6, 0.0f, 0},
    {"MSm1Sample", "MSm1Sample", &kOptions7, nullptr, 176, 6, 0.0f, 0},
    {"MSm1Tune", "MSm1Tune", &kBip, nullptr, 177, 6, 0.5f, 0},
    {"MSm1Level", "MSm1Level", &kDb, nullptr, 178, 6, 0.5f, 0},
    {"MSm1FadeIn", "MSm1FadeIn", &kExp01_500, nullptr, 179, 6, 0.0f, 0},
    {"MSm1Spike", "MSm1Spike", &kPct, nullptr, 180, 6, 0.0f, 0},
    {"MSm1SpikeDec", "MSm1SpikeDec", &kPct, nullptr, 181, 6, 0.5f, 0},
    {"MSm1Hold", "MSm1Hold", &kMs500, nullptr, 182, 6, 0.5f, 0},
    {"MSm1Decay", "MSm1Decay", &kPct, nullptr, 183, 6, 0.5f, 0},
    {"MSm1HoldDecay", "MSm1HoldDecay", &kPct, nullptr, 184, 6, 0.5f, 0},
    {"MSm1Release", "MSm1Release", &kPct, nullptr, 185, 6, 0.5f, 0},
    {"MSm1Width", "MSm1Width", &kPct, nullptr, 186, 6, 1.0f, 0},
    {"MSm1FilterFreq", "MSm1FilterFreq", &kPct, nullptr, 187, 6, 0.0f, 0},
    {"MSm1FilterReso", "MSm2FilterReso", &kPct, nullptr, 188, 6, 0.0f, 0},
    {"MSm1LevelTweak", "MSm1LevelTweak", &kPct, nullptr, 189, 6, 0.5f, 0},
    {"MSm1Clip", "MSm1Clip", &kOptions8, nullptr, 190, 6, 0.0f, 0},
    {"MSm1ClipLPFreq", "MSm1ClipLPFreq", &kPct, nullptr, 191, 6, 0.0f, 0},
    {"MSm1ClipLPMode", "MSm1ClipLPMode", &kOptions9, nullptr, 192, 6, 1.0f, 0},
    {"MSm1ClipLPReso", "MSm1ClipLPReso", &kPct, nullptr, 193, 6, 1.0f, 0},
    {"MSm2On", "MSm2On", &kOnOff, nullptr, 194, 7, 0.0f, 0},
    {"MSm2Sample", "MSm2Sample", &kOptions7, nullptr, 195, 7, 0.0f, 0},
    {"MSm2Tune", "MSm2Tune", &kBip, nullptr, 196, 7, 0.5f, 0},
    {"MSm2Level", "MSm2Level", &kDb, nullptr, 197, 7, 0.5f, 0},
    {"MSm2FadeIn", "MSm2FadeIn", &kExp01_500, nullptr, 198, 7, 0.0f, 0},
    {"MSm2Spike", "MSm2Spike", &kPct, nullptr, 199, 7, 0.0f, 0},
    {"MSm2SpikeDec", "MSm2SpikeDec", &kPct, nullptr, 200, 7, 0.5f, 0},
    {"MSm2Hold", "MSm2Hold", &kMs500, nullptr, 201, 7, 0.5f, 0},
    {"MSm2Decay", "MSm2Decay", &kPct, nullptr, 202, 7, 0.5f, 0},
    {"MSm2HoldDecay", "MSm2HoldDecay", &kPct, nullptr, 203, 7, 0.5f, 0},
    {"MSm2Release", "MSm2Release", &kPct, nullptr, 204, 7, 0.5f, 0},
    {"MSm2Width", "MSm2Width", &kPct, nullptr, 205, 7, 1.0f, 0},
    {"MSm2FilterFreq", "MSm2FilterFreq", &kPct, nullptr, 206, 7, 0.0f, 0},
    {"MSm2FilterReso", "MSm2FilterReso", &kPct, nullptr, 207, 7, 0.0f, 0},
    {"MSm2LevelTweak", "MSm2LevelTweak", &kPct, nullptr, 208, 7, 0.5f, 0},
    {"MSm2Clip", "MSm2Clip", &kOptions8, nullptr, 209, 7, 0.0f, 0},
    {"MSm2ClipLPFreq", "MSm2ClipLPFreq", &kPct, nullptr, 210, 7, 0.0f, 0},
    {"MSm2ClipLPMode", "MSm2ClipLPMode", &kOptions9, nullptr, 211, 7, 1.0f, 0},
    {"MSm2ClipLPReso", "MSm2ClipLPReso", &kPct, nullptr, 212, 7, 1.0f, 0},
    {"MSm3On", "MSm3On", &kOnOff, nullptr, 213, 8, 0.0f, 0},
    {"MSm3Sample", "MSm3Sample", &kOptions7, nullptr, 214, 8, 0.0f, 0},
    {"MSm3Tune", "MSm3Tune", &kBip, nullptr, 215, 8, 0.5f, 0},
    {"MSm3Level", "MSm3Level", &kDb, nullptr, 216, 8, 0.5f, 0},
    {"MSm3FadeIn", "MSm3FadeIn", &kExp01_500, nullptr, 217, 8, 0.0f, 0},
    {"MSm3Spike", "MSm3Spike", &kPct, nullptr, 218, 8, 0.0f, 0},
    {"MSm3SpikeDec", "MSm3SpikeDec", &kPct, nullptr, 219, 8, 0.5f, 0},
    {"MSm3Hold", "MSm3Hold", &kMs500, nullptr, 220, 8, 0.5f, 0},
    {"MSm3Decay", "MSm3Decay", &kPct, nullptr, 221, 8, 0.5f, 0},
    {"MSm3HoldDecay", "MSm3HoldDecay", &kPct, nullptr, 222, 8, 0.5f, 0},
    {"MSm3Release", "MSm3Release", &kPct, nullptr, 223, 8, 0.5f, 0},
    {"MSm3Width", "MSm3Width", &kPct, nullptr, 224, 8, 1.0f, 0},
    {"MSm3FilterFreq", "MSm3FilterFreq", &kPct, nullptr, 225, 8, 0.0f, 0},
    {"MSm3FilterReso", "MSm3FilterReso", &kPct, nullptr, 226, 8, 0.0f, 0},
    {"MSm3LevelTweak", "MSm3LevelTweak", &kPct, nullptr, 227, 8, 0.5f, 0},
    {"MSm3Clip", "MSm3Clip", &kOptions8, nullptr, 228, 8, 0.5f, 0},
    {"MSm3ClipLPFreq", "MSm3ClipLPFreq", &kPct, nullptr, 229, 8, 0.0f, 0},
    {"MSm3ClipLPMode", "MSm3ClipLPMode", &kOptions9, nullptr, 230, 8, 1.0f, 0},
    {"MSm3ClipLPReso", "MSm31ClipLPReso", &kPct, nullptr, 231, 8, 1.0f, 0},
    {"MRmOn", "MRmOn", &kOnOff, nullptr, 232, 9, 0.0f, 0},
    {"MRmFreq1", "MRmFreq1", &kHz100_4000, nullptr, 233, 9, 0.0305f, 0},
    {"MRmFreq2", "MRmFreq2", &kMul1_20, nullptr, 234, 9, 0.067f, 0},
    {"MRmFreq3", "MRmFreq3", &kMul1_20, nullptr, 235, 9, 0.1865f, 0},
    {"MRmAtt", "MRmAtt", &kPct, nullptr, 236, 9, 0.0f, 0},
    {"MRmLev1", "MRmLev1", &kPct, nullptr, 237, 9, 0.51f, 0},
    {"MRmLev2", "MRmLev2", &kPct, nullptr, 238, 9, 0.56f, 0},
    {"MRmLev3", "MRmLev3", &kPct, nullptr, 239, 9, 0.7f, 0},
    {"MRmDec1", "MRmDec1", &kPct, nullptr, 240, 9, 0.375f, 0},
    {"MRmDec2", "MRmDec2", &kPct, nullptr, 241, 9, 0.345f, 0},
    {"MRmDec3", "MRmDec3", &kPct, nullptr, 242, 9, 0.115f, 0},
    {"MRmClip", "MRmClip", &kPct, nullptr, 243, 9, 0.185f, 0},
    {"MRmLP", "MRmLP", &kPct, nullptr, 244, 9, 0.67f, 0},
    {"MRmLinDec", "MRmLinDec", &kPct, nullptr, 245, 9, 0.215f, 0},
    {"MRmHP", "MRmHP", &kPct, nullptr, 246, 9, 0.5f, 0},
    {"MRmNoise", "MRmNoise", &kPct, nullptr, 247, 9, 0.0f, 0},
    {"MRmFadeIn", "MRmFadeIn", &kPct, nullptr, 248, 9, 0.0f, 0},
    {"MRmFlam", "MRmFlam", &kPct, nullptr, 249, 9, 0.0f, 0},
    {"MRmFreq05", "MRmFreq05", &kOnOff, nullptr, 250, 9, 0.0f, 0},
    {"MRmReserved5", "MRmReserved5", &kPct, nullptr, 251, 9, 1.0f, 0},
    {"MRmReserved6", "MRmReserved5", &kPct, nullptr, 252, 9, 0.5f, 0},
    {"MRmReserved7", "MRmReserved7", &kPct, nullptr, 253, 9, 0.5f, 0},
    {"MK9On", "MK9On", &kOnOff, nullptr, 254, 10, 1.0f, 0},
    {"MK9Level", "MK9Level", &kDb, nullptr, 255, 10, 0.7f, 0},
    {"MK9BodyLevel", "MK9BodyLevel", &kPct, nullptr, 256, 10, 0.7f, 0},
    {"MK9Hold", "MK9Hold", &kMs500, nullptr, 257, 10, 0.25f, 0},
    {"MK9Decay", "MK9Decay", &kPct, nullptr, 258, 10, 0.5f, 0},
    {"MK9Freq", "MK9Freq", &kHz30_80, nullptr, 259, 10, 0.3f, 0},
    {"MK9PostSatSoft", "MK9PostSatSoft", &kPct, nullptr, 260, 10, 0.1f, 0},
    {"MK9StartFreq", "MK9StartFreq", &kExp80_14000, nullptr, 261, 10, 1.0f, 0},
    {"MK9PitchSpeed", "MK9PitchSpeed", &kPct, nullptr, 262, 10, 0.5f, 0},
    {"MK9PitchSpeedTweak", "MK9PitchSpeedTweak", &kPct, nullptr, 263, 10, 1.0f, 0},
    {"MK9HiLev", "MK9HiLev", &kPct, nullptr, 264, 10, 0.6f, 0},
    {"MK9MidLev", "MK9MidLev", &kPct, nullptr, 265, 10, 0.7f, 0},
    {"MK9Sat", "MK9Sat", &kPct, nullptr, 266, 10, 0.5f, 0},
    {"MK9SatShape", "MK9SatShape", &kPct, nullptr, 267, 10, 0.5f, 0},
    {"MK9NoiseLev", "MK9NoiseLev", &kPct, nullptr, 268, 10, 0.5f, 0},
    {"MK9NoiseLP", "MK9NoiseLP", &kPct, nullptr, 269, 10, 0.5f, 0},
    {"MK9NoiseReso", "MK9NoiseReso", &kPct, nullptr, 270, 10, 0.2f, 0},
    {"MK9PostSat", "MK9PostSat", &kPct, nullptr, 271, 10, 0.0f, 0},
    {"MK9NoiseDec", "MK9NoiseDec", &kPct, nullptr, 272, 10, 0.5f, 0},
    {"MK9NoiseAtt", "MK9NoiseAtt", &kUs5000, nullptr, 273, 10, 0.4f, 0},
    {"MK9PulseLev", "MK9PulseLev", &kPct, nullptr, 274, 10, 0.5f, 0},
    {"MK9PulseDec", "MK9PulseDec", &kPct, nullptr, 275, 10, 0.5f, 0},
    {"MK9AttackFromStartFreq", "MK9AttackFromStartFreq", &kPct, nullptr, 276, 10, 0.0f, 0},
    {"MK9StartPhase", "MK9StartPhase", &kPct, nullptr, 277, 10, 0.0f, 0},
    {"MK9Alpha", "MK9Alpha", &kPct, nullptr, 278, 10, 0.5f, 0},
    {"MK9AlphaDec", "MK9AlphaDec", &kPct, nullptr, 279, 10, 1.0f, 0},
    {"MK9NineMode", "MK9NineMode", &kOptions10, nullptr, 280, 10, 1.0f, 0},
    {"MK9PostSatUnbalanced", "MK9PostSatUnbalanced", &kPct, nullptr, 281, 10, 0.0f, 0},
};

// Returns a row that differs from the given one in its type alone. Number, names and default stay
// equal, so a form still describes the same parameter and can stand in for the table's row.
xrParameterEntry drumRowWithType(const xrParameterEntry& row, const xrParameterType* type) noexcept {
    // The change is made on a copy because the table is const and other callers hold pointers into
    // it. The copy is shallow: it shares its strings and its type with the static data, which
    // lives as long as the program.
    xrParameterEntry form = row;
    form.type = type;
    return form;
}

// The forms of the rows whose description follows a setting: the model row with each
// instrument's list, the tonal frequency rows in both ranges. Built once, never rewritten.
const xrParameterEntry kDrumModelRows[kInstrumentCount] = {
    drumRowWithType(kRows[kModel], kModelLists[0]), drumRowWithType(kRows[kModel], kModelLists[1]),
    drumRowWithType(kRows[kModel], kModelLists[2]), drumRowWithType(kRows[kModel], kModelLists[3]),
    drumRowWithType(kRows[kModel], kModelLists[4]), drumRowWithType(kRows[kModel], kModelLists[5]),
    drumRowWithType(kRows[kModel], kModelLists[6]), drumRowWithType(kRows[kModel], kModelLists[7])};
// The first index is the tone, the second the X10 switch. The entries are copies of rows in kRows,
// so this array and kDrumModelRows have to stay below that table, as initialisation within a file
// runs from top to bottom. The first column has the same contents as the table's rows but other
// addresses.
const xrParameterEntry kDrumToneFrequencyRows[2][2] = {
    {drumRowWithType(kRows[kTone1Freq], &kHz30_1000), drumRowWithType(kRows[kTone1Freq], &kHz300_10000)},
    {drumRowWithType(kRows[kTone2Freq], &kHz30_1000), drumRowWithType(kRows[kTone2Freq], &kHz300_10000)}};

} // namespace

// Gives the start of the table without a length; kValueCount is the bound to loop to. Its Model
// row and tonal frequency rows describe the default settings, so for the current ones take
// modelRowForm and toneFrequencyRowForm instead.
const xrParameterEntry* rows() noexcept {
    return kRows;
}
// Returns the same object on every call, so its address shows that a row is hidden but not which
// macro it replaces.
const xrParameterEntry& hiddenMacroRow() noexcept {
    return kHiddenMacroRow;
}

// Returns null for a number outside the instruments, such as -1, so the caller has to test the
// result before using it. The number 3 gives the hi-hat list.
const xrParameterType* modelList(int instrument) noexcept {
    return instrument >= 0 && instrument < kInstrumentCount ? kModelLists[instrument] : nullptr;
}

// Same range check and null result as modelList, and the row returned points at the very type
// object that modelList gives for that number. The pointer leads into a static array, so it can be
// kept while the instrument changes, but it then goes on describing the old one.
const xrParameterEntry* modelRowForm(int instrument) noexcept {
    return instrument >= 0 && instrument < kInstrumentCount ? &kDrumModelRows[instrument] : nullptr;
}

// Returns a reference and so has no way to report a bad tone: 0 selects the first tone, and any
// other number, negative ones included, the second. For example, tone 1 with times10 set gives the
// second tone's row with the range of 300 to 10000 Hz.
const xrParameterEntry& toneFrequencyRowForm(int tone, bool times10) noexcept {
    return kDrumToneFrequencyRows[tone == 0 ? 0 : 1][times10 ? 1 : 0];
}

// Null for a number outside the list, which must not be passed on to code that expects a string. A
// valid result is a literal that needs no copy to stay alive.
const char* instrumentName(int instrument) noexcept {
    return instrument >= 0 && instrument < kInstrumentCount ? kInstrumentNames[instrument] : nullptr;
}

// The same object that the Instrument row of the table points at, for callers that need the option
// list without looking up the row.
const xrParameterType& instrumentType() noexcept {
    return kOptions2;
}

// Needs no tone number because both tones share the two ranges. It has to agree with the columns
// of kDrumToneFrequencyRows; otherwise a frequency would be read on one scale here and on another
// through its row.
const xrParameterType& toneFrequencyType(bool times10) noexcept {
    if (times10)
        return kHz300_10000;
    return kHz30_1000;
}

} // namespace Vantor::Q6Z::DrumSynth::DrumSynthTable
