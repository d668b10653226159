/*
 * Builds the instrument's fixed list of parameter rows once and hands out a pointer to it. The row
 * functions run in a fixed sequence and append to one builder, so a row's number is the count of
 * rows before it. The constants in ModernAnalogRows state those numbers separately, so inserting,
 * dropping or reordering an add call shifts the later rows away from their constants. The builder
 * also owns the id and name texts that the rows point at. A separate lookup names the six generic
 * oscillator parameters for a given model.
 */
#include "dsp/instruments/modernanalog/ModernAnalogTable.h"

#include "dsp/instruments/modernanalog/ModernAnalogTypes.h"

#include <deque>
#include <string>
#include <vector>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

// Builds the rows in order; generated texts are kept in `texts` (a deque never moves them).
class ModernAnalogTableBuilder {
public:
    // The entries hold raw pointers into texts, so they are valid only while this builder lives; a
    // copy of the builder would still point into the first one's strings.
    std::vector<xrParameterEntry> rows;

    // Appends one row and stamps it with its own position. Only the address of type is kept, so
    // the type object must outlive the table; id and name are copied, which lets callers pass
    // temporaries.
    void add(const std::string& id, const std::string& name, const xrParameterType& type, float defaultValue) {
        const int index = static_cast<int>(rows.size());
        // These are row numbers and must move with the table: 105..134 are the envelopes, 141..235
        // both step modulators and the first random block without its Global row, 237..243 the
        // second random block without its own, 245..254 the LFOs, 538..545 the locks. They get a
        // null description, the other rows an empty one.
        const bool noDescription = (index >= 105 && index <= 134) || (index >= 141 && index <= 235) ||
                                   (index >= 237 && index <= 243) || (index >= 245 && index <= 254) ||
                                   (index >= 538 && index <= 545);
        rows.push_back({keep(id), keep(name), &type, noDescription ? nullptr : "", index, 0, defaultValue, 0});
    }
    void same(const std::string& id, const xrParameterType& type, float defaultValue) { add(id, id, type, defaultValue); }

private:
    // A vector would move its strings when it grows, and a short text stored inside the string
    // object would move too, leaving the rows with dangling pointers.
    const char* keep(const std::string& text) { return texts.emplace_back(text).c_str(); }
    std::deque<std::string> texts;
};

// Rows 0..65. The two oscillators have no fixed distance between matching rows, because sync and
// FM sit between oscillator 2's phase and its generic parameters: Tune is 4 and 15, but P1 is 9
// and 26.
void addOscillatorAndMixerRows(ModernAnalogTableBuilder& b, const ModernAnalogTypes& t) {
    for (int m = 1; m <= 4; ++m)
        b.add("Macro" + std::to_string(m), "Macro " + std::to_string(m), t.biPercent, 0.5f);
    const float pDefaults[6] = {1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f};
    b.same("Tune1", t.semitones, 0.5f);
    b.same("Fine1", t.cents, 0.5f);
    b.add("PitchTrack1", "Pitch Track 1", t.tracking, 0.5f);
    b.same("Shape1", t.oscillatorModel, 0.0f);
    b.same("InitPhase1", t.phase, 0.0f);
    // Rows 9..14 carry generic names because their meaning depends on the chosen model;
    // modernAnalogModelParameterName gives the label for each.
    for (int p = 0; p < 6; ++p)
        b.same("O1_P" + std::to_string(p + 1), t.percent, pDefaults[p]);
    b.same("Tune2", t.semitones, 0.5f);
    b.same("Fine2", t.cents, 0.5f);
    b.add("PitchTrack2", "Pitch Track 2", t.tracking, 0.5f);
    b.same("Shape2", t.oscillatorModel, 0.0f);
    b.same("InitPhase2", t.phase, 0.0f);
    b.same("Sync2", t.onOff, 0.0f);
    b.same("SoftSync2", t.percent, 0.0f);
    b.add("FMOn2", "FM2On", t.onOff, 0.0f);
    b.same("FM2", t.percent, 0.0f);
    b.same("FMExp2", t.onOff, 0.0f);
    b.same("FM2Offset", t.percent, 0.0f);
    for (int p = 0; p < 6; ++p)
        b.same("O2_P" + std::to_string(p + 1), t.percent, pDefaults[p]);
    b.same("Osc1On", t.onOff, 1.0f);
    b.add("Sub1On", "Sub11On", t.onOff, 1.0f);
    b.same("NoiseOn", t.onOff, 1.0f);
    b.same("RingOn", t.onOff, 1.0f);
    b.same("Osc2On", t.onOff, 1.0f);
    b.same("Sub2On", t.onOff, 1.0f);
    b.same("FiltFdbkOn", t.onOff, 0.0f);
    b.same("Level1", t.level, 0.7f);
    b.same("Pan1", t.pan, 0.5f);
    b.same("Wide1", t.onOff, 0.0f);
    b.same("Sub1", t.level, 0.0f);
    b.same("SubPan1", t.pan, 0.5f);
    b.same("SubLP1", t.subLowPass, 1.0f);
    b.same("SubShape1", t.subShape, 0.0f);
    b.same("RingMod", t.level, 0.0f);
    b.same("RingPan", t.pan, 0.5f);
    b.same("RingModLP", t.ringLowPass, 1.0f);
    b.same("RingWide", t.onOff, 0.0f);
    b.same("Noise", t.level, 0.0f);
    b.same("NoisePan", t.pan, 0.5f);
    b.same("NoiseColour", t.noiseColour, 0.67f);
    b.same("NoiseStereo", t.onOff, 0.0f);
    b.same("Level2", t.level, 0.0f);
    b.same("Pan2", t.pan, 0.5f);
    b.same("Wide2", t.onOff, 0.0f);
    b.same("Sub2", t.level, 0.0f);
    b.same("SubPan2", t.pan, 0.5f);
    b.same("SubLP2", t.subLowPass, 1.0f);
    b.same("SubShape2", t.subShape, 0.0f);
    b.same("FiltFdbk", t.level, 0.0f);
    b.same("FiltFdbkPan", t.pan, 0.5f);
    b.same("FiltFdbkFilt", t.feedbackSource, 1.0f);
    b.same("FiltFdbkInv", t.onOff, 1.0f);
    b.same("FiltFdbkHP", t.feedbackHighPass, 0.0f);
}

// Rows 66..104. Filter 1 has 14 rows from 66 and filter 2 has 12 from 80 with different content,
// so no constant offset leads from one to the other: Cutoff is 68 and 82, KeyT 75 and 87.
void addFilterRows(ModernAnalogTableBuilder& b, const ModernAnalogTypes& t) {
    b.same("Filter1Input", t.filter1Input, 0.11f);
    b.same("Filter1Mode", t.filter1Mode, 0.0f);
    b.same("Filter1Cutoff", t.cutoff, 1.0f);
    b.same("Filter1Reso", t.percent, 0.0f);
    b.same("Filter1SVFMode", t.percent, 0.0f);
    b.same("Filter1SVFBPX", t.percent, 0.0f);
    b.same("Filter1Env", t.percent, 0.0f);
    b.same("Filter1EnvInv", t.onOff, 0.0f);
    b.same("Filter1EnvSel", t.envelopeSelect, 0.0f);
    b.same("Filter1KeyT", t.tracking, 0.0f);
    b.same("Filter1Vel", t.percent, 0.0f);
    b.same("Filter1InitClick", t.percent, 0.0f);
    b.same("Filter1Analog", t.onOff, 1.0f);
    b.same("FilterOut1", t.level, 0.7f);
    b.add("Filter2Input", "Filter1Input", t.filter2Input, 0.44f);
    b.same("Filter2Mode", t.filter2Mode, 0.0f);
    b.same("Filter2Cutoff", t.cutoff, 1.0f);
    b.same("Filter2Reso", t.percent, 0.0f);
    b.same("Filter2Env", t.percent, 0.0f);
    b.same("Filter2EnvInv", t.onOff, 0.0f);
    b.same("Filter2EnvSel", t.envelopeSelect, 0.0f);
    b.same("Filter2KeyT", t.tracking, 0.0f);
    b.same("Filter2Vel", t.percent, 0.0f);
    b.same("Filter2Dist", t.percent, 0.0f);
    b.same("Filter2DistMode", t.distortionMode, 0.0f);
    b.same("FilterOut2", t.level, 0.7f);
    b.same("Filt1On", t.onOff, 1.0f);
    b.same("Filt2On", t.onOff, 1.0f);
    b.same("PostOn", t.onOff, 1.0f);
    b.same("Filter1Post", t.level, 0.0f);
    b.same("Filter1Pan", t.pan, 0.5f);
    b.same("Filter2Post", t.level, 0.7f);
    b.same("Filter2Pan", t.pan, 0.5f);
    b.same("PostSelect", t.postSelect, 0.0f);
    b.same("PostLevel", t.level, 0.0f);
    b.same("VeloToAmp", t.percent, 0.0f);
    b.same("MasterVol", t.level, 0.7f);
    b.same("MixerDrive", t.percent, 0.0f);
    b.same("MixerDrivePost", t.onOff, 0.0f);
}

// Three blocks of ten rows in the same order, so a field is at 105 + 10 * (n - 1) + its offset:
// the sustain of envelope 2, offset 4, is row 119. A row added inside the loop breaks that step of
// ten. The slope and spike rows follow at 135..140.
void addEnvelopeRows(ModernAnalogTableBuilder& b, const ModernAnalogTypes& t) {
    for (int n = 1; n <= 3; ++n) {
        const std::string e = "Env" + std::to_string(n);
        b.add(e + "Del", e + " Delay", envelopeTime5(), 0.0f);
        b.add(e + "Att", e + " Attack", envelopeTime100(), 0.0f);
        b.add(e + "Hold", e + " Hold", envelopeTime100(), 0.0f);
        b.add(e + "Dec", e + " Decay", envelopeTime100(), 0.5f);
        b.add(e + "Sus", e + " Sustain", t.sustainLevel, n == 2 ? 1.0f : 0.0f);
        b.add(e + "Fade", e + " Fade", t.biPercent, 0.5f);
        b.add(e + "Rel", e + " Release", envelopeTime100(), 0.25f);
        b.add(e + "EnvKeytrack", e + " Keytrack", t.percent, 0.0f);
        b.add(e + "AttackVel", e + " Vel 2 Att", t.percent, 0.0f);
        b.add(e + "Curve", e + " Curves", t.percent, 0.35f);
    }
    b.same("SlopeInitLev", t.biPercent, 0.5f);
    b.same("SlopeAtt", t.slopeAttack, 0.0f);
    b.same("Slope1", t.biPercent, 0.5f);
    b.same("Slope2", t.biPercent, 0.5f);
    b.same("SpikeEnvMode", t.spikeMode, 0.0f);
    b.same("SpikeEnvTime", t.spikePeriods, 0.5f);
}

// Rows 141..254. Each loop completes one block before it starts the next, so a second block begins
// one block size after the first: 141 + 44 = 185 for the step modulators, 229 + 8 = 237 for the
// random blocks, 245 + 5 = 250 for the LFOs.
void addModulatorRows(ModernAnalogTableBuilder& b, const ModernAnalogTypes& t) {
    for (int m = 1; m <= 2; ++m) {
        const std::string p = "Mod" + std::to_string(m);
        b.add(p + "Preset", p + " Preset", t.modulatorPreset, 0.04f);
        b.add(p + "Sync", p + " Sync", t.onOff, 1.0f);
        b.add(p + "Speed", p + " Speed", t.speed, 0.5f);
        b.add(p + "SpeedCont", p + " SpeedCont", t.onOff, 1.0f);
        b.add(p + "SpeedDrift", p + " SpeedDrift", t.percent, 0.0f);
        b.add(p + "TriggerMode", p + " Mode", t.stepTriggerMode, 1.0f);
        b.add(p + "Smooth", p + " Smooth", t.percent, 0.0f);
        b.add(p + "Fade", p + " Fade", t.stepFade, 0.5f);
        b.add(p + "NumSteps", p + " LoopEnd", t.stepNumber, 0.2f);
        b.add(p + "LoopMode", p + " Repeat", t.repeat, 0.0f);
        b.add(p + "LoopStart", p + " LoopStart", t.stepNumber, 0.0f);
        b.add(p + "LoopEnd", p + " LoopEnd", t.stepNumber, 0.2f);
        // Length and shape alternate: step s has its length at offset 12 + 2 * (s - 1) and its
        // shape one further. Sixteen steps fill offsets 12..43 and complete the 44 rows.
        for (int s = 1; s <= 16; ++s) {
            const std::string step = "Step" + std::to_string(s);
            b.add(p + step + "Length", p + " " + step + "Length", t.stepLength, 0.41f);
            b.add(p + step + "Shape", p + " " + step + "Shape", t.stepShape, 0.0f);
        }
    }
    for (int g = 1; g <= 2; ++g) {
        const std::string r = "Rand" + std::to_string(g);
        b.add(r + "Mode", r + " Mode", t.randomMode, 0.0f);
        b.add(r + "Polarity", r + " Polarity", t.polarity, 0.0f);
        b.add(r + "Rate", r + " Rate", t.randomRate, 0.5f);
        b.add(r + "Drift", r + " Drift", t.randomPercent, 0.0f);
        b.add(r + "Decay", r + " Decay", t.randomPercent, 1.0f);
        b.add(r + "Fade", r + " Fade", t.randomFade, 0.5f);
        b.add(r + "Smooth", r + " Smnooth", t.randomPercent, 0.1f);
        b.add(r + "Global", "Random " + std::to_string(g) + " Global", t.onOff, 0.0f);
    }
    for (int l = 1; l <= 2; ++l) {
        const std::string p = "LFO" + std::to_string(l);
        b.add(p + "Sync", p + " Sync", t.lfoSyncOnOff, 0.0f);
        b.add(p + "Rate", p + " Rate", t.lfoRate, 0.5f);
        b.add(p + "Shape", p + " Shape", t.lfoShape, 1.0f);
        b.add(p + "TriggerMode", p + " Mode", t.lfoTriggerMode, 1.0f);
        b.add(p + "Fade", p + " Fade", t.lfoFade, 0.5f);
    }
}

// Each matrix has three group switches, then six columns of twenty rows, grouped by field and not
// by slot. Slot s of column c (On 0, Src 1, Depth 2, Dst 3, CtrlSrc 4, CtrlMod 5) is at start + 3
// + 20 * c + s - 1: the depth of slot 7 in matrix 2 is 378 + 3 + 40 + 6 = 427.
void addMatrixRows(ModernAnalogTableBuilder& b, const ModernAnalogTypes& t) {
    for (int m = 1; m <= 2; ++m) {
        const std::string p = m == 1 ? "MM" : "MM2";
        const std::string depthName = m == 1 ? "MM Depth " : "MM 2 Depth ";
        for (const char* group : {"On1to5", "On6to10", "On11to20"})
            b.add(p + group, "Mod On 1", t.onOff, 1.0f);
        const auto slots = [&](const std::string& id, const std::string& name, const xrParameterType& type, float d) {
            for (int s = 1; s <= 20; ++s)
                b.add(p + id + std::to_string(s), name + std::to_string(s), type, d);
        };
        slots("On", "Mod On ", t.onOff, 1.0f);
        slots("Src", "Mod Src ", t.modulationSource, 0.0f);
        // Written out because the number in the display name restarts after ten, which the slots
        // helper can't do: the id MMDepth11 is shown as "MM Depth 1".
        for (int s = 1; s <= 20; ++s)
            b.add(p + "Depth" + std::to_string(s), depthName + std::to_string((s - 1) % 10 + 1), t.biPercent, 0.5f);
        slots("Dst", "Mod Dst ", t.modulationDestination, 0.0f);
        slots("CtrlSrc", "Mod Ctrl Src ", t.controlSource, 0.0f);
        slots("CtrlMod", "Mod Ctrl Mod ", t.biPercent, 0.5f);
    }
}

// Rows 501..577. Playing settings run up to AutoRandPhase at 537; from 538, kFirstStoredOnly, come
// the locks, unused, macro name and reserved rows, which still have to be added to bring the table
// to its 578 rows.
void addPerformanceRows(ModernAnalogTableBuilder& b, const ModernAnalogTypes& t) {
    b.add("MWOn", "MW On", t.onOff, 0.0f);
    b.add("ATOn", "AT On", t.onOff, 0.0f);
    b.add("MWTarget", "MW Target", t.expressionTarget, 0.0f);
    b.add("ATTarget", "AT Target", t.expressionTarget, 0.0f);
    b.add("MWDepth", "MW Depth", t.biPercent, 0.5f);
    b.add("ATDepth", "AT Depth", t.biPercent, 0.5f);
    b.add("VibRate", "Vib Rate", t.lfoRate, 0.7f);
    b.add("VibShape", "Vib Fade", t.lfoShape, 0.0f);
    b.add("VibSync", "Vib Sync", t.onOff, 0.0f);
    b.add("MPEOn", "MPE On", t.onOff, 0.0f);
    b.add("MPEMode", "MPE Mode", t.mpeZone, 0.0f);
    b.add("MPEChannels", "MPE Channels", t.mpeChannels, 1.0f);
    b.add("MPEBendRange", "MPE Bend Range", t.mpeBendRange, 0.5f);
    b.add("MPEPressOn", "MPE Press On", t.onOff, 1.0f);
    b.add("MPEPressDest", "MPE Press Dest", t.mpeDestination, 0.133f);
    b.add("MPEPressDepth", "MPE Press Depth", t.biPercent, 0.75f);
    b.add("MPECCOn", "MPE CC On", t.onOff, 1.0f);
    b.add("MPECCDest", "MPE CC Dest", t.mpeDestination, 0.2f);
    b.add("MPECCDepth", "MPE CC Depth", t.biPercent, 0.75f);
    b.add("PolyMode", "Poly Mode", t.polyMode, 1.0f);
    b.add("GlideMode", "Glide Mode", t.glideMode, 0.0f);
    b.add("GlideTime", "Glide Time", t.glideTime, 0.25f);
    b.add("GlideShape", "Glide Shape", t.glideShape, 0.0f);
    b.add("GlideMax", "Glide Max", t.glideMax, 1.0f);
    b.add("GlideTimeMode", "Glide Time Mode", t.glideTimeMode, 0.0f);
    b.same("Polyphonie", t.voiceCount, 1.0f);
    b.add("BendRangeDown", "PW Range Down", t.bendRange, 0.5f);
    b.add("BendRangeUp", "PW Range Up", t.bendRange, 0.5f);
    b.add("GlobalPitchShift", "Global Pitch", t.semitones, 0.5f);
    b.same("Oversampling", t.oversampling, 0.0f);
    b.same("Unison", t.onOff, 0.0f);
    b.add("UnisonVoices", "Unison Voices", t.unisonVoices, 1.0f);
    b.add("UnisonDetune", "Unison Detune", t.percent, 0.25f);
    b.add("UnisonSpread", "Unison Spread", t.percent, 1.0f);
    b.add("UnisonDelay", "Unison Delay", t.percent, 0.0f);
    b.add("UniRandDelay", "Unison Rand Delay", t.percent, 0.0f);
    b.add("AutoRandPhase", "Auto Rand Phase", t.onOff, 1.0f);
    for (const char* lock : {"Osc", "Filter", "ModMat", "Env", "Rand", "Mod", "FX", "Seq"})
        b.add(std::string("Lock") + lock, std::string("Lock ") + lock, t.onOff, 0.0f);
    b.add("Unused00", "-", t.percent, 0.0f);
    b.add("Unused01", "-", t.percent, 0.0f);
    // The first argument numbers the ids, not the rows: reserved(11, ...) makes Rsrvd11..Rsrvd19
    // at rows 548..556. One row is added per default, so the length of a list shifts what follows
    // it.
    const auto reserved = [&](int first, std::initializer_list<float> defaults) {
        int n = first;
        for (const float d : defaults)
            b.add("Rsrvd" + std::to_string(n++), "-", t.reserved, d);
    };
    reserved(11, {1, 1, 1, 1, 1, 0.5f, 1, 1, 1});
    reserved(25, {0.5f, 0.5f, 1, 1});
    for (int m = 1; m <= 4; ++m)
        b.same("MacroName" + std::to_string(m), t.macroName, 0.0f);
    reserved(34, {0, 0.5f, 0.5f, 1, 1});
    // Ends the table with Rsrvd42..Rsrvd49 at rows 570..577, so the total equals
    // ModernAnalogRows::kCount.
    reserved(42, {0, 0, 0, 0.5f, 0.5f, 1, 1, 1});
}

struct ModernAnalogPrototype {
    ModernAnalogTableBuilder builder;
    ModernAnalogPrototype() {
        const ModernAnalogTypes& t = modernAnalogTypes();
        // Sets capacity only, so the vector is still empty and add numbers from 0.
        builder.rows.reserve(ModernAnalogRows::kCount);
        addOscillatorAndMixerRows(builder, t);
        addFilterRows(builder, t);
        addEnvelopeRows(builder, t);
        addModulatorRows(builder, t);
        addMatrixRows(builder, t);
        addPerformanceRows(builder, t);
    }
};

// One line per name set, not per model; the columns are the generic parameters P1..P6 in order.
constexpr const char* kModelParameterNames[11][6] = {
    {"Width", "Stretch", "Harm", "Harm Vol", "Clip", "Quant"},
    {"Shape", "Stretch", "Fold 1", "Fold 1 LP", "Fold 2", "Mix"},
    {"Freq 1", "Depth 1", "Freq 2", "Depth 2", "Fdbk", "KeyT"},
    {"Freq", "Slope", "KeyT", "Carr Shape", "AM Mode", "Contour"},
    {"Voices", "Detune", "Octaves", "Mod Rate", "Freq Mod", "Vol Mod"},
    {"Inharm", "Re-Fill", "Decay", "Char", "Bright", "Tone"},
    {"Ampl", "PU Mix", "PU Dist", "PU Height", "Harm", "Harm Vol"},
    {"Shape", "PW", "Freq", "Amount", "LP", "KeyT"},
    {"Start Bin", "Spread", "Harmonic", "Damp", "Detune", "Smooth"},
    {"Fund", "Octs", "Fifths", "Third", "Bright", "Perc"},
    {"Tune", "Noise", "Crackle", "Clicks", "Cr-Dens", "Cl-Dens"},
};

} // namespace

// The local static is built on the first call, and C++ makes other threads that arrive meanwhile
// wait for it. No row is added later, so the returned pointer stays the same.
const xrParameterEntry* modernAnalogPrototypeTable() {
    static const ModernAnalogPrototype prototype;
    return prototype.builder.rows.data();
}

const char* modernAnalogModelParameterName(int model, int parameter) noexcept {
    if (model < 0 || model > 19 || parameter < 0 || parameter > 5)
        return nullptr;
    // Models 0..8 share one set of names; 12 and 13 share another.
    int set = model <= 8 ? 0 : model - 8;
    // One more is subtracted from 13 on, so that 12 and 13 both reach set 4; 14 then gives 5 and
    // 19 gives 10, the last line of the array.
    if (model >= 13)
        set = model - 9;
    return kModelParameterNames[set][parameter];
}

} // namespace Vantor::Q6Z::ModernAnalog
