/*
 * Holds the constant data behind the distortion: how its 72 values are named, displayed and
 * ranged, and the nine sets of normalised values that make up the models. The table rows point at
 * the type objects, so those have to live as long as the table, and both last for the whole
 * program. A row's position is its parameter index, and entry i of a profile belongs to row i + 8.
 * Rows, row macros, enum values and profile entries therefore have to be moved together.
 */
#include "dsp/effects/eq_tone_distortion/ProfiledDistortion.h"

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

namespace {

// In these type objects the last two numbers are the ends of the displayed range, while the rows
// and profiles hold normalised values from 0 to 1.
const xrParameterTypePercent kPdPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
// Two decimals serve the Soft rows, whose profile values are fine: 0.245 reads 24.50 here and
// would lose its half percent in kPdPercent.
const xrParameterTypePercent kPdFinePercent("%.2f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kPdBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeOnOff kPdOnOff("%d", nullptr, 0, 1, true, 1);
// The range ends at 0 dB, so a stage volume of 1.0 leaves the level alone and lower values only
// attenuate. The bottom is shown as -Inf.
const xrParameterTypedB kPdStageVolume("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
// Shared by the output gain and the added low-pass gain, with 6 dB of boost at the top. The added
// low-pass defaults to 0, the -Inf end.
const xrParameterTypedB kPdOutGain("%+.1f", "dB", 0, 0, true, -100.0f, 6.0f, "-Inf");
// A stored 0.5 lies at -12. The profiles give stages 1 and 2 the value 1.0, the top of the range,
// and vary the threshold for stage 3 only.
const xrParameterTypeFloat kPdThreshold("%.2f", nullptr, 0, 0, true, -24.0f, 0.0f);
// The range is symmetric, so 0.5 means 0 dB, a flat shelf, and 0.25 means -12 dB. A default of 0
// would be a cut of 24 dB.
const xrParameterTypeFloat kPdShelfGain("%.1f", "dB", 0, 0, true, -24.0f, 24.0f);
const xrParameterTypeFloat kPdShelfQ("%.2f", "Hz", 0, 0, true, 0.0f, 1.0f);
// The row defaults to the lower end, while the Tubes and Speaker profiles store 1.0, which is 200
// Hz.
const xrParameterTypeFloat kPdDiffHP("%.0f", "Hz", 0, 0, true, 10.0f, 200.0f);
// The mapping is linear over the range: the 0.0345 of the Transformer and Digital profiles gives
// 10 + 290 * 0.0345, about 20.
const xrParameterTypeFloat kPdAddLP("%.2f", nullptr, 0, 0, true, 10.0f, 300.0f);
// A stored 0.1, the value in most profiles, gives 1 + 99 * 0.1 = 10.9. Digital stores 0 and gets
// the lower end, 1.
const xrParameterTypeFloat kPdLeak("%.1f", "hz", 0, 0, true, 1.0f, 100.0f);
// The exponential types give equal ratios for equal steps, low * (high / low)^v. A stored 0.245 is
// thus about 10.4 Hz here, and the Tubes value 0.69 about 39.5 Hz.
const xrParameterTypeExp kPdDcFrequency("Hz", "%.0f", 5.0f, 100.0f);
// Spans three decades, so the middle of the range is about 632 Hz. The row default of 1.0 puts the
// low-pass at 20 kHz.
const xrParameterTypeExp kPdStageLowPass("Hz", "%.0f", 20.0f, 20000.0f);
// The middle, 0.5, is 447.2 Hz, the same frequency that preLow starts with in the class; the
// default of 1.0 for the later shelf matches the 2000 Hz of postLow.
const xrParameterTypeExp kPdLowShelfFrequency("Hz", "%.0f", 100.0f, 2000.0f);
// Both high shelves default to 1.0, which is 10 kHz and agrees with the starting values of preHigh
// and postHigh. The middle is about 2236 Hz.
const xrParameterTypeExp kPdHighShelfFrequency("Hz", "%.0f", 500.0f, 10000.0f);
// Both edges of the input band share this type. Their defaults, 0 for the high-pass and 1 for the
// low-pass, sit at opposite ends, so the band starts at its widest.
const xrParameterTypeExp kPdSplitFrequency("Hz", "%.0f", 5.0f, 20000.0f);
const xrParameterTypeExp kPdSmoothFrequency("Hz", "%.0f", 1000.0f, 20000.0f);

// The names are in the order of the Model enum and of the profile list. A name added or moved here
// needs the same change in both, or a model would show one name and load the values of another.
const xrParameterTypeString& pdModelType() {
    static const xrParameterTypeString type(
        "Amp Classic|Amp Heavy|Tubes|Transformer|Vinyl|Speaker|Diodes|Synth|Digital", -1);
    return type;
}

// The profiles store a shape as a normalised position in this list of eight: 2/7 = 0.285714 stands
// for Vinyl and 5/7 = 0.714286 for Uni-Tube+. Adding a name would change the spacing and shift the
// stored shapes, so the profiles would have to be rescaled with it.
const xrParameterTypeString& pdShapeType() {
    static const xrParameterTypeString type("BiTube|Sine|Vinyl|Integrate|Differentiate|Uni-Tube+|Wrapped|Diodes", -1);
    return type;
}

// The rows of one tube stage (8..16 for stage 1, 17..25 for stage 2); row names are the
// stage's ids except the three shared display names.
#define PD_TUBE_ROWS(n)                                                                                     \
    {"DistTube" #n "On", "DistTube" #n "On", &kPdOnOff, nullptr, 0, 0, 0.0f, 0},                            \
        {"DistTube" #n "Drive", "DistTubeDrive", &kPdPercent, nullptr, 0, 0, 0.0f, 0},                      \
        {"DistTube" #n "Soft", "DistTubePoint", &kPdFinePercent, nullptr, 0, 0, 0.0f, 0},                   \
        {"DistTube" #n "Bias", "DistTubeDepth", &kPdBiPercent, nullptr, 0, 0, 0.5f, 0},                     \
        {"DistTube" #n "VolComp", "DistTube" #n "VolComp", &kPdPercent, nullptr, 0, 0, 0.0f, 0},             \
        {"DistTube" #n "OutLPFreq", "DistTube" #n "OutLPFreq", &kPdStageLowPass, nullptr, 0, 0, 1.0f, 0},    \
        {"DistTube" #n "OutVol", "DistTube" #n "OutVol", &kPdStageVolume, nullptr, 0, 0, 1.0f, 0},           \
        {"DistTube" #n "VolCompThresh", "DistTube" #n "VolCompThresh", &kPdThreshold, nullptr, 0, 0, 0.0f, 0}, \
        {"DistTube" #n "Unused", "DistTube" #n "Unused", &kPdPercent, nullptr, 0, 0, 1.0f, 0}

// For rows whose id is also the display name. The type is passed as a pointer, so a function-held
// type is given as the address of its returned reference.
#define PD_SAME(id, type, value) {id, id, type, nullptr, 0, 0, value, 0}

// The rows are built on the first call and shared by all instances afterwards, so the returned
// pointer stays valid.
const xrParameterEntry* profiledDistortionTable() {
    // The size is fixed: one row too many fails to compile, but a missing row leaves a zeroed
    // entry at the end and shifts the later ones against the enum. The two stage macros fill rows
    // 8 to 25, which is why stage 3 starts at 26, and its shape falls on row 46.
    static const xrParameterEntry rows[ProfiledDistortion::kNumValues] = {
        {"DistMasterDrive", "Distortion Depth", &kPdPercent, nullptr, 0, 0, 0.0f, 0},
        {"DistVary", "Distortion Vary", &kPdPercent, nullptr, 0, 0, 0.0f, 0},
        {"DistModel", "Distortion Model", &pdModelType(), nullptr, 0, 0, 0.0f, 0},
        {"DistMix", "Distortion Mix", &kPdPercent, nullptr, 0, 0, 1.0f, 0},
        {"DistSplitHP", "Distortion Input HP", &kPdSplitFrequency, nullptr, 0, 0, 0.0f, 0},
        {"DistSplitLP", "Distortion Input LP", &kPdSplitFrequency, nullptr, 0, 0, 1.0f, 0},
        {"DistSmooth", "Distortion Smooth", &kPdSmoothFrequency, nullptr, 0, 0, 1.0f, 0},
        {"DistDepthOffset", "Distortion Depth Offset", &kPdPercent, nullptr, 0, 0, 1.0f, 0},
        PD_TUBE_ROWS(1),
        PD_TUBE_ROWS(2),
        PD_SAME("DistTube3On", &kPdOnOff, 1.0f),
        PD_SAME("DistTube3Drive", &kPdPercent, 0.0f),
        PD_SAME("DistTube3Soft", &kPdFinePercent, 0.0f),
        PD_SAME("DistTube3Bias", &kPdBiPercent, 0.5f),
        PD_SAME("DistTube3VolComp", &kPdPercent, 0.0f),
        PD_SAME("DistTube3OutLPFreq", &kPdStageLowPass, 1.0f),
        PD_SAME("DistTube3OutVol", &kPdStageVolume, 1.0f),
        PD_SAME("DistTube3PreLoShelfFreq", &kPdLowShelfFrequency, 0.5f),
        PD_SAME("DistTube3PreLoShelfGain", &kPdShelfGain, 0.5f),
        PD_SAME("DistTube3PreLoShelfQ", &kPdShelfQ, 0.5f),
        PD_SAME("DistTube3PreHiShelfFreq", &kPdHighShelfFrequency, 1.0f),
        PD_SAME("DistTube3PreHiShelfGain", &kPdShelfGain, 0.5f),
        PD_SAME("DistTube3PreHiShelfQ", &kPdShelfQ, 0.27f),
        PD_SAME("DistTube3PostLoShelfFreq", &kPdLowShelfFrequency, 1.0f),
        PD_SAME("DistTube3PostLoShelfGain", &kPdShelfGain, 0.5f),
        PD_SAME("DistTube3PostLoShelfQ", &kPdShelfQ, 0.27f),
        PD_SAME("DistTube3PostHiShelfFreq", &kPdHighShelfFrequency, 1.0f),
        PD_SAME("DistTube3PostHiShelfGain", &kPdShelfGain, 0.5f),
        PD_SAME("DistTube3PostHiShelfQ", &kPdShelfQ, 0.27f),
        PD_SAME("DistTube3VolCompThresh", &kPdThreshold, 0.0f),
        PD_SAME("DistTube3Mode", &pdShapeType(), 0.0f),
        PD_SAME("DistTube3SineStereo", &kPdOnOff, 0.0f),
        PD_SAME("DistLowShelfMasterLink", &kPdPercent, 0.0f),
        PD_SAME("DistTube3DiffHPFreq", &kPdDiffHP, 0.0f),
        PD_SAME("DistTube3Dummy6", &kPdPercent, 0.0f),
        PD_SAME("DistTube3Dummy7", &kPdPercent, 0.0f),
        PD_SAME("DistTube3Dummy8", &kPdPercent, 0.0f),
        PD_SAME("DistTube3Dummy9", &kPdPercent, 0.0f),
        PD_SAME("DistTube3Dummy10", &kPdPercent, 0.0f),
        PD_SAME("DistOutGain", &kPdOutGain, 0.708f),
        PD_SAME("DistDCFreq", &kPdDcFrequency, 0.0f),
        PD_SAME("DistOutLPQ", &kPdShelfQ, 0.7f),
        PD_SAME("DistAddLPFreq", &kPdAddLP, 0.0f),
        PD_SAME("DistAddLPGain", &kPdOutGain, 0.0f),
        PD_SAME("DistIntegratorLeak", &kPdLeak, 0.0f),
        PD_SAME("DistOversample", &kPdOnOff, 1.0f),
        PD_SAME("DistDummy6", &kPdPercent, 0.0f),
        PD_SAME("DistDummy7", &kPdPercent, 0.0f),
        PD_SAME("DistDummy8", &kPdPercent, 0.0f),
        PD_SAME("DistDummy9", &kPdPercent, 0.0f),
        PD_SAME("DistDummy10", &kPdPercent, 0.0f),
        PD_SAME("DistDummy11", &kPdPercent, 0.0f),
        PD_SAME("DistDummy12", &kPdPercent, 0.0f),
        PD_SAME("DistDummy13", &kPdPercent, 0.0f),
        PD_SAME("DistDummy14", &kPdPercent, 0.0f),
        PD_SAME("DistWriteAction", &kPdOnOff, 0.0f),
    };
    return rows;
}

#undef PD_SAME
#undef PD_TUBE_ROWS

// Rows 8..60 of each model, in list order.
constexpr std::array<std::array<float, ProfiledDistortion::kProfileSize>, ProfiledDistortion::kNumModels> kPdProfiles{{
        // "Amp Classic"
        {1.0f, 0.1f, 0.245f, 0.7485f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f,
         0.05f, 0.225001f, 0.25f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.4f,
         0.245f, 0.5f, 0.764999f, 0.94f, 0.885f, 0.1355f, 0.312f, 0.3035f, 0.468f, 0.374f,
         0.502001f, 0.135001f, 0.687004f, 0.2955f, 0.470499f, 0.625496f, 0.505f, 0.5f, 0.0f, 0.0f,
         0.205f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.245f, 0.7f,
         0.0f, 0.0f, 0.1f},
        // "Amp Heavy"
        {0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f,
         0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f,
         0.02f, 0.5f, 0.7f, 0.941f, 1.0f, 0.525f, 0.246f, 0.5f, 0.695002f, 0.312501f,
         0.598498f, 0.232f, 0.7075f, 0.404499f, 0.6445f, 0.668001f, 0.602f, 0.250001f, 0.0f, 0.0f,
         0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.0f, 0.7f,
         0.0f, 0.0f, 0.1f},
        // "Tubes"
        {1.0f, 0.115f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f,
         0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f,
         0.71f, 0.5f, 0.0f, 0.865f, 0.612001f, 0.4905f, 0.5f, 0.3035f, 0.5245f, 0.542f,
         0.501499f, 0.311f, 0.5f, 0.2955f, 0.564998f, 0.459f, 0.505f, 1.0f, 0.714286f, 0.0f,
         0.19f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.69f, 0.7f,
         0.0f, 0.0f, 0.1f},
        // "Transformer"
        {0.0f, 0.74f, 0.245f, 0.7485f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f,
         0.0f, 0.6f, 0.5f, 0.0f, 0.420001f, 1.0f, 1.0f, 0.0f, 1.0f, 0.97f,
         0.5f, 0.5f, 0.0f, 0.885f, 0.796499f, 0.4195f, 0.437f, 0.195f, 0.4f, 0.625499f,
         0.502001f, 0.4215f, 0.584f, 0.195001f, 0.37f, 0.3545f, 0.505f, 0.5f, 0.428571f, 0.0f,
         0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.245f, 0.7f,
         0.0345f, 0.499999f, 0.1f},
        // "Vinyl"
        {0.0f, 0.1f, 0.245f, 0.7485f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f,
         0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.700498f,
         0.600001f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.3745f, 0.3035f, 0.355f, 0.436499f,
         0.502001f, 0.0f, 0.623999f, 0.2955f, 0.3555f, 0.562499f, 0.505f, 0.5f, 0.285714f, 0.0f,
         0.205f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.245f, 0.7f,
         0.0f, 0.0f, 0.1f},
        // "Speaker"
        {0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f,
         0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.795f,
         0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.37f, 0.0f, 0.5f,
         0.5f, 0.2315f, 0.5f, 0.355f, 0.2325f, 0.583333f, 0.327f, 0.0f, 0.571429f, 1.0f,
         0.204001f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.0f, 0.7f,
         0.0f, 0.0f, 0.0404999f},
        // "Diodes"
        {0.0f, 0.1f, 0.245f, 0.7485f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f,
         0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f,
         0.63f, 0.0f, 0.0f, 0.92605f, 0.7065f, 0.367f, 0.0f, 0.8f, 0.555f, 0.5f,
         0.502001f, 0.768622f, 0.5f, 0.2955f, 0.3555f, 0.5f, 0.505f, 0.5f, 1.0f, 0.0f,
         0.205f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.245f, 0.7f,
         0.0f, 0.0f, 0.1f},
        // "Synth"
        {0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f,
         0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.3f,
         0.0f, 0.5f, 0.1975f, 1.0f, 0.5005f, 0.525f, 0.5f, 0.5f, 0.695002f, 0.5f,
         0.5f, 0.232001f, 0.583499f, 0.2495f, 0.6445f, 0.5f, 0.602f, 0.500001f, 0.2f, 1.0f,
         0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.0f, 0.7f,
         0.0f, 0.0f, 0.1f},
        // "Digital"
        {0.0f, 0.74f, 0.245f, 0.7485f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f,
         0.0f, 0.6f, 0.5f, 0.0f, 0.420001f, 1.0f, 1.0f, 0.0f, 1.0f, 0.405f,
         0.0f, 0.5f, 0.3f, 0.958354f, 0.817002f, 0.232f, 0.457499f, 0.195f, 0.462756f, 0.541497f,
         0.502001f, 0.2315f, 0.5425f, 0.195001f, 0.462756f, 0.4585f, 0.505f, 0.5f, 0.857143f, 1.0f,
         0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.245f, 0.7f,
         0.0345f, 0.5015f, 0.0f}
}};

} // namespace

// Gives the class access to the table, which is otherwise private to this translation unit.
const xrParameterEntry* ProfiledDistortion::parameterRows() { return profiledDistortionTable(); }

// Returns a reference to constant storage, so the audio thread can read a profile without a copy
// or an allocation. Stage 3 is on in all nine models, stage 1 only in Amp Classic and Tubes, stage
// 2 only in Amp Classic.
const std::array<float, ProfiledDistortion::kProfileSize>& ProfiledDistortion::profile(int model) noexcept {
    // An index outside the list takes the nearest model, -1 giving Amp Classic and 9 giving
    // Digital, so the array access stays in range.
    const int m = model < 0 ? 0 : (model >= kNumModels ? kNumModels - 1 : model);
    return kPdProfiles[static_cast<std::size_t>(m)];
}

} // namespace Vantor::Q6Z
