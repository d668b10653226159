/*
 * Turns normalised control values into the units and per-sample coefficients that the drum
 * kernels' blocks hold. apply finds the block an index belongs to and passes a row number, counted
 * from that block's on switch, to the matching method. Some rows depend on another row's result,
 * so their methods run the dependent row again from the values array. That array must therefore
 * hold the current normalised values, the one being applied included. Decay factors and one-pole
 * coefficients have the sample rate built in, so a rate change calls for applying their rows
 * again.
 */
#include "dsp/instruments/drumsynth/DrumEngineSettings.h"

#include "dsp/instruments/drumsynth/DrumSynthRows.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::DrumSynth {

namespace {

// A per-sample decay factor: exp(exp(a − (b·x + c)·a) · (−scale/rate)).
float drumDecay(float a, float b, float c, float x, float scale, float rate) noexcept {
    // The inner exp is a speed per second, the outer one its per-sample factor. With the kick's
    // 5.5, 0.8, 0.1 and scale 0.3, x = 0 gives exp(4.95) × 0.3, about 42 per second, and x = 1
    // about 0.52, so larger x decays more slowly.
    return std::exp(std::exp(a - (b * x + c) * a) * (-scale / rate));
}
// exp(−0.3/rate · exp(e)): the kernels' shorter decay form.
float drumDecayFrom(float exponent, float rate) noexcept {
    return std::exp(-0.3f / rate * std::exp(exponent));
}
// A one-pole coefficient with shape value m.
float drumOnePole(float k, float m, float rate) noexcept {
    // A larger m gives a slower glide: with k = 8.16 the speed falls from about 3498 per second at
    // m = 0 to about 0.35 at m = 1, a range of roughly 10000 to 1.
    return 1.0f - std::exp(-std::exp(k - 9.21f * m) / rate);
}
float drumPlain(int index, float x) noexcept {
    return DrumSynthTable::rows()[index].type->normalisedToPlain(x);
}
// The limit `last` is inclusive, so the result stays within 0 to last whatever index the type
// returns.
int drumOption(int index, float x, int last) noexcept {
    return std::clamp(DrumSynthTable::rows()[index].type->normalisedToIndex(x), 0, last);
}
float drumPitchSpeed(float x, float tweakFactor, float rate) noexcept {
    // The bend spreads x over 0 to 0.6636 (1 − 0.58²). A tweak factor of 2 stretches that by 1.7,
    // to about 1.128, which slows the pitch fall.
    const float u = 1.0f - 0.42f * x;
    return drumOnePole(8.16f, (1.0f - u * u) * (0.7f * (tweakFactor - 1.0f) + 1.0f), rate);
}
bool drumOn(float x) noexcept {
    return x > 0.5f;
}

} // namespace

void DrumEngineSettings::apply(int index, float x, const float* values, float sampleRate) noexcept {
    using namespace DrumSynthTable;
    // A zero, negative or NaN rate falls back to 44100, since the helpers below divide by it.
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // The chain relies on the blocks' start indices rising in the order tested here. The strict
    // lower bounds pass over each block's on switch, and in the sample blocks the remainder test
    // does the same: an offset of kSampleBlockSize + 2 is engine 1, row 2, while a remainder of 0
    // is a switch.
    if (index > kKickOn && index < kTone1On)
        applyKick(index - kKickOn, x, values, rate);
    else if (index > kTone1On && index < kNoise1On)
        applyTone(0, index - kTone1On, x, values, rate);
    else if (index > kNoise1On && index < kTone2On)
        applyNoise(0, index - kNoise1On, x, values, rate);
    else if (index > kTone2On && index < kNoise2On)
        applyTone(1, index - kTone2On, x, values, rate);
    else if (index > kNoise2On && index < kSample1On)
        applyNoise(1, index - kNoise2On, x, values, rate);
    else if (index > kSample1On && index < kRingOn && (index - kSample1On) % kSampleBlockSize != 0)
        applySample((index - kSample1On) / kSampleBlockSize, (index - kSample1On) % kSampleBlockSize, x, rate);
    else if (index > kRingOn && index < kNineOn)
        applyRing(index - kRingOn, x, values, rate);
    else if (index > kNineOn && index <= kLastValue)
        applyNine(index - kNineOn, x, values, rate);
}

void DrumEngineSettings::applyKick(int row, float x, const float* values, float rate) noexcept {
    using namespace DrumSynthTable;
    Drum::KickBlock& k = kick;
    switch (row) {
    // Squaring gives finer control at the low end: 0.5 becomes 0.25.
    case 1: k.level = x * x; break;
    case 2: kickHold = drumPlain(kKickOn + row, x) * 0.001f; break;
    case 3: kickDecay = drumDecay(5.5f, 0.8f, 0.1f, x, 0.3f, rate); break;
    case 4: k.click = x; break;
    case 5: k.endFrequency = drumPlain(kKickOn + row, x); break;
    case 6: k.startFrequency = drumPlain(kKickOn + row, x); break;
    case 7: k.pitchSpeed = drumPitchSpeed(x, k.pitchExponent, rate); break;
    case 8:
        // The tweak factor is the kernel's pitch-fall exponent (1..2); it also bends the speed.
        kickTweakTime = 10.0f + 90.0f * (1.0f - x);
        k.pitchExponent = 1.0f + x * x;
        // Row 7 reads pitchExponent, so it runs again after the new exponent is stored. Otherwise
        // the speed would keep the old bend until row 7 itself changed. Row 7 calls nothing
        // further, so the recursion ends there.
        applyKick(7, values[kKickOn + 7], values, rate);
        break;
    case 9: k.attack = x * x; break;
    case 10: k.punch = x * x; break;
    case 11: k.rumble = 1.8f * x; break;
    case 12: k.distortion = 0.9f * x; break;
    // The sense is inverted: the lower half of the control, 0.5 included, turns the alternate
    // shape on.
    case 13: k.alternateShape = x <= 0.5f; break;
    case 14: k.harmonic2 = x * x; break;
    case 15: k.harmonicTrack = drumOn(x) ? 1.0f : 0.0f; break;
    case 16: k.harmonicDecay = drumDecay(5.5f, 0.7f, 0.2f, x, 0.3f, rate); break;
    // The kernel's second partial carries the half harmonic.
    case 23: k.harmonic3 = x * x; break;
    case 24: k.rumbleFadeInMs = 100.0f * x; break;
    case 25: k.startFadeMs = 50.0f * x; break;
    // Row numbers without a case change nothing.
    default: break;
    }
}

void DrumEngineSettings::applyNine(int row, float x, const float* values, float rate) noexcept {
    using namespace DrumSynthTable;
    Drum::NineKickBlock& n = nine;
    const int index = kNineOn + row;
    switch (row) {
    case 1: n.level = x * x; break;
    case 2: n.bodyLevel = x * x; break;
    case 3:
        nineHold = drumPlain(index, x) * 0.001f;
        // The hold time is still stored here; the top hundredth of the range also raises a
        // separate flag.
        nineHoldForever = x > 0.99f;
        break;
    case 4: nineDecay = drumDecay(5.5f, 0.8f, 0.1f, x, 0.3f, rate); break;
    case 5: n.endFrequency = drumPlain(index, x); break;
    case 6: n.postSaturationKnee = x; break;
    case 7: n.startFrequency = drumPlain(index, x); break;
    case 8: n.pitchSpeed = drumPitchSpeed(x, n.pitchExponent, rate); break;
    case 9:
        nineTweakTime = 10.0f + 90.0f * (1.0f - x);
        n.pitchExponent = 1.0f + x * x;
        // Same dependency as in the kick: the exponent must be stored before row 8 computes the
        // speed from it.
        applyNine(8, values[kNineOn + 8], values, rate);
        break;
    case 10: n.highLevel = x * x; break;
    case 11: n.midLevel = x * x; break;
    case 12:
        // The two curves meet at 3.5 when x = 0.5, so there is no jump. The upper one then climbs
        // steeply to 103.5 at x = 1.
        n.saturation = x < 0.5f ? 10.0f * x * x + 1.0f : 100.0f * (2.0f * x - 1.0f) * (2.0f * x - 1.0f) + 3.5f;
        break;
    case 13: n.saturationKnee = x; break;
    case 14: n.noiseLevel = 4.0f * x * x; break;
    case 15: n.noiseCutoff = x; break;
    case 16: n.noiseResonance = x; break;
    case 17: {
        const float u = 1.0f - x;
        n.postSaturation = 100.0f * x * x + 1.0f;
        // Balance drops as saturation rises, quickest at first: 1 at x = 0, 0.7 at 0.5 and 0.6 at
        // 1.
        n.postBalance = 1.0f - 0.4f * (1.0f - u * u);
        break;
    }
    case 18: n.noiseDecay = drumDecayFrom(10.0f - 4.0f * x, rate); break;
    case 19: n.noiseAttack = drumPlain(index, x) * 0.000001f; break;
    case 20: n.pulseLevel = 8.0f * x * x; break;
    case 21: n.pulseDecay = drumDecayFrom(12.0f - 9.6f * x, rate); break;
    case 22: n.attackFromStart = x * x; break;
    case 23: n.startPhase = x; break;
    // Both pieces give 1 at x = 0.5; the lower covers 0 to 1 and the upper 1 to 4.
    case 24: n.alpha = x <= 0.5f ? 2.0f * x : 6.0f * (x - 0.5f) + 1.0f; break;
    // Above 0.99 the factor is exactly 1, so multiplying by it no longer decays. The formula alone
    // would still fall at 0.3 per second at x = 1.
    case 25: n.alphaDecay = x > 0.99f ? 1.0f : drumDecayFrom(7.0f - 7.0f * x, rate); break;
    case 26:
        // "80old", "808", "909", "90old": the nine flag for the last two, the new attack curves
        // for the middle two.
        n.nineMode = x > 0.5f;
        // With the four choices at thirds, 1/3 sets only curve A, 2/3 sets the nine flag and curve
        // B, and 1 sets the nine flag alone.
        n.attackCurveA = x > 0.2f && x < 0.4f;
        n.attackCurveB = x > 0.6f && x < 0.8f;
        break;
    case 27: n.postSymmetry = 1.0f - x; break;
    default: break;
    }
}

void DrumEngineSettings::applyTone(int engine, int row, float x, const float* values, float rate) noexcept {
    using namespace DrumSynthTable;
    Drum::ToneBlock& t = tone[engine];
    // Both tone engines share this code; the second one's rows lie kSecondBlockOffset further on,
    // so re-reads of values must go through base.
    const int base = kTone1On + engine * kSecondBlockOffset;
    switch (row) {
    case 1: t.level = 0.5f * x * x; break;
    case 2: t.frequency = toneFrequencyType(toneTimes10[engine]).normalisedToPlain(x); break;
    case 3:
        toneTimes10[engine] = drumOn(x);
        // The flag selects the type that maps row 2, so the same stored position now means another
        // frequency and has to be converted again.
        applyTone(engine, 2, values[base + 2], values, rate);
        break;
    case 4: toneDecay[engine] = drumDecay(5.5f, 0.8f, 0.1f, x, 0.3f, rate); break;
    case 5: toneRelease[engine] = drumDecay(5.5f, 0.7f, 0.1f, x, 1.0f, rate); break;
    case 6:
        // Up to 0.9 the row sets a short attack. Beyond that the attack stays at 0.0009 and a fade
        // grows to 0.05 at x = 1. The margin in 0.90001 keeps a slightly rounded 0.9 on the first
        // branch.
        t.attackSeconds = x < 0.90001f ? 0.001f * x : 0.0009f;
        t.fadeSeconds = x < 0.90001f ? 0.0f : 0.5f * (x - 0.9f);
        break;
    case 7:
        t.spikeStart = 31.0f * x * x + 1.0f;
        // The normaliser shrinks as the start value grows: x = 1 gives 32 and 1/16, x = 0 gives 1
        // and 1.
        t.spikeNormaliser = 1.0f / (15.0f * x * x + 1.0f);
        break;
    case 8: t.spikeDecay = drumOnePole(8.16f, 0.6f * x, rate); break;
    case 9: t.harmonicLevel = x * x; break;
    case 10: t.harmonicDecay = drumDecayFrom(5.5f - 3.3f * x, rate); break;
    case 11: t.harmonicHigh = 0.5f * (1.0f - x * x) + 0.5f; break;
    case 12: t.width = x; break;
    case 13: t.spectrum = drumOption(base + row, x, 1); break;
    // Near zero the coefficient is exactly 0, which means no glide at all; the one-pole formula
    // would still creep at about 0.35 per second.
    case 14: t.harmonizeSpeed = x < 0.01f ? 0.0f : drumOnePole(8.16f, 1.0f - x, rate); break;
    case 15: t.pitchStart = 7.0f * x + 1.0f; break;
    case 16: t.pitchDecay = drumOnePole(8.16f, 0.65f * x, rate); break;
    case 17: t.fm1Depth = 4.0f * x; break;
    case 18: t.fm1Ratio = drumPlain(base + row, x); break;
    case 19: t.fm1Shape = x; break;
    case 20: t.fm1Decay = drumDecayFrom(5.5f - 5.5f * x, rate); break;
    case 21: t.fm1Track = drumOn(x); break;
    case 22: t.fm2Depth = 4.0f * x; break;
    case 23: t.fm2Ratio = drumPlain(base + row, x); break;
    case 24: t.fm2Shape = x; break;
    case 25: t.fm2Decay = drumDecayFrom(5.5f - 5.5f * x, rate); break;
    case 26: t.fm2Track = drumOn(x); break;
    case 27: t.fm2ToFm1 = drumOn(x); break;
    case 28: t.distortion = 2.0f * x; break;
    case 29: t.distortionDecay = drumDecayFrom(5.5f - 5.5f * x, rate); break;
    case 30: toneHold[engine] = drumPlain(base + row, x) * 0.001f; break;
    default: break;
    }
}

void DrumEngineSettings::applyNoise(int engine, int row, float x, const float* values, float rate) noexcept {
    using namespace DrumSynthTable;
    Drum::NoiseBlock& n = noise[engine];
    const int base = kNoise1On + engine * kSecondBlockOffset;
    switch (row) {
    case 1: n.level = 0.5f * x * x; break;
    case 2: n.width = x; break;
    case 3: noiseHold[engine] = drumPlain(base + row, x) * 0.001f; break;
    case 4: noiseDecay[engine] = drumDecay(5.5f, 1.0f, 0.0f, x, 1.0f, rate); break;
    case 5: noiseRelease[engine] = drumDecay(5.5f, 0.7f, 0.1f, x, 1.0f, rate); break;
    case 6:
        n.middle = 0.6f * x + 0.3f;
        n.middle2 = 0.6f * x + 0.3f;
        break;
    case 7:
        n.bandWidth = x;
        n.bandWidthHigh = 0.6f * x + 0.3f;
        n.bandWidthSpan = 0.65f * x + 0.15f;
        break;
    case 8: n.resonance = 0.9f * x; break;
    case 9: n.envelopeDecay = 0.8f * x; break;
    case 10: n.envelopeDepth = 3.5f * x; break;
    // Below 0.05 a larger constant makes the smoother faster, so the speed steps from about 6800
    // to 4100 per second at that point.
    case 11: n.grainSmoothing = drumOnePole(x < 0.05f ? 9.1f : 8.6f, 0.6f * x, rate); break;
    case 12: n.grainDecay = x; break;
    case 13: n.grainSpeed = drumPlain(base + row, x); break;
    case 14: n.speedVariation = x; break;
    case 15:
        n.speedEnvelopeDepth = 100.0f * x * x;
        // The clamp comes before the cast to keep the count within 1 to 10; x = 0.5 gives 4 + 1 =
        // 5. The same row also sets the speed envelope's depth.
        n.grainCount = static_cast<int32_t>(9.0f * std::clamp(x, 0.0f, 1.0f)) + 1;
        break;
    case 16:
        n.speedEnvelopeGlide = drumOnePole(8.16f, 0.7f * x + 0.15f, rate);
        n.countStep = 0.3f * x;
        break;
    case 17: n.morphBase = x; break;
    case 18: n.morphEnvelopeDepth = 0.5f * x; break;
    // The exponent works out as 5.2 − 5.2x, so the decay runs from about 54 per second at x = 0 to
    // 0.3 at x = 1.
    case 19: n.morphDecay = drumDecayFrom(8.0f - 8.0f * (0.65f * x + 0.35f), rate); break;
    // The centre leaves the tune at 1; the ends give 0.25 and 4, each half being linear.
    case 20: n.tune = x > 0.5f ? 6.0f * (x - 0.5f) + 1.0f : 1.0f - 1.5f * (0.5f - x); break;
    case 21: n.antiBoostStart = 600.0f - 599.0f * x; break;
    case 23: {
        // The row works outward from its centre. The lower half shapes the spike with w cubed,
        // reaching 32 and 1/16 at x = 0, and the upper half neutralises that pair and sets
        // spikeRaw instead.
        if (x < 0.5f) {
            const float w = 2.0f * (0.5f - x);
            n.spikeStart = 31.0f * w * w * w + 1.0f;
            n.spikeNormaliser = 1.0f / (15.0f * w * w * w + 1.0f);
            n.spikeRaw = 0.0f;
        } else {
            const float w = 2.0f * (x - 0.5f);
            n.spikeStart = 1.0f;
            n.spikeNormaliser = 1.0f;
            // Both pieces give 32 at w = 0.8; the steeper one ends at 132.
            n.spikeRaw = w <= 0.8f ? 40.0f * w : (w - 0.8f) * 500.0f + 32.0f;
        }
        // The glide depends on which half row 23 is in, so row 24 follows each change of it.
        applyNoise(engine, 24, values[base + 24], values, rate);
        break;
    }
    // This tests the stored row 23, not an argument, so values must already contain its new
    // position when row 23 is applied. A coefficient of 1 makes a one-pole reach its target in one
    // step.
    case 24: n.spikeGlide = values[base + 23] < 0.5f ? drumOnePole(8.16f, 0.4f * x + 0.15f, rate) : 1.0f; break;
    case 25: noiseSet[engine] = drumOption(base + row, x, 5); break;
    case 26: n.startOffsetMs = drumPlain(base + row, x); break;
    case 27: n.bandpassOption = drumOption(base + row, x, 5); break;
    case 28: n.volumeTweak = 4.0f * x * x; break;
    case 29: n.grainMode = drumOption(base + row, x, 2); break;
    default: break;
    }
}

void DrumEngineSettings::applySample(int engine, int row, float x, float rate) noexcept {
    using namespace DrumSynthTable;
    Drum::SampleBlock& s = sample[engine];
    const int base = kSample1On + engine * kSampleBlockSize;
    switch (row) {
    case 1: sampleRecording[engine] = drumOption(base + row, x, kLastSampleRecording); break;
    // The centre is 1 and the ends are 0.5 and 2, so the upper half has twice the slope of the
    // lower.
    case 2: s.tune = x > 0.5f ? 1.0f + 2.0f * (x - 0.5f) : 1.0f + (x - 0.5f); break;
    case 3: s.level = 16.0f * x * x; break;
    case 4: s.fadeInMs = drumPlain(base + row, x); break;
    case 5:
        s.spikeStart = 31.0f * x * x + 1.0f;
        s.spikeNormaliser = 1.0f / (15.0f * x * x + 1.0f);
        break;
    case 6: s.spikeDecay = drumOnePole(8.16f, 0.6f * x, rate); break;
    case 7: sampleHold[engine] = drumPlain(base + row, x) * 0.001f; break;
    case 8:
        sampleDecay[engine] = drumDecay(5.5f, 1.0f, 0.0f, x, 1.0f, rate);
        // The row prepares both decay forms: the factor above and a linear step that crosses a
        // range of 1 in x + 0.01 seconds. The 0.01 prevents a division by zero at x = 0.
        sampleLinearStep[engine] = 1.0f / (x + 0.01f) / rate;
        break;
    case 9: sampleHoldDecay[engine] = drumDecay(5.5f, 0.8f, 0.2f, x, 1.0f, rate); break;
    // The kernel's clip offset is the release row, the record's last field.
    case 10:
        sampleRelease[engine] = x;
        s.clipKnee = x;
        break;
    case 11: s.width = x; break;
    case 12:
        s.filterCutoff = 1.1f * x;
        s.filterFrequency = x;
        break;
    case 13: s.filterResonance = x; break;
    case 14: s.levelTweak = 4.0f * x * x; break;
    // A factor just under 3 keeps x = 1 at mode 2; the modes change near x = 0.345 and 0.69.
    case 15: s.clipMode = std::clamp(static_cast<int32_t>(2.9f * x), 0, 2); break;
    case 16: s.clipLowpass = x; break;
    case 17: {
        const int mode = drumOption(base + row, x, 3);
        // One option carries two settings: choice 3 turns on the linear decay and uses low-pass
        // mode 0, while 0 to 2 are low-pass modes with the linear decay off.
        sampleLinearDecay[engine] = mode == 3;
        s.clipLowpassMode = mode == 3 ? 0 : mode;
        break;
    }
    case 18: s.clipLowpassResonance = x; break;
    default: break;
    }
}

void DrumEngineSettings::applyRing(int row, float x, const float* values, float rate) noexcept {
    using namespace DrumSynthTable;
    Drum::PartialsBlock& r = ring;
    const int index = kRingOn + row;
    switch (row) {
    case 1:
        r.frequency1 = drumPlain(index, x);
        // Partials 2 and 3 are stored as ratio × frequency1, so both are recomputed once the new
        // base is in place: a ratio of 1.5 over 200 gives 300.
        applyRing(2, values[kRingOn + 2], values, rate);
        applyRing(3, values[kRingOn + 3], values, rate);
        break;
    case 2: r.frequency2 = drumPlain(index, x) * r.frequency1; break;
    case 3: r.frequency3 = drumPlain(index, x) * r.frequency1; break;
    case 4: r.attack = 0.001f * x; break;
    case 5: r.level1 = x * x; break;
    case 6: r.level2 = x * x; break;
    case 7: r.level3 = x * x; break;
    case 8: r.decay1 = drumDecay(7.0f, 1.0f, 0.0f, x, 1.0f, rate); break;
    case 9: r.decay2 = drumDecay(7.0f, 1.0f, 0.0f, x, 1.0f, rate); break;
    case 10: r.decay3 = drumDecay(7.0f, 1.0f, 0.0f, x, 1.0f, rate); break;
    case 11: r.clipGain = 10000.0f * x * x * x + 1.0f; break;
    case 12: r.lowpass = x; break;
    // A negative per-sample step that falls by 1 in 10x³ + 0.0001 seconds, from 0.1 ms at x = 0 to
    // about 10 s at x = 1.
    case 13: ringIncrement = -1.0f / (10.0f * x * x * x + 0.0001f) / rate; break;
    case 14: r.highpass = x; break;
    case 15: r.noiseDepth = x; break;
    // Near zero the step is 1, the whole range in one sample; at x = 1 it takes about 50 ms.
    case 16: r.fadeStep = x < 0.001f ? 1.0f : 1.0f / (0.05f * x * x + 0.0001f) / rate; break;
    case 17: r.flam = 0.05f * x; break;
    case 18: r.frequencyFactor = x > 0.5f ? 0.5f : 1.0f; break;
    default: break;
    }
}

} // namespace Vantor::Q6Z::DrumSynth
