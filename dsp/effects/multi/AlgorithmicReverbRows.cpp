// AlgorithmicReverb: the parameter rows, their types and option lists.
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/effects/multi/AlgorithmicReverb.h"

namespace Vantor::Q6Z {

namespace {

// The PreDelay row uses this 0..250 ms span, and preDelayType() hands out the same object, so both
// always convert alike.
const xrParameterTypeSquared kAlgoPreDelayType("%.0f", "ms", 0, 0, true, 0.0f, 250.0f);
const xrParameterTypeOnOff kAlgoOnOff("%d", nullptr, 0, 1, true, 1);
// Shared by all the rows shown in percent except ER Scale, so a change of range or format here
// moves all of them at once.
const xrParameterTypePercent kAlgoPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
// Five send levels share this type: direct and pre-delayed signal into the reflections, and
// direct, pre-delayed and reflected signal into the tail. The floor of -100 dB is a factor of
// 0.00001.
const xrParameterTypedB kAlgoInputGain("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
// Zero percent lies 50 / 450 = 0.1111 of the way from -50 to 400, which is the figure the ERScale
// row carries.
const xrParameterTypeFloat kAlgoERScale("%.2f", "%", 0, 0, true, -50.0f, 400.0f);
const xrParameterTypeSquared kAlgoLowDamping("%.0f", "Hz", 0, 0, true, 10.0f, 2000.0f);
// Serves both the early and the late damping row. The top of 30 kHz lies above half the sample
// rate at 44.1 and 48 kHz, so a plain value from this type can exceed what a filter at those rates
// can represent.
const xrParameterTypeSquared kAlgoHighDamping("%.0f", "Hz", 0, 0, true, 500.0f, 30000.0f);
// The span is symmetric, so its midpoint is 0 dB; the four gain rows carry 0.5.
const xrParameterTypeCutBoost kAlgoEQGain("%+.1f", "dB", 0, 0, true, -15.0f, 15.0f);
const xrParameterTypeExp kAlgoLowFreq("Hz", nullptr, 20.0f, 1000.0f);
// Both mid bands share this range, so either one can be tuned below the other.
const xrParameterTypeExp kAlgoMidFreq("Hz", nullptr, 40.0f, 16000.0f);
const xrParameterTypeExp kAlgoHighFreq("Hz", nullptr, 2000.0f, 20000.0f);
const xrParameterTypeExp kAlgoLowCut("Hz", nullptr, 10.0f, 1000.0f);
// This range overlaps the low cut's between 200 and 1000 Hz, so the two cuts can be set to cross.
const xrParameterTypeExp kAlgoHighCut("Hz", nullptr, 200.0f, 20000.0f);
const xrParameterTypeQ kAlgoQ;
const xrParameterTypeFloat kAlgoThreshold("%.1f", "dB", 0, 0, true, -40.0f, 0.0f);
const xrParameterTypeFloat kAlgoCompGain("%.2f", "", 0, 0, true, 0.0f, 30.0f);
// The distance and the spread type are each shared by the rows of all four chains.
const xrParameterTypeSquared kAlgoChainDistance("%.1f", "m", 0, 0, true, 1.0f, 500.0f);
const xrParameterTypeFloat kAlgoChainSpread("%.4f", "", 0, 0, true, 0.0117371f, 0.431788f);

// Built on the first call, so the list exists whenever the table takes its address. An option is
// known only by its position among the sixteen names: inserting or reordering one shifts what a
// stored normalised value selects.
const xrParameterTypeString& algoERTypeList() {
    static const xrParameterTypeString type("Off|Booth|Club|Room|Small Chamber|Medium Chamber|Large Chamber|"
                                            "Small Studio|Large Studio|Scoring Stage|Philharmonic|Concert Hall|"
                                            "Church|Opera House|Vintage 1|Vintage 2",
                                            -1);
    return type;
}

// Nine sizes, with M in the middle at index 4; the Size row carries 0.5.
const xrParameterTypeString& algoSizeList() {
    static const xrParameterTypeString type("XXXS|XXS|XS|S|M|L|XL|XXL|XXXL", -1);
    return type;
}

} // namespace

// The type objects are local to this unit. These accessors return the very objects the rows point
// to, so a conversion made elsewhere agrees with the table, and the reference stays valid for the
// life of the program.
const xrParameterTypeSquared& AlgorithmicReverb::chainDistanceType() noexcept {
    return kAlgoChainDistance;
}
const xrParameterTypeFloat& AlgorithmicReverb::chainSpreadType() noexcept {
    return kAlgoChainSpread;
}
const xrParameterTypeSquared& AlgorithmicReverb::preDelayType() noexcept {
    return kAlgoPreDelayType;
}

// Eleven entries ordered by rising length: 1/16T is a sixth of a quarter note and 1/32D three
// sixteenths, hence their places between 1/32 and 1/16. No row points to this list; the PreDelay
// row names the millisecond type whatever Sync says.
const xrParameterTypeString& AlgorithmicReverb::syncNoteList() {
    static const xrParameterTypeString type("0|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4", -1);
    return type;
}

const xrParameterEntry* AlgorithmicReverb::rows() {
    // The fifth column repeats the row's own position, 0 to 50, so a row cannot be moved or
    // inserted without renumbering those after it. With kNumValues above the number of rows
    // listed, the remainder would be zeroed and carry a null type. The last twelve rows are
    // distance, spread and level for each of the four chains in turn.
    static const xrParameterEntry table[kNumValues] = {
        {"PreDelay", "Pre-Delay", &kAlgoPreDelayType, nullptr, 0, 0, 0.0f, 0},
        {"Sync", "Sync", &kAlgoOnOff, nullptr, 1, 0, 0.0f, 0},
        {"InputWidth", "Input Width", &kAlgoPercent, nullptr, 2, 0, 1.0f, 0},
        {"ERInputDry", "ER Input Direct", &kAlgoInputGain, nullptr, 3, 0, 0.0f, 0},
        {"ERInputPreDel", "ER Input Pre-Del", &kAlgoInputGain, nullptr, 4, 0, 1.0f, 0},
        {"ERType", "ER Type", &algoERTypeList(), nullptr, 5, 0, 0.5f, 0},
        {"ERScale", "ER Scale", &kAlgoERScale, nullptr, 6, 0, 0.1111f, 0},
        {"InputDry", "Tail Input Direct", &kAlgoInputGain, nullptr, 7, 0, 0.0f, 0},
        {"InputPreDel", "Tail Input Pre-Del", &kAlgoInputGain, nullptr, 8, 0, 1.0f, 0},
        {"InputER", "Tail Input ER", &kAlgoInputGain, nullptr, 9, 0, 0.0f, 0},
        {"Size", "Room Size", &algoSizeList(), nullptr, 10, 0, 0.5f, 0},
        {"GlobalFdbk", "Decay", &kAlgoPercent, nullptr, 11, 0, 0.3f, 0},
        {"APTap", "Tail Distance", &kAlgoPercent, nullptr, 12, 0, 0.5f, 0},
        {"APInternalFdbk", "Tail Density", &kAlgoPercent, nullptr, 13, 0, 1.0f, 0},
        {"APHPFreq", "Tail Low Damping", &kAlgoLowDamping, nullptr, 14, 0, 0.1f, 0},
        {"APLPFreq", "Tail Early Damping", &kAlgoHighDamping, nullptr, 15, 0, 1.0f, 0},
        {"GlobalLP", "Tail Late Damping", &kAlgoHighDamping, nullptr, 16, 0, 1.0f, 0},
        {"ModOn", "Mod On", &kAlgoOnOff, nullptr, 17, 0, 0.0f, 0},
        {"ModDepth", "Mod Depth", &kAlgoPercent, nullptr, 18, 0, 0.5f, 0},
        {"ModRate", "Mod Rate", &kAlgoPercent, nullptr, 19, 0, 0.5f, 0},
        {"TailMix", "ER/Tail Mix", &kAlgoPercent, nullptr, 20, 0, 0.7f, 0},
        {"Width", "Width", &kAlgoPercent, nullptr, 21, 0, 1.0f, 0},
        {"Mix", "Mix", &kAlgoPercent, nullptr, 22, 0, 0.3f, 0},
        {"EQOn", "EQ On", &kAlgoOnOff, nullptr, 23, 0, 0.0f, 0},
        {"LowGain", "EQ Low Gain", &kAlgoEQGain, nullptr, 24, 0, 0.5f, 0},
        {"LowFreq", "EQ Low Freq", &kAlgoLowFreq, nullptr, 25, 0, 0.5f, 0},
        {"MidGain", "EQ Mid Gain", &kAlgoEQGain, nullptr, 26, 0, 0.5f, 0},
        {"MidFreq", "EQ Mid Freq", &kAlgoMidFreq, nullptr, 27, 0, 0.5f, 0},
        {"MidQ", "EQ Mid Q", &kAlgoQ, nullptr, 28, 0, 0.5f, 0},
        {"HiMidGain", "EQ High Mid Gain", &kAlgoEQGain, nullptr, 29, 0, 0.5f, 0},
        {"HiMidFreq", "EQ High Mid Freq", &kAlgoMidFreq, nullptr, 30, 0, 0.5f, 0},
        {"HiMidQ", "EQ High Mid Q", &kAlgoQ, nullptr, 31, 0, 0.5f, 0},
        {"HighGain", "EQ High Gain", &kAlgoEQGain, nullptr, 32, 0, 0.5f, 0},
        {"HighFreq", "EQ High Freq", &kAlgoHighFreq, nullptr, 33, 0, 0.5f, 0},
        {"LowCut", "EQ Low Cut", &kAlgoLowCut, nullptr, 34, 0, 0.0f, 0},
        // The display name is spelled with the space inside, as stored settings know it.
        {"HighCut", "EQ Hig hCut", &kAlgoHighCut, nullptr, 35, 0, 1.0f, 0},
        {"CompOn", "Comp On", &kAlgoOnOff, nullptr, 36, 0, 0.0f, 0},
        {"CompThreshold", "Comp Threshold", &kAlgoThreshold, nullptr, 37, 0, 0.5f, 0},
        {"CompOutput", "Comp Gain", &kAlgoCompGain, nullptr, 38, 0, 0.5f, 0},
        {"AP_Delay1", "AP_Delay1", &kAlgoChainDistance, nullptr, 39, 0, 0.5f, 0},
        {"AP_DelayMin1", "AP_DelayMin1", &kAlgoChainSpread, nullptr, 40, 0, 0.5f, 0},
        {"AP_Level1", "AP_Level1", &kAlgoPercent, nullptr, 41, 0, 1.0f, 0},
        {"AP_Delay2", "AP_Delay2", &kAlgoChainDistance, nullptr, 42, 0, 0.5f, 0},
        {"AP_DelayMin2", "AP_DelayMin2", &kAlgoChainSpread, nullptr, 43, 0, 0.5f, 0},
        {"AP_Level2", "AP_Level2", &kAlgoPercent, nullptr, 44, 0, 1.0f, 0},
        {"AP_Delay3", "AP_Delay3", &kAlgoChainDistance, nullptr, 45, 0, 0.5f, 0},
        {"AP_DelayMin3", "AP_DelayMin3", &kAlgoChainSpread, nullptr, 46, 0, 0.5f, 0},
        {"AP_Level3", "AP_Level3", &kAlgoPercent, nullptr, 47, 0, 1.0f, 0},
        {"AP_Delay4", "AP_Delay4", &kAlgoChainDistance, nullptr, 48, 0, 0.5f, 0},
        {"AP_DelayMin4", "AP_DelayMin4", &kAlgoChainSpread, nullptr, 49, 0, 0.5f, 0},
        {"AP_Level4", "AP_Level4", &kAlgoPercent, nullptr, 50, 0, 1.0f, 0},
    };
    return table;
}

} // namespace Vantor::Q6Z
