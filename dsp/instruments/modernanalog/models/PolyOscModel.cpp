/*
 * Sums a few drifting saw or square voices into a left/right pair and a mono mix. update turns the
 * parameters into gains, pitch ratios and drift settings; render calls control on one sample in
 * four, then runs the oscillators on each sample with the increment and amplitude that control
 * left in each Voice. init has to run before update, because the smoothing coefficients and the
 * drift rate are derived from rate. While first is set, control jumps to its targets instead of
 * gliding.
 */
#include "dsp/instruments/modernanalog/models/PolyOscModel.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/modernanalog/models/OscModelHelpers.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

void PolyOscModel::init(float rate_) noexcept {
    rate = rate_;
    first = true;
    gainCoefficient = modelCoefficient(10.0f, rate);
    gain = 1.0f;
    countdown = 1;
}

void PolyOscModel::update(bool reset, const float* p, bool square_) noexcept {
    static constexpr float kSpread[8] = {0.9715f, 1.0293f, 0.9789f, 1.0216f, 0.9862f, 1.014f, 0.9609f, 1.014f};
    static constexpr int kRank[8] = {0, 1, 5, 6, 4, 7, 2, 3};
    square = square_;
    if (reset) {
        const float limit = square ? 4.0f : 6.0f;
        // At p[0] = 1 a saw gets int(4.9) + 2 = 6 voices and a square int(2.9) + 2 = 4. With 1.0
        // in place of 1.1 the same setting would give 7 and 5.
        count = std::clamp(static_cast<int>((limit - 1.1f) * p[0]) + 2, 2, kMaxVoices);
        slowCoefficient = modelCoefficient(10.0f, rate / 4.0f);
        fastCoefficient = modelCoefficient(100.0f, rate / 4.0f);
        for (int i = 0; i < count; ++i) {
            Voice& v = voices[i];
            const float keptDecay = v.windowDecay;
            v = Voice{};
            v.windowDecay = keptDecay;
            v.pos = static_cast<float>(i - 3) / 3.0f;
            const float u = fastRandomUnipolar();
            v.phase = square ? 0.49f * u : u;
        }
        // The integer halving groups the counts: 2 or 3 voices give 0.4, 4 or 5 give 0.32 and 6
        // give 0.256.
        normalisation = 0.5f * std::pow(0.8f, static_cast<float>(count / 2));
        first = true;
    }
    driftRate = 0.375f * semitoneRatio(90.0f * p[3]) / rate;
    driftDepth = p[4] * p[4] * p[4];
    shapeValue = 0.25f * semitoneRatio(50.0f * p[5]);
    gainTarget = normalisation * (p[5] < 0.5f ? 1.0f : 2.0f * (p[5] - 0.5f) + 1.0f);
    if (reset)
        gain = gainTarget;
    // Ranks stop at 7, so a threshold of 8 transposes nothing. At p[2] = 1 the thresholds are 6
    // and 3, and six voices get the octave factors 1, 1, 2, 4, 2, 4.
    const int octave2 = 8 - static_cast<int>(2.1f * p[2]);
    const int octave1 = 8 - static_cast<int>(5.1f * p[2]);
    for (int i = 0; i < count; ++i) {
        const float k = kRank[i] >= octave2 ? 4.0f : kRank[i] >= octave1 ? 2.0f : 1.0f;
        ratios[i] = (1.0f + 2.0f * p[1] * (kSpread[i] - 1.0f)) * k;
        const float pos = voices[i].pos;
        voices[i].multiplier = (pos + 0.01f) * pos * driftDepth * 0.25f + 1.0f;
    }
}

void PolyOscModel::control(Voice& v, float x, float e, float q) noexcept {
    bool segment = false;
    if (first) {
        v.driftPhase = 0.5f;
        v.driftFactor = 16.0f;
        segment = true;
    } else {
        v.driftPhase += driftRate * 4.0f * v.driftFactor;
        if (v.driftPhase >= 1.0f) {
            v.driftPhase -= std::floor(v.driftPhase);
            segment = true;
        } else if (v.driftPhase < 0.0f) {
            v.driftPhase += 1.0f;
        }
    }
    if (segment) {
        // The new segment starts at the old one's end point and heads for a fresh random value, so
        // the drift stays a continuous line.
        v.driftValue += v.driftSlope;
        v.driftSlope = fastRandomUnipolar() - v.driftValue;
        v.driftFactor = 1.5f * fastRandomUnipolar() + 0.5f;
    }
    float g = 1.0f;
    // From e = 1 up, a raised cosine over the drift phase gates the voice: it peaks at 0.5, and at
    // e = 4 it is open only between 0.25 and 0.75. Crossing 1 in either direction sets windowDecay
    // to 0.5, so the window follows slowly at first (0.5 − 0.407 = 0.093) and then speeds up.
    if (e >= 1.0f) {
        const float h = std::clamp((v.driftPhase - 0.5f) * e, -1.0f, 1.0f);
        g = (1.0f + sine1024(0.5f * h + 0.25f)) * 0.5f;
        if (v.previousShape < 1.0f)
            v.windowDecay = 0.5f;
    } else if (v.previousShape >= 1.0f) {
        v.windowDecay = 0.5f;
    }
    v.windowDecay *= 0.8145062f;
    v.previousShape = e;
    v.window += (g - v.window) * (0.5f - v.windowDecay);
    const float drift = e < 1.0f ? 2.0f * (v.driftValue + v.driftSlope * v.driftPhase) - 1.0f : v.driftValue;
    // The cap of a quarter cycle per sample leaves two samples for each half of a square, so
    // render meets at most one edge per sample.
    const float target = std::min(0.25f, semitoneRatio(48.0f * drift * driftDepth * v.pos) * x * v.multiplier * q);
    if (first) {
        v.increment = target;
        v.amplitude = v.window;
    } else {
        v.increment += (target - v.increment) * fastCoefficient;
        v.amplitude += (v.window - v.amplitude) * slowCoefficient;
    }
}

float PolyOscModel::render(float f, float& extraLeft, float& extraRight) noexcept {
    static constexpr bool kLeft[8] = {true, false, false, true, true, false, false, true};
    gain += (gainTarget - gain) * gainCoefficient;
    if (--countdown <= 0) {
        countdown = 4;
        const float x = f / rate;
        float e = shapeValue;
        for (int i = 0; i < count; ++i) {
            control(voices[i], x, e, ratios[i]);
            // At p[5] = 0.5 the saw voices get 1.06, 1.03, 0.997 and so on: two are gated, the
            // rest drift smoothly.
            if (!square)
                e *= 0.97f;
        }
    }
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i < count; ++i) {
        Voice& v = voices[i];
        v.phase += v.increment;
        // The output runs one sample late so that a jump can be smoothed on both sides. r is the
        // fraction of a sample since the jump; r = 0.5 takes 0.125 off the sample before it and
        // adds 0.125 to the one after.
        float value = v.pending;
        if (!square) {
            if (v.phase >= 1.0f) {
                v.phase -= 1.0f;
                const float r = v.phase / v.increment;
                value -= 0.5f * r * r;
                v.pending = v.phase + 0.5f * (1.0f - r) * (1.0f - r);
            } else {
                v.pending = v.phase;
            }
            value = 2.0f * value - 1.0f;
        } else if (v.high) {
            if (v.phase >= 0.5f) {
                v.high = false;
                // The square's jump spans −1..1 rather than 0..1, so its corrections are twice the
                // saw's.
                const float r = (v.phase - 0.5f) / v.increment;
                value = v.pending - r * r;
                v.pending = (1.0f - r) * (1.0f - r) - 1.0f;
            } else {
                v.pending = 1.0f;
            }
        } else if (v.phase >= 1.0f) {
            v.high = true;
            v.phase -= 1.0f;
            const float r = v.phase / v.increment;
            value = v.pending + r * r;
            v.pending = 1.0f - (1.0f - r) * (1.0f - r);
        } else {
            v.pending = -1.0f;
        }
        const float out = value * v.amplitude * gain * 1.7f;
        (kLeft[i] ? left : right) += out;
    }
    first = false;
    extraLeft = left;
    extraRight = right;
    return 0.58f * (left + right);
}

} // namespace Vantor::Q6Z::ModernAnalog
