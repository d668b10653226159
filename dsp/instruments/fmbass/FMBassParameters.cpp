/*
 * Builds the one static table from which the FM bass takes each parameter's id, name, default knob
 * position and value type, and implements two special time displays. The first call to table()
 * constructs the shared type objects, then copies a local list into rows that point at those
 * objects. typeOf() looks a type up through the same rows, while the two frequency getters reach
 * the type objects directly. Row order is the contract: a row's place in the list is its parameter
 * index, so it has to match the Index enum. Nothing is modified after construction.
 */
#include "dsp/instruments/fmbass/FMBassParameters.h"

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TypeText.h"
#include "dsp/parts/mod/EnvelopeTime.h"
#include "dsp/parts/mod/ModulatorRates.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::FMBass {

// Knob ends still give 0.001 s and 100 s, since the warp maps 0 to 0 and 1 to 1. The centre gives
// the geometric middle, about 0.316 s.
xrParameterTypeWarpedExp::xrParameterTypeWarpedExp() noexcept : xrParameterTypeExp("s", nullptr, 0.001f, 100.0f) {}

// The signed square flattens the curve around the centre, so mid-range times get finer control.
// Positions 0.25 to 0.75 cover only 0.375 to 0.625 of the exponential: x = 0.75 gives d = 0.5,
// d|d| = 0.25 and y = 0.625.
float xrParameterTypeWarpedExp::normalisedToPlain(float x) const noexcept {
    const float d = 2.0f * x - 1.0f;
    // The qualified call reaches the base conversion; an unqualified one would call this override
    // again without end.
    return xrParameterTypeExp::normalisedToPlain((d * std::fabs(d) + 1.0f) * 0.5f);
}

// The base class turns the text into a position on the plain exponential, and the signed square
// root then turns that into a knob position. It must stay the exact inverse of normalisedToPlain,
// or a typed time would come back as a different one: y = 0.625 gives d = 0.25, root 0.5 and x =
// 0.75.
float xrParameterTypeWarpedExp::textToNormalised(const char* text, float current) const {
    const float y = xrParameterTypeExp::textToNormalised(text, current);
    // `current` is already a knob position, so it must skip the inverse warp. Unwarping 0.3 would
    // move the knob to about 0.184.
    if (y == current)
        return current;
    const float d = 2.0f * std::clamp(y, 0.0f, 1.0f) - 1.0f;
    // The root is taken of the magnitude and the sign put back afterwards, because the square root
    // of a negative d (any y below 0.5) is not a number.
    const float root = std::sqrt(std::fabs(d));
    return std::clamp((d < 0.0f ? -root : root) * 0.5f + 0.5f, 0.0f, 1.0f);
}

xrParameterTypeShapeDec::xrParameterTypeShapeDec() noexcept : xrParameterTypeExp("s", nullptr, 0.001f, 4.0f) {}

// Only the text changes at the two ends. The conversion to seconds is not overridden, so code that
// wants special behaviour there has to test the position itself. The comparisons are strict:
// exactly 0.005 or 0.995 still shows a number.
void xrParameterTypeShapeDec::valueText(char* buffer, std::size_t size, float x) const {
    if (x < 0.005f)
        TypeText::copy(buffer, size, "Transient");
    else if (x > 0.995f)
        TypeText::copy(buffer, size, "Inf");
    else
        xrParameterTypeExp::valueText(buffer, size, x);
}

// Uses the same two thresholds as valueText, so the number and its unit switch together; change
// them in both places.
void xrParameterTypeShapeDec::unitText(char* buffer, std::size_t size, float x) const {
    if (x < 0.005f || x > 0.995f)
        TypeText::copy(buffer, size, "");
    else
        xrParameterTypeExp::unitText(buffer, size, x);
}

namespace FMBassParameters {

namespace {

// One object per distinct range or choice list, shared by all rows that use it. Rows keep raw
// pointers to these members, so the struct must neither move nor die before the table.
struct FMBassTypes {
    // The voice repeats this range as 10 · exp(7.3777589 · position), where 7.3777589 is ln(1600).
    // Changing the limits here alone would make the display disagree with the sound.
    xrParameterTypeExp pairHz{"Hz", nullptr, 10.0f, 16000.0f};
    // No row points here: "Freq Slope" is shown in percent, and its Hz value is reached through
    // slopeFrequencyType().
    xrParameterTypeExp slopeHz{"Hz", nullptr, 10.0f, 2000.0f};
    xrParameterTypePercent percent{"%.0f", "%", 0, 0, true, 0.0f, 100.0f};
    xrParameterTypeBiPercent biPercent{"%+.0f", "%", 0, 0, true, -100.0f, 100.0f};
    xrParameterTypeOnOff onOff{"%d", nullptr, 0, 1, true, 1};
    // The order of the choices is meaningful: the voice's contour takes 0 as the saw, 1 as the
    // sine and anything else as the triangle.
    xrParameterTypeString amShape{"Saw|Sine|Tri", -1};
    xrParameterTypeShapeDec shapeDec;
    xrParameterTypeWarpedExp warpedExp;
    xrParameterTypeExp attack1s{"s", nullptr, 0.001f, 1.0f};
    xrParameterTypeExp attack02s{"s", nullptr, 0.0001f, 0.2f};
    // Same order as the cases in FMBassNoise::next(), 0 to 3.
    xrParameterTypeString noiseColour{"Pink|White|Blue|Violet", -1};
    xrParameterTypeExp kickLength{"s", nullptr, 0.0005f, 0.05f};
    xrParameterTypeExp kickFrequency{"Hz", nullptr, 20.0f, 20000.0f};
    xrParameterTypeFloat kickLevel{"%.0f", "%", 0, 0, true, 0.0f, 200.0f};
    xrParameterTypeString filterMode{"LP24|LP18|LP12|LP6|HP24|HP12|BP24|BP12", -1};
    // The voice's cutoff formula holds this range as constants too: 2.9957323 is ln(20) and 7.6009
    // is ln(40000 / 20).
    xrParameterTypeExp cutoff{"Hz", nullptr, 20.0f, 40000.0f};
    xrParameterTypeString destination{"Harm 1|Harm 2", -1};
    xrParameterTypeSquared initTime{"%.0f", "ms", 0, 0, true, 0.1f, 2000.0f};
    xrParameterTypeString lfoShape{"Sine|Triangle|Square|Ramp Up|Ramp Down", -1};
    xrParameterTypeString lfoTrigger{"Free|Beat-Sync|First Note|Note", -1};
    xrParameterTypeString randMode{"Time|Sync|Beat-Sync|Note", -1};
    xrParameterTypeString glideMode{"Off|Legato|On", -1};
    xrParameterTypeInt bendRange{"%d", nullptr, 0, 24, true, 1};
    xrParameterTypeInt transpose{"%+d", nullptr, -24, 48, true, 12};
    xrParameterTypeString polyphony{"Legato|Retrigger|2|3|4|5|6", -1};
    xrParameterTypeString unisonVoices{"2|4|6", -1};
    xrParameterTypedB master{"%+.1f", "dB", 0, 0, true, -100.0f, 6.0f, "-inf"};
};

// Built on first use, which avoids depending on static initialisation order between source files.
// The table's constructor calls this, so the types are complete before the table and are destroyed
// after it.
const FMBassTypes& fmBassTypes() {
    static const FMBassTypes types;
    return types;
}

struct FMBassTable {
    xrParameterEntry rows[kCount];

    FMBassTable() {
        const FMBassTypes& t = fmBassTypes();
        // These three types are shared with other modules; only their addresses are stored, so
        // they must outlive the table.
        const xrParameterType* division = &modulatorDivisionType();
        const xrParameterType* fade = &modulatorFadeType();
        const xrParameterType* glide = &envelopeTime100();
        struct Row {
            const char* id;
            const char* name;
            const xrParameterType* type;
            float value;
        };
        // Values are knob positions, not plain units: 0.4 for "Freq 1" is about 191 Hz, and 0.4 on
        // a warped time becomes y = 0.48, about 0.25 s. An extra row fails to compile, but a
        // missing one leaves null pointers at the end, and a swapped pair goes unnoticed. kCount
        // is fixed at 94, so a new parameter should take over a reserved slot.
        const Row list[kCount] = {
            {"Harm1", "Freq 1", &t.pairHz, 0.4f},
            {"Harm2", "Freq 2", &t.pairHz, 0.15f},
            {"HarmSlope", "Freq Slope", &t.percent, 0.45f},
            {"HarmKeytrack", "Freq Keytrack", &t.percent, 0.0f},
            {"HarmWave", "AM Shape", &t.amShape, 1.0f},
            {"HarmShape", "AM Soft/Hard", &t.percent, 0.0f},
            {"HarmShapeEnvDec", "AM S/H Env Dec", &t.shapeDec, 0.5f},
            {"HarmShapeEnvDep", "AM S/H Env Dep", &t.percent, 0.3f},
            {"HarmDist", "Distortion", &t.percent, 0.0f},
            {"DistAtt", "Dist Attack", &t.attack1s, 0.0f},
            {"DistDec", "Dist Decay", &t.warpedExp, 0.5f},
            {"DistSus", "Dist Sustain", &t.percent, 0.0f},
            {"HSpikeDist", "Dist Kick-In", &t.onOff, 0.0f},
            {"NoiseLev", "Noise Lev", &t.percent, 0.0f},
            {"NoiseAtt", "Noise Att", &t.attack1s, 0.0f},
            {"NoiseDec", "Noise Dec", &t.warpedExp, 0.5f},
            {"NoiseCol", "Noise Colour", &t.noiseColour, 0.0f},
            {"NoiseStereo", "Noise Stereo", &t.onOff, 1.0f},
            {"SubLevel", "Sub Vol", &t.percent, 0.0f},
            {"FundVol", "Fund Vol", &t.percent, 0.5f},
            {"OctVol", "Octave Vol", &t.percent, 0.0f},
            {"SpikeOn", "Kick-In On", &t.onOff, 1.0f},
            {"HSpikeLen", "Kick-In Length", &t.kickLength, 0.5f},
            {"HSpikeFreq", "Kick-In Freq", &t.kickFrequency, 0.5f},
            {"HSpikeLev", "Kick-In Level", &t.kickLevel, 0.5f},
            {"HSpikeKeyT", "Kick-In KeyT", &t.percent, 0.0f},
            {"FMode", "Filter Mode", &t.filterMode, 0.0f},
            {"FCutoff", "Filter Cutoff", &t.cutoff, 1.0f},
            {"FReso", "Filter Reso", &t.percent, 0.0f},
            {"FEnv", "Filter Env", &t.biPercent, 0.5f},
            {"FKeyT", "Filter KeyT", &t.percent, 0.0f},
            {"HarmEnvOn", "FM Env On", &t.onOff, 1.0f},
            {"HAtt", "FM Env Att", &t.attack1s, 0.0f},
            {"HDec", "FM Env Dec", &t.warpedExp, 0.4f},
            {"HSus", "FM Env Sus", &t.percent, 0.0f},
            {"HRel", "FM Env Rel", &t.warpedExp, 0.1f},
            {"HEnvDepth", "FM Env Depth", &t.biPercent, 0.5f},
            {"HModDest", "Env FM Mod Dest", &t.destination, 0.0f},
            {"AAtt", "Amp Att", &t.attack02s, 0.0f},
            {"ADec", "Amp Dec", &t.warpedExp, 0.6f},
            {"ASus", "Amp Sus", &t.percent, 1.0f},
            {"ARel", "Amp Rel", &t.warpedExp, 0.1f},
            {"FAtt", "Filter Att", &t.attack02s, 0.0f},
            {"FDec", "Filter Dec", &t.warpedExp, 0.4f},
            {"FSus", "Filter Sus", &t.percent, 0.0f},
            {"FRel", "FIlter Rel", &t.warpedExp, 0.1f},
            {"PitchEnvInitLev", "Pitch Env Init-Lev", &t.biPercent, 0.5f},
            {"PitchEnvInitTime", "Pitch Env Init-Time", &t.initTime, 0.0f},
            {"PitchEnvSlope", "Pitch Env Slope", &t.biPercent, 0.5f},
            {"PitchEnvSlopeRel", "Pitch Env Slope Rel", &t.biPercent, 0.5f},
            {"LFOVibDep", "LFO Vib Depth", &t.percent, 0.25f},
            {"LFOHarmDep", "LFO FM Depth", &t.percent, 0.0f},
            {"LFOFiltDep", "LFO Filt Depth", &t.percent, 0.0f},
            {"LFOSync", "LFO Sync", &t.onOff, 0.0f},
            {"LFORate", "LFO Rate", division, 0.8f},
            {"LFOShape", "LFO Shape", &t.lfoShape, 0.0f},
            {"LFOTriggerMode", "LFO Trigger Mode", &t.lfoTrigger, 1.0f},
            {"LFOFade", "LFO Fade", fade, 0.5f},
            {"HLFOModDest", "LFO FM Mod Dest", &t.destination, 0.0f},
            {"LFOMW", "LFO MW", &t.onOff, 1.0f},
            {"Velo2Amp", "Velo to Amp", &t.percent, 1.0f},
            {"Velo2Harm", "Velo to FM", &t.percent, 0.0f},
            {"Velo2Filter", "Velo to Filter", &t.percent, 0.0f},
            {"Velo2Spike", "Kick-In Velocity", &t.percent, 0.0f},
            {"HVeloModDest", "FM Velo Mod Dest", &t.destination, 1.0f},
            {"RandMode", "Rand Mode", &t.randMode, 0.0f},
            {"RandRate", "Rand Rate", division, 0.5f},
            {"RandFade", "Rand Fade", fade, 0.5f},
            {"RandSmooth", "Rand Smooth", &t.percent, 0.0f},
            {"RandDrift", "Rand Drift", &t.percent, 0.0f},
            {"RandFiltDep", "Rand Filt Depth", &t.percent, 0.0f},
            {"RandHarmDep", "Rand FM Depth", &t.percent, 0.0f},
            {"HRandModDest", "Rand FM Mod Dest", &t.destination, 0.0f},
            {"GlideTime", "Glide Time", glide, 0.3f},
            {"GlideMode", "Glide Mode", &t.glideMode, 0.5f},
            {"BendRangeDown", "PW Range Down", &t.bendRange, 0.5f},
            {"BendRangeUp", "PW Range Up", &t.bendRange, 0.5f},
            {"Transpose", "Transpose", &t.transpose, 0.5f},
            {"Polyphony", "Polyphony", &t.polyphony, 1.0f},
            {"Unison", "Unison", &t.onOff, 0.0f},
            {"UnisonVoices", "Unison Voices", &t.unisonVoices, 0.0f},
            {"UnisonDetune", "Unison Detune", &t.percent, 0.25f},
            {"UnisonSpread", "Unison Spread", &t.percent, 1.0f},
            {"MasterVol", "Master Vol", &t.master, 0.7071f},
            {"Reserv1", "Reserv1", &t.percent, 0.0f},
            {"Reserv2", "Reserv2", &t.percent, 0.0f},
            {"Reserv3", "Reserv3", &t.percent, 0.0f},
            {"Reserv4", "Reserv4", &t.percent, 0.0f},
            {"Reserv5", "Reserv5", &t.percent, 0.0f},
            {"Reserv6", "Reserv6", &t.percent, 0.0f},
            {"Reserv7", "Reserv7", &t.percent, 0.0f},
            {"Reserv8", "Reserv8", &t.percent, 0.0f},
            {"Reserv9", "Reserv9", &t.percent, 0.0f},
            {"Reserv10", "Reserv10", &t.percent, 0.0f},
        };
        for (int i = 0; i < kCount; ++i) {
            // Rows 75, 76 and 79–82 carry an empty text in the description field.
            const bool emptyText = i == kBendRangeDown || i == kBendRangeUp || (i >= kUnison && i <= kUnisonSpread);
            // The list dies with the constructor, but the copied pointers stay valid because they
            // refer to string literals and long-lived type objects.
            rows[i] = {list[i].id, list[i].name, list[i].type, emptyText ? "" : nullptr, i, 0, list[i].value, 0};
        }
    }
};

} // namespace

// The array has no end marker, so callers must stop at kCount.
const xrParameterEntry* table() noexcept {
    static const FMBassTable instance;
    return instance.rows;
}

// An index out of range is clamped instead of reading outside the table: -1 gives the type of
// "Freq 1", 94 that of the last reserved row.
const xrParameterType& typeOf(int index) noexcept {
    return *table()[std::clamp(index, 0, kCount - 1)].type;
}

// The same object that rows 0 and 1 point to, returned as its concrete class.
const xrParameterTypeExp& pairFrequencyType() noexcept {
    return fmBassTypes().pairHz;
}

// typeOf(kHarmSlope) gives the percent type, so a conversion of the slope to Hz has to come here.
const xrParameterTypeExp& slopeFrequencyType() noexcept {
    return fmBassTypes().slopeHz;
}

} // namespace FMBassParameters

} // namespace Vantor::Q6Z::FMBass
