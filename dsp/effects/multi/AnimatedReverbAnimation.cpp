/*
 * Turns a repeating curve into two gains per sample, one for the plain signal and one for its
 * filtered copy, and runs the LFO that can move the depth, balance and rate behind them. Setters
 * store list choices and rates; evaluateTargets adds the LFO to the base values and leaves depths,
 * weight targets and cycle lengths in members that beginBlock and animate then read. So within a
 * block evaluateTargets belongs before beginBlock, and beginBlock before the per-sample calls of
 * animate. detect links the input to the LFO by resetting lfoPhase, which advanceLfo moves on one
 * sample at a time.
 */
#include "dsp/effects/multi/AnimatedReverbAnimation.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

namespace {

// x is the position in the cycle, 0 to 1, and y the level there, 0 to 1.
struct AnimationPoint {
    float x, y;
};

// Points must rise strictly in x, because shapeValue divides by the gap between neighbours. A jump
// is therefore written as two points a little apart, such as 0.4999 and 0.5. The tables start at x
// = 0 and end at x = 1.
struct AnimationCurve {
    const AnimationPoint* points;
    int count;
};

// The even shapes (0, 2, ..., 16); each odd shape is 1 minus the one before it.
constexpr AnimationPoint kAnimationHalfGate[] = {
    {0.0f, 1.0f}, {0.4999f, 1.0f}, {0.5f, 0.0f}, {0.9999f, 0.0f}, {1.0f, 1.0f}};
// Falls to 0 within the first eighth of the cycle and is back at 1 by 0.875.
constexpr AnimationPoint kAnimationPump[] = {
    {0.0f, 1.0f},    {0.0625f, 0.125f}, {0.125f, 0.0f}, {0.1875f, 0.03f}, {0.25f, 0.07f}, {0.3125f, 0.12f},
    {0.375f, 0.18f}, {0.4375f, 0.25f},  {0.5f, 0.34f},  {0.5625f, 0.5f},  {0.625f, 0.8f}, {0.6875f, 0.95f},
    {0.75f, 0.98f},  {0.8125f, 0.99f},  {0.875f, 1.0f}, {0.9375f, 1.0f},  {1.0f, 1.0f}};
constexpr AnimationPoint kAnimationRamp[] = {{0.0f, 1.0f}, {0.9999f, 0.0f}, {1.0f, 1.0f}};
constexpr AnimationPoint kAnimationTriangle[] = {{0.0f, 1.0f}, {0.5f, 0.0f}, {1.0f, 1.0f}};
constexpr AnimationPoint kAnimationDecay[] = {
    {0.0f, 1.0f},   {0.05f, 0.76f}, {0.1f, 0.63f}, {0.2f, 0.51f}, {0.3f, 0.4f},    {0.4f, 0.31f}, {0.5f, 0.23f},
    {0.6f, 0.165f}, {0.7f, 0.11f},  {0.8f, 0.07f}, {0.9f, 0.03f}, {0.9999f, 0.0f}, {1.0f, 1.0f}};
// 0.5 + 0.5 cos(2π(x − 0.1)) at x = 0, 0.05, ..., 1, rounded to five decimals.
constexpr AnimationPoint kAnimationCosine[] = {
    {0.0f, 0.90451f}, {0.05f, 0.97553f}, {0.1f, 1.0f},     {0.15f, 0.97553f}, {0.2f, 0.90451f}, {0.25f, 0.79389f},
    {0.3f, 0.65451f}, {0.35f, 0.5f},     {0.4f, 0.34549f}, {0.45f, 0.20611f}, {0.5f, 0.09549f}, {0.55f, 0.02447f},
    {0.6f, 0.0f},     {0.65f, 0.02447f}, {0.7f, 0.09549f}, {0.75f, 0.20611f}, {0.8f, 0.34549f}, {0.85f, 0.5f},
    {0.9f, 0.65451f}, {0.95f, 0.79389f}, {1.0f, 0.90451f}};
constexpr AnimationPoint kAnimationQuarterGate[] = {
    {0.0f, 1.0f}, {0.2499f, 1.0f}, {0.25f, 0.0f}, {0.9999f, 0.0f}, {1.0f, 1.0f}};
constexpr AnimationPoint kAnimationHalfRamp[] = {{0.0f, 1.0f}, {0.5f, 0.0f}, {0.9999f, 0.0f}, {1.0f, 1.0f}};
// Two on/off pairs fill the first half, each part about an eighth of the cycle long; the second
// half stays on.
constexpr AnimationPoint kAnimationTranceGate[] = {{0.0f, 1.0f},    {0.1245f, 1.0f}, {0.1255f, 0.0f}, {0.2495f, 0.0f},
                                                   {0.2505f, 1.0f}, {0.3745f, 1.0f}, {0.3755f, 0.0f}, {0.4995f, 0.0f},
                                                   {0.5005f, 1.0f}, {1.0f, 1.0f}};

// The count comes from the array type, so adding a point to a table needs no other change.
template <std::size_t N>
constexpr AnimationCurve animationCurve(const AnimationPoint (&points)[N]) {
    return {points, static_cast<int>(N)};
}

// Shape s reads entry s / 2, so the order here gives the shape numbers used by the pattern table
// their meaning. Shape 13, for example, is entry 6, the quarter gate, turned upside down.
constexpr AnimationCurve kAnimationEvenShapes[AnimatedReverbAnimation::kShapes / 2] = {
    animationCurve(kAnimationHalfGate),    animationCurve(kAnimationPump),     animationCurve(kAnimationRamp),
    animationCurve(kAnimationTriangle),    animationCurve(kAnimationDecay),    animationCurve(kAnimationCosine),
    animationCurve(kAnimationQuarterGate), animationCurve(kAnimationHalfRamp), animationCurve(kAnimationTranceGate)};

// (shape A, shape B) of each pattern, in list order.
constexpr int kAnimationPatternShapes[AnimatedReverbAnimation::kPatterns][2] = {
    {0, 1}, {12, 13}, {4, 5}, {14, 15}, {8, 9}, {8, 5},  {6, 7},  {6, 9},   {10, 11}, {10, 9},
    {3, 2}, {4, 2},   {8, 2}, {14, 2},  {0, 2}, {12, 2}, {8, 16}, {12, 16}, {10, 16}, {4, 16}};

// Length of each division in quarter-note beats, a bar being four. Entries pair by position with
// the names in divisionType, so both lists must change together: entry 8, "1/4D", is 1.5 beats.
constexpr float kAnimationDivisionBeats[AnimatedReverbAnimation::kDivisions] = {
    16.0f, 12.0f, 8.0f,        6.0f, 4.0f,   3.0f,        2.5f,  2.0f,    1.5f,        4.0f / 3.0f,
    1.0f,  0.75f, 2.0f / 3.0f, 0.5f, 0.375f, 1.0f / 3.0f, 0.25f, 0.1875f, 1.0f / 6.0f, 0.125f};

// Colour sections: high-pass (Hz, Q), low-pass (Hz, Q), high shelf (Hz, slope, A dB, gain dB).
struct AnimationColourRow {
    float highPass, highPassQ, lowPass, lowPassQ, shelf, slope, shelfDb, gainDb;
};
// One row for each name in colourType, in the same order.
constexpr AnimationColourRow kAnimationColours[AnimatedReverbAnimation::kColours] = {
    {1000.0f, 0.4f, 11000.0f, 0.3f, 1600.0f, 0.7f, 9.0f, 0.0f},
    {800.0f, 0.4f, 20000.0f, 0.3f, 600.0f, 1.2f, 9.0f, -12.0f},
    {200.0f, 0.4f, 20000.0f, 0.3f, 3000.0f, 2.0f, -9.0f, 0.0f},
    {300.0f, 0.4f, 3000.0f, 0.3f, 1500.0f, 0.7f, -6.0f, 3.0f},
};

float animationClamp01(float x) noexcept {
    return std::min(1.0f, std::max(0.0f, x));
}

// fmod for a position that may be negative (before the song's start): 0 .. length.
double animationWrap(double x, double length) noexcept {
    // Written as a negated test so that a NaN length also ends here, as does zero, for which fmod
    // would return NaN.
    if (!(length > 0.0))
        return 0.0;
    const double r = std::fmod(x, length);
    // Moves a negative remainder into the cycle: −1 beat in a length of 4 gives 3. A tiny negative
    // remainder can round to the length itself, so a phase made from this may be exactly 1.
    return r < 0.0 ? r + length : r;
}

} // namespace

const xrParameterTypeString& AnimatedReverbAnimation::patternType() {
    // The position of a name selects the row of kAnimationPatternShapes, so the two orders must
    // agree.
    static const xrParameterTypeString type("Rect 1|Rect 2|Saw 1|Saw 2|Exp 1|Exp 2|Tri 1|Tri 2|Sine 1|Sine 2|Pump 1|"
                                            "Pump 2|Pump 3|Pump 4|Pump 5|Pump 6|Trance 1|Trance 2|Trance 3|Trance 4",
                                            -1);
    return type;
}

const xrParameterTypeString& AnimatedReverbAnimation::divisionType() {
    static const xrParameterTypeString type("4 Bars|3 Bars|2 Bars|1.5 Bars|Bar|3/4|5/8|2/4|1/4D|1/2T|1/4|1/8D|1/4T|"
                                            "1/8|1/16D|1/8T|1/16|1/32D|1/16T|1/32",
                                            -1);
    return type;
}

const xrParameterTypeString& AnimatedReverbAnimation::colourType() {
    static const xrParameterTypeString type("Higher|High|Low|Lower", -1);
    return type;
}

const xrParameterTypeString& AnimatedReverbAnimation::targetType() {
    // The order must match the base and sectionOn arrays in evaluateTargets, which are indexed by
    // the position chosen here.
    static const xrParameterTypeString type("Pitch Depth|Mod Rate|Mod Depth|Ani. Depth|Ani. Balance|Ani. Rate", -1);
    return type;
}

const xrParameterTypeString& AnimatedReverbAnimation::triggerType() {
    static const xrParameterTypeString type("LFO (Free)|LFO (Sync)|LFO (Trig)|Env (Trig)", -1);
    return type;
}

float AnimatedReverbAnimation::shapeValue(int shape, float phase) noexcept {
    // The end of the cycle gives 1 for odd shapes too, before any inversion is applied.
    if (phase >= 1.0f)
        return 1.0f;
    const int s = std::clamp(shape, 0, kShapes - 1);
    const AnimationCurve& curve = kAnimationEvenShapes[s / 2];
    float v = 1.0f;
    // Searches backwards for the last point at or before the phase and interpolates to the next
    // one. Shape 4 at phase 0.25 runs from (0, 1) to (0.9999, 0) and gives about 0.75; shape 5
    // gives about 0.25.
    for (int k = curve.count - 1; k >= 0; --k) {
        if (curve.points[k].x > phase)
            continue;
        if (k + 1 < curve.count) {
            const AnimationPoint a = curve.points[k], b = curve.points[k + 1];
            v = a.y + (b.y - a.y) * (phase - a.x) / (b.x - a.x);
        } else {
            v = curve.points[k].y;
        }
        break;
    }
    return (s & 1) != 0 ? 1.0f - v : v;
}

float AnimatedReverbAnimation::shapeGain(int shape, float phase, float depth, bool kindA) noexcept {
    const float v = shapeValue(shape, phase);
    // Depth 0 leaves kind A at a constant 1 and kind B at 0, so only A is heard. With v = 0.2 and
    // depth 0.5, A gets 0.6 and B gets 0.1.
    return kindA ? (1.0f - depth) + depth * v : depth * v;
}

std::array<int, 2> AnimatedReverbAnimation::pattern(int index) noexcept {
    const int p = std::clamp(index, 0, kPatterns - 1);
    return {kAnimationPatternShapes[p][0], kAnimationPatternShapes[p][1]};
}

float AnimatedReverbAnimation::divisionBeats(int index) noexcept {
    return kAnimationDivisionBeats[std::clamp(index, 0, kDivisions - 1)];
}

void AnimatedReverbAnimation::setPattern(float x, bool invert) noexcept {
    patternIndex = std::clamp(patternType().normalisedToIndex(x), 0, kPatterns - 1);
    const auto shapes = pattern(patternIndex);
    // Inverting swaps which of the two signals follows which shape; the shapes themselves are
    // unchanged.
    shapeA = shapes[invert ? 1 : 0];
    shapeB = shapes[invert ? 0 : 1];
}

void AnimatedReverbAnimation::setColour(float x) noexcept {
    const int index = std::clamp(colourType().normalisedToIndex(x), 0, kColours - 1);
    // Only marks the change; beginBlock computes the new coefficients, so several changes between
    // blocks cost one set-up.
    if (index != colourIndex)
        colourDirty = true;
    colourIndex = index;
}

void AnimatedReverbAnimation::setSmooth(float x) noexcept {
    smoothValue = x;
    // The corner falls exponentially from 500 Hz at x = 0 to about 2 Hz at x = 1. It depends on
    // the sample rate, which is why prepare calls this again with the stored value.
    smoothCoefficient = onePoleCoefficient(500.0f * std::exp(-5.521461f * x) / sampleRate);
}

void AnimatedReverbAnimation::setLfoTarget(int slot, float x) noexcept {
    lfoTargets[slot & 1] = std::clamp(targetType().normalisedToIndex(x), 0, kTargets - 1);
}

void AnimatedReverbAnimation::setLfoRate(float x) noexcept {
    // Both cycle lengths are kept up to date, so switching lfoNotes needs no new rate. The free
    // rate runs from 0.1 Hz to 2 Hz: at 48 kHz, 480000 down to 24000 samples per cycle.
    lfoBeatsPerCycle = divisionBeats(divisionType().normalisedToIndex(x));
    lfoSamplesPerCycle = sampleRate / (0.1f * std::pow(20.0f, x));
}

void AnimatedReverbAnimation::setLfoMode(float x) noexcept {
    lfoMode = std::clamp(triggerType().normalisedToIndex(x), 0, static_cast<int>(kEnvTrig));
}

// Shelf and gain figures are converted from decibels with 10^(dB / 20), so −6 dB becomes about
// 0.5.
void AnimatedReverbAnimation::setupColour(bool reset) noexcept {
    const AnimationColourRow& c = kAnimationColours[colourIndex];
    colourHighPass.setHighPass(reset, c.highPass, c.highPassQ, 1.0f, sampleRate);
    // A low-pass corner at or above the Nyquist frequency (20 kHz below 40 kHz) would give an
    // unstable section: it stays just under it.
    colourLowPass.setLowPass(reset, std::min(c.lowPass, 0.49f * sampleRate), c.lowPassQ, 1.0f, sampleRate);
    colourShelf.setHighShelf(reset, c.shelf, std::pow(10.0f, c.shelfDb / 20.0f), c.slope,
                             std::pow(10.0f, c.gainDb / 20.0f), sampleRate);
    colourDirty = false;
}

void AnimatedReverbAnimation::prepare() noexcept {
    setSmooth(smoothValue);
    lfoPhase = 0.0f;
    animationPhase = 0.0f;
    smoothA = smoothB = 1.0f;
    triggerReads = 0;
    detector.prepare(sampleRate, 1.0f);
    setupColour(true);
    // The weights jump to their targets, so the first block after a prepare does not fade from old
    // values.
    plainWeight = plainWeightTarget;
    colouredWeight = colouredWeightTarget;
    plainStep = colouredStep = 0.0f;
}

float AnimatedReverbAnimation::lfoValue(double position, double samplesPerBeat) const noexcept {
    // The envelope is the bare phase, a straight rise from 0 to 1 that advanceLfo holds at the
    // top.
    if (lfoMode == kEnvTrig)
        return lfoPhase;
    double q = lfoPhase;
    // In this mode the phase is derived from the song position, in beats or converted to samples,
    // so the same place in the song gives the same LFO value. The other modes use the running
    // lfoPhase.
    if (lfoMode == kLfoSync) {
        if (lfoNotes)
            q = animationWrap(position, lfoBeatsPerCycle) / lfoBeatsPerCycle;
        else
            q = animationWrap(position * samplesPerBeat, lfoSamplesPerCycle) / lfoSamplesPerCycle;
    }
    // A triangle, −1 at phase 0 and +1 at phase 0.5, is bent by parabolas into a sine-like wave.
    // For q = 0.125, t is 0.25, u is −0.5 and the result is 0.25 − 1 = −0.75.
    const float t = q < 0.5 ? static_cast<float>(2.0 * q) : static_cast<float>(1.0 - 2.0 * (q - 0.5));
    const float u = 2.0f * (t - 0.5f);
    return u > 0.0f ? 1.0f - (1.0f - u) * (1.0f - u) : (u + 1.0f) * (u + 1.0f) - 1.0f;
}

AnimatedReverbAnimation::Results AnimatedReverbAnimation::evaluateTargets(const Bases& bases, double position,
                                                                          double samplesPerBeat) noexcept {
    const float value = lfoValue(position, samplesPerBeat);
    // Mod Rate takes the LFO unipolar; the envelope of "Env (Trig)" already runs from 0 to 1.
    const float unipolar = lfoMode == kEnvTrig ? value : (value + 1.0f) * 0.5f;
    const bool sectionOn[kTargets] = {bases.pitchOn,     bases.modOn,       bases.modOn,
                                      bases.animationOn, bases.animationOn, bases.animationOn};
    const float base[kTargets] = {bases.pitchDepth, bases.modRate, bases.modDepth,
                                  animationDepth,   balance,       animationRate};
    float c[kTargets];
    for (int t = 0; t < kTargets; ++t) {
        c[t] = base[t];
        // Both slots may add to the same target, and the sum is clamped once after both. A target
        // whose section is off keeps its base value.
        for (int slot = 0; slot < 2; ++slot)
            if (lfoTargets[slot] == t && sectionOn[t])
                c[t] += lfoDepth[slot] * lfoSign[slot] * (t == kModRate ? unipolar : value);
        c[t] = animationClamp01(c[t]);
    }
    Results r;
    r.pitchDepth = c[kPitchDepth];
    // Spans 0.1 Hz to 10 Hz, with 1 Hz at the middle.
    r.modRateHz = 0.1f * std::pow(100.0f, c[kModRate]);
    r.modDepth = 0.01f * c[kModDepth] * c[kModDepth];
    depthA = c[kAniDepth];
    // The coloured side gets its full depth early, from depthA = 2/3 upwards.
    depthB = std::min(1.0f, 1.5f * depthA);
    // The balance after the depth, whose value of this block it reads.
    const float b = c[kAniBalance];
    if (b < 0.5f) {
        plainWeightTarget = 1.0f;
        colouredWeightTarget = 2.0f * b;
    } else {
        colouredWeightTarget = 1.0f;
        plainWeightTarget = 2.0f * (1.0f - b);
        // At low depth the coloured gain is small as well, so a balance near 1 would mute both
        // signals; the plain weight is drawn back towards 1. With b = 0.75 and depthA = 0.25, h is
        // 0.5 and the weight rises from 0.5 to 0.75.
        if (depthA < 0.5f) {
            const float h = 2.0f * (0.5f - depthA);
            plainWeightTarget = plainWeightTarget * (1.0f - h) + h;
        }
    }
    const float rate = c[kAniRate];
    // Uses the rate after modulation, so an LFO on it steps through the division list when synced
    // and glides between 0.1 Hz and 20 Hz when free.
    beatsPerCycle = divisionBeats(divisionType().normalisedToIndex(rate));
    const float f = 0.1f * std::pow(200.0f, rate);
    samplesPerCycle = sampleRate / f;
    freeIncrement = f / sampleRate;
    // A trigger-driven LFO on the rate restarts the cycle itself: the song position no longer
    // holds the phase.
    transportLock = animationSync && !(lfoTargets[0] == kAniRate && (lfoMode == kLfoTrig || lfoMode == kEnvTrig));
    return r;
}

void AnimatedReverbAnimation::detect(const float* left, const float* right, int frames) noexcept {
    if (lfoMode != kLfoTrig && lfoMode != kEnvTrig)
        return;
    for (int i = 0; i < frames; ++i) {
        const float ratio = detector.step((left[i] + right[i]) * 0.5f);
        if (ratio > 0.0f) {
            triggerPeak = std::max(triggerPeak, ratio);
            // Restarts the LFO or envelope and sets the indicator count back to five, even if it
            // was still running down.
            if (ratio > threshold) {
                lfoPhase = 0.0f;
                detector.retrigger();
                triggerReads = 5;
            }
        }
    }
}

void AnimatedReverbAnimation::beginBlock(float smoothing) noexcept {
    if (colourDirty)
        setupColour(false);
    // animate adds the returned step once per sample, so smoothing is a fraction per sample, and
    // frames times smoothing must not exceed 1 or the weight overshoots. Very small steps snap to
    // the target, which ends the approach.
    const auto stepTo = [smoothing](float& value, float target) {
        const float step = (target - value) * smoothing;
        if (std::fabs(step) < 1e-6f) {
            value = target;
            return 0.0f;
        }
        return step;
    };
    plainStep = stepTo(plainWeight, plainWeightTarget);
    colouredStep = stepTo(colouredWeight, colouredWeightTarget);
}

void AnimatedReverbAnimation::animate(int i, double position, double beatsPerSample, double tempo, float& plainGain,
                                      float& colouredGain) noexcept {
    float c = animationPhase;
    // The locked phase is recomputed for each sample from the block's position, so it follows
    // jumps in the song. Otherwise the phase accumulated below is used.
    if (transportLock)
        c = static_cast<float>(animationWrap(position + static_cast<double>(i) * beatsPerSample, beatsPerCycle) /
                               beatsPerCycle);
    shapePhase = c;
    const float gA = shapeGain(shapeA, c, depthA, true);
    const float gB = shapeGain(shapeB, c, depthB, false);
    // Rounds off the steep edges of the gate shapes, which would otherwise switch the gains almost
    // at once.
    smoothA += (gA - smoothA) * smoothCoefficient;
    smoothB += (gB - smoothB) * smoothCoefficient;
    plainWeight += plainStep;
    colouredWeight += colouredStep;
    plainGain = smoothA * plainWeight;
    colouredGain = smoothB * colouredWeight;
    // Advances even while the transport holds the phase. At 120 BPM, 4 beats and 48 kHz the step
    // is 120 / 11520000, a cycle of 96000 samples or two seconds.
    animationPhase += animationSync
                          ? static_cast<float>(tempo / (static_cast<double>(beatsPerCycle) * 60.0 * sampleRate))
                          : freeIncrement;
    if (animationPhase > 1.0f)
        animationPhase -= 1.0f;
}

void AnimatedReverbAnimation::advanceLfo(double tempo) noexcept {
    lfoPhase += lfoNotes ? static_cast<float>(tempo / (static_cast<double>(lfoBeatsPerCycle) * 60.0 * sampleRate))
                         : 1.0f / lfoSamplesPerCycle;
    if (lfoPhase > 1.0f)
        lfoPhase = lfoMode == kEnvTrig ? 1.0f : lfoPhase - 1.0f;
}

void AnimatedReverbAnimation::colour(float& left, float& right) noexcept {
    // The colour sections apply a new set-up at once (no coefficient glide).
    colourHighPass.processStereo(&left, &right, left, right);
    colourLowPass.processStereo(&left, &right, left, right);
    colourShelf.processStereo(&left, &right, left, right);
}

float AnimatedReverbAnimation::readTriggerPeak() noexcept {
    const float r = triggerPeak;
    // Halving makes the meter fall with each read: a peak of 4 shows as about 0.87, then 0.5, then
    // 0. Ratios from 1 to 5 map to 0 to 1 through a square root.
    triggerPeak *= 0.5f;
    if (r < 1.0f)
        return 0.0f;
    if (r > 5.0f)
        return 1.0f;
    return std::sqrt((r - 1.0f) / 4.0f);
}

float AnimatedReverbAnimation::readTriggerIndicator() noexcept {
    if (triggerReads <= 0)
        return 0.0f;
    --triggerReads;
    return 1.0f;
}

} // namespace Vantor::Q6Z
