/*
 * Holds the display formats, ranges and option texts of the instrument's parameter rows in one
 * immutable struct. The members are complete after default construction, and modernAnalogTypes
 * hands out a reference to the one object. ModernAnalogV2::getParameterInfo stores the addresses
 * of members in its rows and switches some rows to another member when a mode changes, so the set
 * has to outlive the instruments. In the option lists a bar separates the options and the position
 * gives the index, so reordering a list changes what an existing index means.
 */
#pragma once
// The parameter types of ModernAnalogV2's table: xrParameterTypePhase (the oscillator start
// phase, "Random" at the top) and the one set of shared type objects every row points to
// (modernAnalogTypes). The option lists hold the texts the rows show and the application reads
// through normalisedToIndex.
//
// Threading: the types are built once on first use (before any instance is constructed, by the
// first constructor) and are immutable afterwards; readable from any thread.

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6ParameterTypeNamed.h"
#include "dsp/parts/mod/EnvelopeTime.h"

namespace Vantor::Q6Z::ModernAnalog {

// 0..1 shown as "%.0f deg" of x × 360 × 1.010101 (0.99 is 360 degrees); above 0.99 "Random".
class xrParameterTypePhase : public xrParameterTypeFloat {
public:
    xrParameterTypePhase() noexcept;
    // Replaces the base format, so the %.2f given to the constructor does not reach this text.
    // Degrees are rounded to whole numbers: 0.25 gives 90.9 and prints 91 deg.
    void valueText(char* buffer, std::size_t size, float x) const override;
};

// Rows keep plain pointers into this struct, so they must point at the shared object and not at a
// temporary copy. Members built from identical arguments are still distinct objects, and a
// comparison of type pointers tells them apart.
struct ModernAnalogTypes {
    // Also serves the glide time row while glideMode is 2, in place of glideTime or glideRate.
    xrParameterTypePercent percent{"%.0f", "%", 0, 0, true, 0.0f, 100.0f};
    // The random generators' own percent object (rows 232, 233, 235, 240, 241, 243).
    xrParameterTypePercent randomPercent{"%.0f", "%", 0, 0, true, 0.0f, 100.0f};
    xrParameterTypeBiPercent biPercent{"%+.0f", "%", 0, 0, true, -100.0f, 100.0f};
    xrParameterTypeOnOff onOff{"%d", nullptr, 0, 1, true, 1};
    xrParameterTypeOnOff lfoSyncOnOff{"%d", nullptr, 0, 1, true, 1};
    xrParameterTypeInt stepNumber{"%d", nullptr, 1, 15, true, 1};
    xrParameterTypeInt semitones{"%+d", nullptr, -48, 96, true, 12};
    xrParameterTypeFloat cents{"%.1f cents", "", 0, 0, true, -50.0f, 50.0f};
    xrParameterTypedB level{"%+.1f", "dB", 0, 0, false, -100.0f, 6.0f, "-Inf"};
    // Ends at 0 dB where level goes on to +6 dB, so the two rows cannot share one object.
    xrParameterTypedB sustainLevel{"%+.1f", "dB", 0, 0, false, -100.0f, 0.0f, "-Inf"};
    xrParameterTypeInt bendRange{"%d", nullptr, 0, 24, true, 1};
    xrParameterTypeInt mpeBendRange{"%d", nullptr, 0, 48, true, 1};
    xrParameterTypeSquared slopeAttack{"%.0f", "ms", 0, 0, true, 0.1f, 5000.0f};
    xrParameterTypeInt voiceCount{"%d", nullptr, 2, 8, true, 1};
    xrParameterTypeFloat tracking{"%.0f", "%", 0, 0, true, 0.0f, 200.0f};
    xrParameterTypePan pan{"LCR", nullptr, 0, 0, true, 0.0f, 128.0f};
    xrParameterTypeFloat feedbackHighPass{"%.0f", "Hz", 0, 0, true, 20.0f, 1000.0f};
    xrParameterTypeInt mpeChannels{"%d", nullptr, 1, 14, true, 1};
    xrParameterTypeLfoRate lfoRate{"Hz", 0.01f, 60.0f};
    xrParameterTypeString lfoTriggerMode{"Free|Beat-Sync|First Note|Note", -1};
    xrParameterTypeString stepTriggerMode{"Free|Beat-Sync|First Note|Note", -1};
    xrParameterTypePlenoxLFOFade lfoFade;
    xrParameterTypePlenoxLFOFade stepFade;
    xrParameterTypePlenoxLFOFade randomFade;
    xrParameterTypeString lfoShape{"Sine|Triangle|Square|Ramp Up|Ramp Down", -1};
    // A list with a single option, the dash. getParameterInfo gives it to the phase row of an
    // oscillator without a phase, and to the glide shape, maximum and time mode rows while
    // glideMode is 2.
    xrParameterTypeString reserved{"-", -1};
    xrParameterTypeLFORateMod speed{true};
    // The number shown is the index plus one from index 1 to 19, so index 7 reads 8. Off, Held and
    // Inf at 0, 20 and 21 fall outside that rule.
    xrParameterTypeString repeat{"Off|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|Held|Inf", -1};
    // The literals join into one string, so each piece but the last must end with its bar; without
    // it 1/4D and 2/4 would merge into one option and shift the rest.
    xrParameterTypeString stepLength{"1/64|1/32T|1/64D|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|"
                                     "2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4",
                                     -1};
    // From index 3 to 20 the shapes come in threes, ordered Hi, Lo, Full: S2 starts at 12, so S2
    // Lo is 13. The pulse shapes after that come in pairs instead.
    xrParameterTypeString stepShape{"ZERO|CNST Hi|CNST Lo|UP Hi|UP Lo|UP Full|DOWN Hi|DOWN Lo|DOWN Full|S1 Hi|S1 Lo|"
                                    "S1 Full|S2 Hi|S2 Lo|S2 Full|S3 Hi|S3 Lo|S3 Full|S4 Hi|S4 Lo|S4 Full|PULS Hi|"
                                    "PLS Hi Fl|PULS Lo|PLS Lo Fl|PLS2 Hi|PLS2 Hi Fl|PLS2 Lo|PLS2 Lo Fl",
                                    -1};
    // User A to User H equal the file names prepareShapeFile builds for users 0 to 7 (user 2 gives
    // User C.lfo), so the two have to be changed together.
    xrParameterTypeString modulatorPreset{"Custom|Triangle|Square|Sine|Pump|Ramp Up|Ramp Down|Pulse Up|Pulse Down|"
                                          "User A|User B|User C|User D|User E|User F|User G|User H",
                                          -1};
    xrParameterTypeString randomMode{"Time|Sync|Beat-Sync|Note", -1};
    xrParameterTypeString polarity{"Bipolar|Up|Down", -1};
    // Exactly the reverse of stepLength, from long to short. With 23 options each, index n here is
    // 22 - n there: 1/4 is 10 here and 12 in stepLength.
    xrParameterTypeString randomRate{"8/4|6/4|5/4|4/4|7/8|3/4|5/8|2/4|1/4D|1/2T|1/4|1/8D|1/4T|1/8|1/16D|1/8T|1/16|"
                                     "1/32D|1/16T|1/32|1/64D|1/32T|1/64",
                                     -1};
    xrParameterTypeString oversampling{"Auto|1x|2x|4x", -1};
    xrParameterTypeString oscillatorModel{"Saw|Square|Pulse|Saw+Pulse 1|Saw*Pulse 2|Saw*Pulse 3|Saw*Pulse 4|Triangle|"
                                          "Sine|Waveshaper|3 OP FM|Formant|Poly-Saw|Poly-Square|Physical|Electric|"
                                          "Feedback|Additive|Organ|Tuned Noise",
                                          -1};
    xrParameterTypeString noiseColour{"Pink|White|Blue|Violet", -1};
    xrParameterTypeExp subLowPass{"", "%.0f Hz", 50.0f, 20000.0f};
    xrParameterTypeExp ringLowPass{"", "%.0f Hz", 100.0f, 20000.0f};
    xrParameterTypeExp cutoff{"Hz", nullptr, 20.0f, 40000.0f};
    xrParameterTypeString postSelect{"Sine 1|Sine 2|RIng", -1};
    xrParameterTypeString filter1Mode{"Ladder LP24 |Ladder LP18|Ladder LP12|Ladder LP6|Ladder HP24|Ladder HP12|"
                                      "Ladder BP24|Ladder BP12|Sallen LP12|Sallen HP6|SVF|Comb|Phaser|Bell Q1|"
                                      "Bell Q2|Bell Q4|Bell Q8|Inv Bell",
                                      -1};
    // Positions 10 and 11 are the Sallen modes. getParameterInfo tests filter2Mode > 9 to give the
    // distortion row distortionCharacter instead of distortionMode, so an option inserted before
    // them would break that test.
    xrParameterTypeString filter2Mode{"Hybrid LP24|Hybrid LP18|Hybrid LP12|Hybrid LP6|Hybrid BP12|Hybrid BP24|"
                                      "Hybrid HP24|Hybrid HP18|Hybrid HP12|Hybrid HP6|Sallen LP12|Sallen HP6",
                                      -1};
    xrParameterTypeString distortionMode{"Overdrive|Distort 1|Distort 2", -1};
    xrParameterTypeString distortionCharacter{"Soft|Medium|Hard", -1};
    xrParameterTypeString envelopeSelect{"Env1|Env2|Env3", -1};
    xrParameterTypeString unisonVoices{"2|3|4|5|6|7|8|9|10|Smart", -1};
    xrParameterTypeString subShape{"Squr -1|Pulse -1|Squr -2|Pulse -2|Sine -1|Sine -2", -1};
    xrParameterTypeString polyMode{"Mono|Mono (Retr)|Poly", -1};
    // Seq-Legato is position 2, the value getParameterInfo tests glideMode against when it turns
    // the glide time into a percentage.
    xrParameterTypeString glideMode{"Off|Legato|Seq-Legato|On", -1};
    Q6EnvelopeTime glideTime{100.0f};
    // The bounds fall from 99 to 0.01, unlike the other Exp types here, so code must not assume
    // the first is the smaller.
    xrParameterTypeExp glideRate{"", "%.2f oct/s", 99.0f, 0.01f};
    xrParameterTypeString glideShape{"Log|Log+|Lin|Exp|'S'|'S'+", -1};
    xrParameterTypeString glideTimeMode{"Time|Rate", -1};
    // The text is the index plus one only up to 12 at index 11; index 12 is 24 and index 13 is
    // Max.
    xrParameterTypeString glideMax{"1|2|3|4|5|6|7|8|9|10|11|12|24|Max", -1};
    // Position 0 gives the spike time row spikeTime; a nonzero spikeMode gives it spikePeriods.
    xrParameterTypeString spikeMode{"Time|Osc 1|Osc 2", -1};
    xrParameterTypeExp spikePeriods{" Periods", "%.2f", 0.25f, 8.0f};
    xrParameterTypeExp spikeTime{"ms", "%.0f", 1.0f, 100.0f};
    xrParameterTypeString filter1Input{"None|Mixer|Mixer L|Mixer R|Filt 2 Out|Osc 1|Sub 1|Ring Mod|Noise|Osc 2|Sub 2",
                                       -1};
    // Differs from filter1Input only at index 4, where each filter names the other one's output.
    xrParameterTypeString filter2Input{"None|Mixer|Mixer L|Mixer R|Filt 1 Out|Osc 1|Sub 1|Ring Mod|Noise|Osc 2|Sub 2",
                                       -1};
    xrParameterTypeString feedbackSource{"Filter 1|Filter 2|Post Mix", -1};
    // Agrees with modulationSource only at indexes 0 to 4. Velo is 5 here and 16 there, so an
    // index from one list must not be used with the other.
    xrParameterTypeString controlSource{"None|Macro1|Macro2|Macro3|Macro4|Velo|Key|Wheel|AT|Expr|Env 1|Env 2|Env 3|"
                                        "Slope|LFO 1|LFO 2|Mod LFO 1|Mod LFO 2",
                                        -1};
    xrParameterTypeString modulationSource{"None|Macro1|Macro2|Macro3|Macro4|Env1|Env2|Env3|Slope Env|Spike Env|LFO1|"
                                           "LFO2|Mod LFO1|Mod LFO2|Random1|Random2|Velo|Key|Gate|Note-Alt|Wheel|AT|"
                                           "Expr|PolyPres|SoftPed|PitchBend|PitchBendAbs|CC 65|Seq Ctrl1|Seq Ctrl2|"
                                           "Seq Note|Seq Vel|Seq Gate",
                                           -1};
    // The delays of Env 1 and Env 3 stand at the very end, apart from their other stages; moving
    // them up would shift the destinations between.
    xrParameterTypeString modulationDestination{
        "None|Amp|Pan|Pitch|Unison Detune|Unison Spread|Unison Delay|Cutoff|Cutoff 1|Cutoff 2|Filt1 Env|Filt2 Env|"
        "Reso 1|Reso 2|SVF Mode|SVF BPX|Filt1 Click|LFO1 Rate|LFO2 Rate|Mod LFO1 Rate|Mod LFO2 Rate|Rand 1 Rate|"
        "Rand 2 Rate|Osc1 Pitch|Osc1 P1|Osc1 P2|Osc1 P3|Osc1 P4|Osc1 P5|Osc1 P6|Osc2 Pitch|Osc2 P1|Osc2 P2|"
        "Osc2 P3|Osc2 P4|Osc2 P5|Osc2 P6|O2 FM|Osc1 Mix|Sub1 Mix|Ring Mix|Noise Mix|Osc2 Mix|Sub2 Mix|"
        "Filt Fdbk Mix|Osc1 Pan|Sub1 Pan|Ring Pan|Noise Pan|Osc2 Pan|Sub2 Pan|Filt Fdbk Pan|Filt Fdbk HP|"
        "Filt1 Mix|Filt2 Mix|Filt1 Pan|Filt2 Pan|Post Mix|Env 1 Att|Env 1 Dec|Env 1 Rel|Env 2 Att|Env 2 Dec|"
        "Env 2 Rel|Env 3 Att|Env 3 Dec|Env 3 Rel|Env 1 Del|Env 3 Del",
        -1};
    xrParameterTypeString expressionTarget{"Off / Matrix|Vibrato|Tremolo|Cutoff 1|Cutoff 2|Cutoff 1 LFO|"
                                           "Cutoff 2 LFO|Macro 1|Macro 2|Macro 3|Macro 4|Macro 1 LFO|Macro 2 LFO|"
                                           "Macro 3 LFO|Macro 4 LFO",
                                           -1};
    // Has no off entry. From Vibrato on, each index is one higher than in expressionTarget: Macro
    // 4 LFO is 15 here and 14 there.
    xrParameterTypeString mpeDestination{"Volume|Pan|Vibrato|Tremolo|Cutoff 1|Cutoff 2|Cutoff 1 LFO|Cutoff 2 LFO|"
                                         "Macro 1|Macro 2|Macro 3|Macro 4|Macro 1 LFO|Macro 2 LFO|Macro 3 LFO|"
                                         "Macro 4 LFO",
                                         -1};
    xrParameterTypeString mpeZone{"Lower Zone|Upper Zone", -1};
    // The single letters leave out O, so N lies eight places after F and P nine, not ten.
    xrParameterTypeString macroName{
        "--|Cutoff|Cutoff1|Cutoff2|Reso|Reso1|Reso2|Filt-Env|Hard|Soft|Punch|Hit|More|Less|Higher|Lower|Clean|Dirt|"
        "Width|Balance|Complex|Simplify|Harmony|Bright|Dark|Shape|Tune|Osc-Adj|Osc 1|Osc 2|Noise|Ring|Sub|Osc Mix|"
        "Osc Bal|Flam|Attack|Decay|Release|Dec/Rel|Length|Times|Env1|Env2|Env3|Spike|Slope|Pitch-Drop|Octaves|"
        "Voices|LFO|LFO1|LFO2|Mod|Mod 1|Mod 2|LFO-Rate|Rand|Detune|Thinner|PWM|Build-Up|Pump|Highpass|FM Depth|"
        "Filt Fdbk|Pan-Mod|Pan|Rate|Speed|Charact|Tone|HarmFreq|FM-Freq|Click|Adjust 1|Adjust 2|Adjust 3|"
        "Adjust 4|Custom 1|Custom 2|Custom 3|Custom 4|Destruct|Pitch-Mod|Jitter|Life|Mod-Len|F|G|H|I|J|K|L|M|N|"
        "P|Q|R|S|T|U|V|W|X|Y|Z|1|2|3|4",
        -1};
    // Used for an initial phase row only while oscHasPhase is set for that oscillator.
    xrParameterTypePhase phase;
};

// getParameterInfo calls this for every index in range. No member's constructor may call it, since
// re-entering the initialisation of a local static is undefined.
const ModernAnalogTypes& modernAnalogTypes();

} // namespace Vantor::Q6Z::ModernAnalog
