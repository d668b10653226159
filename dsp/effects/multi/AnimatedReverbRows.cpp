// AnimatedReverb: the parameter rows, the option lists of its own rows and the two compressor
// time types.
#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TypeText.h"
#include "dsp/effects/multi/AnimatedReverb.h"

namespace Vantor::Q6Z {

namespace {

// Comp Attack: 1000 · 1e-5 · exp(x · 0.82525 · ln(0.1 / 1e-5)) ms.
constexpr float kAttackMinimum = 1e-5f, kAttackScale = 0.82525f * 9.2103405f;
// Comp Release: 1000 · 0.01 · exp((0.4658 x + 0.3335) · ln(10 / 0.01)) ms.
constexpr float kReleaseMinimum = 0.01f, kReleaseK = 6.9077554f;

// The normalised value whose plain value is `ms` on the curve min · exp(a · x + b) (seconds),
// clamped to 0 .. 1; the current value when the text holds no number or a non-positive time.
float animatedTimeFromText(const char* text, float current, float minimum, float a, float b) {
    // Inverts min · exp(a · x + b). For an attack text of "1", ln(0.001 / 1e-5) = 4.605 divided by
    // 7.601 gives x = 0.606. The negated comparison also turns away NaN, and the logarithm never
    // sees zero or a negative time.
    float ms = 0.0f;
    if (!TypeText::readFloat(text, ms) || !(ms > 0.0f))
        return current;
    const float x = (std::log(ms * 0.001f / minimum) - b) / a;
    return std::clamp(x, 0.0f, 1.0f);
}

// These types live at namespace scope because the table in rows() keeps their addresses; they must
// outlast everyone who holds the table.
const xrParameterTypeOnOff kAnimatedOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kAnimatedPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kAnimatedBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeSquared kAnimatedPreDelay("%.0f", "ms", 0, 0, true, 0.0f, 250.0f);
// The reading is linear from -12 to 12 dB, so the rows' 0.5 is 0 dB, a flat EQ.
const xrParameterTypeFloat kAnimatedEqGain("%.1f", "dB", 0, 0, true, -12.0f, 12.0f);
const xrParameterTypeExp kAnimatedHighPass("Hz", "%.0f", 20.0f, 6000.0f);
const xrParameterTypeExp kAnimatedLowPass("Hz", "%.0f", 200.0f, 20000.0f);
const xrParameterTypeExp kAnimatedModRate("Hz", "%.1f", 0.1f, 10.0f);
const xrParameterTypeExp kAnimatedDelayTime("ms", "%.1f", 1.0f, 4000.0f);
const xrParameterTypeExp kAnimatedAniRate("Hz", "%.1f", 0.1f, 20.0f);
const xrParameterTypeExp kAnimatedLfoRate("Hz", "%.1f", 0.1f, 2.0f);
const xrParameterTypedB kAnimatedOutput("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");

// This list and those below are function statics: built on the first call, then shared. rows() can
// therefore take their addresses whatever order the source files are initialised in.
const xrParameterTypeString& animatedAlgorithmType() {
    static const xrParameterTypeString type("Default|Notes|Bass|Perc|Chords|Textures", -1);
    return type;
}
const xrParameterTypeString& animatedPitchModeType() {
    // The order is fixed by the code that uses it. The first eight names follow the rows of
    // kAnimatedIntervals, and the three detune modes must come last, because applyPitchSection
    // treats every mode below kDetune as an index into that table.
    static const xrParameterTypeString type(
        "Oct High|Oct Low|Minor|Minor Low|Major|Major Low|Fifth|Fifth Low|Detune|Detune High|Detune Low", -1);
    return type;
}
const xrParameterTypeString& animatedSpaceType() {
    static const xrParameterTypeString type("Dense|Gritty|Loose|Roomy|Boxy|Cramped|Tiny|Nano", -1);
    return type;
}
const xrParameterTypeString& animatedStagesType() {
    static const xrParameterTypeString type("1|2|3|4|5|6|7|All|All (inv)", -1);
    return type;
}
const xrParameterTypeString& animatedDelayInputType() {
    // Listed in signal order, from the input to the finished mix. The first two places send their
    // echoes around the reverb; the other three mix them back into the signal at that point.
    static const xrParameterTypeString type("Dry|Pitched|Reverb|Reverb Ani.|Mix", -1);
    return type;
}
const xrParameterTypeString& animatedCompRoutingType() {
    // The first entry compresses the whole output, dry part included. The other two touch the wet
    // signal only: "Sidechain" lets the dry input control the gain, "Reverb" lets the wet signal
    // control its own.
    static const xrParameterTypeString type("Mix|Sidechain|Reverb", -1);
    return type;
}
const AnimatedReverb::xrParameterTypeCompAttack& animatedAttackType() {
    static const AnimatedReverb::xrParameterTypeCompAttack type;
    return type;
}
const AnimatedReverb::xrParameterTypeCompRelease& animatedReleaseType() {
    static const AnimatedReverb::xrParameterTypeCompRelease type;
    return type;
}

} // namespace

// Twenty divisions from short to long, the opposite direction to the animation's divisionType(),
// which starts at "4 Bars". An index from one list must not be used with the other.
const xrParameterTypeString& AnimatedReverb::delayDivisionType() {
    static const xrParameterTypeString type("32|16T|32D|16|8T|16D|8|4T|8D|1|2T|4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4", -1);
    return type;
}

AnimatedReverb::xrParameterTypeCompAttack::xrParameterTypeCompAttack() noexcept
    : xrParameterTypeFloat("%.2f", "ms", 0, 0, true, 0.0f, 0.8f) {}

// Runs from 0.01 ms at 0 to about 20 ms at 1. The row's 0.3 gives 0.01 · exp(2.28), about 0.1 ms,
// so most of the travel covers very short times.
float AnimatedReverb::xrParameterTypeCompAttack::normalisedToPlain(float x) const noexcept {
    return 1000.0f * kAttackMinimum * std::exp(x * kAttackScale);
}

// Typed milliseconds go back through the displayed curve (the stored 0 .. 0.8 range is only the
// base type's, and its linear reading would not give back a shown time).
float AnimatedReverb::xrParameterTypeCompAttack::textToNormalised(const char* text, float current) const {
    // The attack curve has no constant term in its exponent, so the offset is 0 and typing 0.01 ms
    // gives exactly the lower end.
    return animatedTimeFromText(text, current, kAttackMinimum, kAttackScale, 0.0f);
}

// As with the attack, the 0.4 .. 0.8 range goes only to the base type; shown and typed times both
// use the curve below.
AnimatedReverb::xrParameterTypeCompRelease::xrParameterTypeCompRelease() noexcept
    : xrParameterTypeFloat("%.0f", "ms", 0, 0, true, 0.4f, 0.8f) {}

// Runs from about 100 ms at 0 to about 2500 ms at 1, with about 500 ms at the row's 0.5. The curve
// starts well above its 10 ms factor because the constant 0.3335 alone contributes a factor of
// ten.
float AnimatedReverb::xrParameterTypeCompRelease::normalisedToPlain(float x) const noexcept {
    return 1000.0f * kReleaseMinimum * std::exp((0.4658f * x + 0.3335f) * kReleaseK);
}

float AnimatedReverb::xrParameterTypeCompRelease::textToNormalised(const char* text, float current) const {
    // The exponent is multiplied out into slope and offset to fit the helper, so these constants
    // must change together with those in normalisedToPlain. Typing 100 ms lands just below 0 and
    // is clamped to 0.
    return animatedTimeFromText(text, current, kReleaseMinimum, 0.4658f * kReleaseK, 0.3335f * kReleaseK);
}

// Hands out one table for all instances, built on the first call. The caller gets a pointer to
// static storage and must not free it.
const xrParameterEntry* AnimatedReverb::rows() {
    using A = AnimatedReverbAnimation;
    // A row's place in the table is its parameter number, so the rows must stay in the order of
    // the parameter enum. The fixed size makes a surplus row a compile error, but a missing one
    // would leave a zeroed entry with null pointers at the end. The float in each row is
    // normalised, not in the unit shown.
    static const xrParameterEntry table[kNumParameters] = {
        {"PitchOn", "Pitch On", &kAnimatedOnOff, nullptr, 0, 0, 1.0f, 0},
        {"PitchAlgo", "Pitch Algorithm", &animatedAlgorithmType(), nullptr, 0, 0, 0.0f, 0},
        {"PitchMode", "Pitch Mode", &animatedPitchModeType(), nullptr, 0, 0, 0.0f, 0},
        {"PitchDepth", "Pitch Depth", &kAnimatedPercent, nullptr, 0, 0, 0.15f, 0},
        {"SpaceMode", "Space Mode", &animatedSpaceType(), nullptr, 0, 0, 0.0f, 0},
        {"SpaceDamp", "Space Damp", &kAnimatedBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"SpaceTime", "Space Time", &kAnimatedPercent, nullptr, 0, 0, 0.6f, 0},
        {"SpacePreDel", "Space Pre-Del", &kAnimatedPreDelay, nullptr, 0, 0, 0.0f, 0},
        {"Low", "EQ Low", &kAnimatedEqGain, nullptr, 0, 0, 0.5f, 0},
        {"High", "EQ High", &kAnimatedEqGain, nullptr, 0, 0, 0.5f, 0},
        {"HP", "High Pass", &kAnimatedHighPass, nullptr, 0, 0, 0.0f, 0},
        {"LP", "Low Pass", &kAnimatedLowPass, nullptr, 0, 0, 1.0f, 0},
        {"RevModOn", "Mod On", &kAnimatedOnOff, nullptr, 0, 0, 1.0f, 0},
        {"RevModRate", "Mod Rate", &kAnimatedModRate, nullptr, 0, 0, 0.5f, 0},
        {"RevModDepth", "Mod Depth", &kAnimatedPercent, nullptr, 0, 0, 0.0f, 0},
        {"RevModStages", "Mod Stages", &animatedStagesType(), nullptr, 0, 0, 0.9f, 0},
        {"DelayOn", "Delay On", &kAnimatedOnOff, nullptr, 0, 0, 1.0f, 0},
        {"DelayTime", "Delay Time", &kAnimatedDelayTime, nullptr, 0, 0, 0.4f, 0},
        {"DelayFdbk", "Delay Fdbk", &kAnimatedPercent, nullptr, 0, 0, 0.5f, 0},
        {"DelayMix", "Delay Mix", &kAnimatedPercent, nullptr, 0, 0, 0.25f, 0},
        {"DelaySync", "Delay Sync", &kAnimatedOnOff, nullptr, 0, 0, 0.0f, 0},
        {"DelayRouting", "Delay Input", &animatedDelayInputType(), nullptr, 0, 0, 0.5f, 0},
        {"DelayCross", "Delay Cross", &kAnimatedOnOff, nullptr, 0, 0, 0.0f, 0},
        {"AniOn", "Animation On", &kAnimatedOnOff, nullptr, 0, 0, 1.0f, 0},
        {"AniMode", "Animation Mode", &A::patternType(), nullptr, 0, 0, 0.4f, 0},
        {"AniInv", "Animation Inv", &kAnimatedOnOff, nullptr, 0, 0, 0.0f, 0},
        {"AniRate", "Animation Rate", &kAnimatedAniRate, nullptr, 0, 0, 1.0f, 0},
        {"AniSync", "Animation Sync", &kAnimatedOnOff, nullptr, 0, 0, 0.0f, 0},
        {"AniDepth", "Animation Depth", &kAnimatedPercent, nullptr, 0, 0, 0.6f, 0},
        {"AniColour", "Animation Color", &A::colourType(), nullptr, 0, 0, 0.0f, 0},
        {"AniBalance", "Animation Balance", &kAnimatedBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"AniSmooth", "Animation Smooth", &kAnimatedPercent, nullptr, 0, 0, 0.5f, 0},
        {"LFOOn", "LFO On", &kAnimatedOnOff, nullptr, 0, 0, 1.0f, 0},
        {"LFOTarget", "LFO Target 1", &A::targetType(), nullptr, 0, 0, 1.0f, 0},
        {"LFOTarget2", "LFO Target 2", &A::targetType(), nullptr, 0, 0, 0.0f, 0},
        {"LFODepth", "LFO Depth 1", &kAnimatedPercent, nullptr, 0, 0, 0.8f, 0},
        {"LFODepth2", "LFO Depth 2", &kAnimatedPercent, nullptr, 0, 0, 0.0f, 0},
        {"LFOInv", "LFO Inv 1", &kAnimatedOnOff, nullptr, 0, 0, 1.0f, 0},
        {"LFOInv2", "LFO Inv 2", &kAnimatedOnOff, nullptr, 0, 0, 0.0f, 0},
        {"LFORate", "LFO Rate", &kAnimatedLfoRate, nullptr, 0, 0, 0.11f, 0},
        {"LFOSync", "LFO Notes", &kAnimatedOnOff, nullptr, 0, 0, 0.0f, 0},
        {"LFOMode", "LFO Trigger", &A::triggerType(), nullptr, 0, 0, 1.0f, 0},
        {"LFOTriggerThresh", "LFO Thresh", &kAnimatedPercent, nullptr, 0, 0, 0.5f, 0},
        {"CompOn", "Comp On", &kAnimatedOnOff, nullptr, 0, 0, 1.0f, 0},
        {"CompAttack", "Comp Attack", &animatedAttackType(), nullptr, 0, 0, 0.3f, 0},
        {"CompRelease", "Comp Release", &animatedReleaseType(), nullptr, 0, 0, 0.5f, 0},
        {"CompDepth", "Comp Depth", &kAnimatedPercent, nullptr, 0, 0, 0.6f, 0},
        {"CompRouting", "Comp Routing", &animatedCompRoutingType(), nullptr, 0, 0, 0.0f, 0},
        {"Mix", "Mix", &kAnimatedPercent, nullptr, 0, 0, 0.4f, 0},
        {"Width", "Width", &kAnimatedPercent, nullptr, 0, 0, 1.0f, 0},
        {"Output", "Output", &kAnimatedOutput, nullptr, 0, 0, 0.5f, 0},
    };
    return table;
}

} // namespace Vantor::Q6Z
