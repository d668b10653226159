#include "dsp/instruments/modernanalog/models/FeedbackElectricModels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Vantor::Q6Z::ModernAnalog {

// `at` may be kLength - 1, because data[kLength] holds a copy of data[0], so the interpolation
// needs no wrap test.
float FeedbackModel::Line::read(int at, float fraction) const noexcept {
    return data[at] + (data[at + 1] - data[at]) * fraction;
}

// Writing moves downwards through the buffer, so a higher index holds an older sample and `write +
// d` lies d samples back. A write to slot 0 must also refresh the copy at the end, or an
// interpolated read across the seam would use a stale value.
void FeedbackModel::Line::push(float x) noexcept {
    data[write] = x;
    if (write == 0)
        data[kLength] = data[0];
    write = write == 0 ? kLength - 1 : write - 1;
}

void FeedbackModel::init(float rate_, float startPhase) noexcept {
    rate = rate_;
    sawPhase = pulsePhase = startPhase;
    sawPending = pulsePending = 0.0f;
    // Every side flag starts as "in the first half" (start phase at most 0.5); the pulse's flag
    // is put right by its first sample's edge test.
    pulseHigh = startPhase <= 0.5f;
    triangle.reset(startPhase);
    line1 = Line{};
    line2 = Line{};
    dc = damping = 0.0f;
    fade = 1.0f;
    first = true;
    dcCoefficient = modelCoefficient(10.0f, rate);
    feedbackCoefficient = modelCoefficient(2.0f, rate);
    recompute = true;
    peak = 0.0f;
}

void FeedbackModel::update(bool reset, const float* p) noexcept {
    // The three weights add up to 1: p[0] = 0 is all triangle, 0.25 is half triangle and half saw,
    // 0.5 is all saw, 0.75 is half saw and half pulse, and 1 is all pulse.
    triangleWeight = p[0] < 0.5f ? 1.0f - 2.0f * p[0] : 0.0f;
    sawWeight = p[0] < 0.5f ? 2.0f * p[0] : 2.0f - 2.0f * p[0];
    pulseWeight = p[0] > 0.5f ? 2.0f * p[0] - 1.0f : 0.0f;
    width = p[1];
    tune = p[2];
    // One period, in samples, of a frequency from 100 Hz (p[2] = 0) to 2000 Hz (p[2] = 1): 441
    // down to about 22 samples at 44100 Hz.
    fixedDelay = rate / (100.0f * std::pow(20.0f, p[2]));
    feedbackTarget = p[3];
    dampingCoefficient = modelCoefficient(20000.0f * p[4] * p[4] * p[4] + 100.0f, rate);
    tracking = p[5];
    recompute = true;
    if (reset) {
        feedback = p[3];
        line1.write = 0;
        line1.oldRead = line1.newRead = 100;
        line1.oldFraction = line1.newFraction = 0.0f;
        dc = 0.0f;
        if (first) {
            line2.oldRead = line2.newRead;
            line2.oldFraction = line2.newFraction;
        }
        first = false;
    }
}

float FeedbackModel::render(float f) noexcept {
    feedback += (feedbackTarget - feedback) * feedbackCoefficient;
    const float x = f / rate;
    // The delays are worked out on the first sample after an update and then stay put, so a
    // frequency change reaches them with the next update. At 441 Hz and 44100 Hz, x is 0.01 and d2
    // is 100 samples; with full tracking and tune 0, d1 is half of that, 50.
    if (recompute) {
        const float safe = std::max(x, 1e-6f);
        const float d1 =
            std::clamp((1.0f - tracking) * fixedDelay + tracking * (0.5f * tune + 0.5f) / safe, 2.0f, 3998.0f);
        const float d2 = std::clamp(1.0f / safe, 2.0f, 3998.0f);
        for (auto [line, d] : {std::pair{&line1, d1}, std::pair{&line2, d2}}) {
            line->oldRead = line->newRead;
            line->oldFraction = line->newFraction;
            // The limits of 2 and 3998 keep both interpolated samples inside the written history:
            // the furthest read is 3999 samples back, one short of the slot about to be
            // overwritten.
            line->newRead = (line->write + static_cast<int>(d)) % kLength;
            line->newFraction = d - std::floor(d);
        }
        fade = 0.0f;
        recompute = false;
    }
    // The lower limit keeps the divisions by b finite. The upper one keeps the pulse width's
    // limits in order, as 2b and 1 - 2b meet at 0.5 when b is 0.25.
    const float b = std::clamp(x, 1e-6f, 0.25f);
    const float tri = triangle.next(b);
    // Saw.
    sawPhase += b;
    float saw = sawPending;
    // The wrap falls between two samples, so both are corrected, which is why the output runs one
    // sample late. With b = 0.1 and a phase going from 0.96 to 1.06, r is 0.6: the held 0.96 drops
    // by 0.18 to 0.78 and the new 0.06 rises by 0.08 to 0.14.
    if (sawPhase >= 1.0f) {
        sawPhase -= 1.0f;
        const float r = sawPhase / b;
        saw -= 0.5f * r * r;
        sawPending = sawPhase + 0.5f * (1.0f - r) * (1.0f - r);
    } else {
        sawPending = sawPhase;
    }
    // Pulse.
    const float h = std::clamp(width, 2.0f * b, 1.0f - 2.0f * b);
    pulsePhase += b;
    float pulse = pulsePending;
    float next = 0.0f;
    if ((pulsePhase >= h) != pulseHigh) {
        const float r = (pulsePhase - h) / b;
        // A flag can also change without a real crossing, at the start or when the width moves.
        // Then r lies far outside ±1 and no correction is due: start phase 0, b = 0.01 and h = 0.5
        // give r = -49.
        if (std::fabs(r) <= 1.0f) {
            pulse += 0.5f * r * r;
            next -= 0.5f * (1.0f - r) * (1.0f - r);
        }
        pulseHigh = pulsePhase >= h;
    }
    if (pulsePhase >= 1.0f) {
        pulsePhase -= 1.0f;
        pulseHigh = false;
        const float r = pulsePhase / b;
        pulse -= 0.5f * r * r;
        next += 0.5f * (1.0f - r) * (1.0f - r);
    }
    pulsePending = (pulsePhase < h ? 0.0f : 1.0f) + next;
    const float u =
        0.5f * (triangleWeight * tri + pulseWeight * (2.0f * pulse - 1.0f) + sawWeight * (2.0f * saw - 1.0f));
    if (fade < 1.0f)
        fade = std::min(1.0f, fade + fadeStep);
    float outs[2];
    Line* lines[2] = {&line2, &line1};
    for (int i = 0; i < 2; ++i) {
        Line& l = *lines[i];
        // Both lines are read before either is pushed, and the read positions step down together
        // with `write`, so each delay stays constant between recalculations.
        outs[i] = (1.0f - fade) * l.read(l.oldRead, l.oldFraction) + fade * l.read(l.newRead, l.newFraction);
        l.oldRead = l.oldRead == 0 ? kLength - 1 : l.oldRead - 1;
        l.newRead = l.newRead == 0 ? kLength - 1 : l.newRead - 1;
    }
    dc += (outs[0] - dc) * dcCoefficient;
    const float o = outs[0] - dc;
    damping += (outs[1] - damping) * dampingCoefficient;
    line1.push(o);
    // With feedback at 1 the direct path has a gain of 1 and the damped path adds more, so without
    // the clamp the loop could grow without limit.
    const float in = std::clamp((0.5f * feedback + 0.5f) * o + u + feedback * damping, -0.5f, 0.5f);
    peak = std::max(peak, std::fabs(in));
    line2.push(in);
    return o;
}

void ElectricModel::init(float rate_) noexcept {
    rate = rate_;
    // The rate is divided by 4 because render applies this coefficient on every fourth sample.
    smoothing = modelCoefficient(40.0f, rate / 4.0f);
    filterCoefficient = modelCoefficient(20.0f, rate);
    countdown = 1;
}

void ElectricModel::update(bool reset, const float* p, float keyFrequency) noexcept {
    level.target = 2.0f * p[0];
    // The 0.002 keeps the denominators in render above zero even when the distance terms cancel.
    const float a = 0.1f * p[2] * p[2] * p[2] + 0.002f;
    const float e = 0.07f * p[3] * p[3];
    pickup[0].target = a;
    pickup[1].target = 0.25f * a;
    pickup[2].target = e;
    pickup[3].target = 0.7f * e;
    numeratorB = p[1] * a;
    numeratorA = (1.0f - p[1]) * (0.01f + a) * 0.2f;
    ratio = semitoneRatio(48.0f * p[4]);
    const float partial = ratio * keyFrequency;
    const float l = p[5] * p[5];
    second.target = partial > 6000.0f ? l * std::clamp((20000.0f - partial) / 14000.0f, 0.0f, 1.0f) : l;
    if (reset) {
        level.current = level.target;
        second.current = second.target;
        for (Smoothed& s : pickup)
            s.current = s.target;
        phase1 = 0.5f;
        // This is the value the high-pass would settle on with the signal at rest. Phase 0.5 puts
        // the quarter-ahead phase at 1, where the shape is zero, so with a silent second partial
        // the note begins close to zero instead of with a thump.
        state = -numeratorB / (e * e + a);
    }
}

float ElectricModel::render(float f) noexcept {
    const float i1 = 2.0f * f / rate;
    const float i2 = ratio * i1;
    if (--countdown <= 0) {
        countdown = 4;
        level.current += (level.target - level.current) * smoothing;
        second.current += (second.target - second.current) * smoothing;
        for (Smoothed& s : pickup)
            s.current += (s.target - s.current) * smoothing;
    }
    phase2 += i2;
    phase1 += i1;
    // The second partial's step (ratio up to 16) can pass a whole period of 2 in one sample: it
    // wraps by as many periods as it passed, so that its phase stays within -1..1 (one wrap of 2
    // would leave it growing without bound and the shaping polynomial with it).
    if (phase2 > 1.0f)
        phase2 -= 2.0f * std::ceil((phase2 - 1.0f) * 0.5f);
    if (phase1 > 1.0f)
        phase1 -= 2.0f;
    const auto shape = [](float q) {
        const float q2 = q * q;
        return q - 1.5f * q2 * q + 0.5f * q2 * q2 * q;
    };
    const float s2 = shape(phase2) * second.current;
    // Half a unit is a quarter of the period of 2, so shape(q) roughly follows the slope of
    // shape(phase1).
    float q = phase1 + 0.5f;
    if (q > 1.0f)
        q -= 2.0f;
    const float x0 = (shape(phase1) + s2) * level.current;
    const float x1 = (shape(q) + s2) * level.current;
    const float a = pickup[0].current, aq = pickup[1].current, e = pickup[2].current, e7 = pickup[3].current;
    const float u = x0 + e7;
    const float w = x1 + e;
    // Subtracting `state`, a slow average of the curve's output, forms a 20 Hz high-pass that
    // removes the offset the asymmetric curve creates.
    const float v = numeratorA * x1 / (u * u + aq) - numeratorB / (w * w + a) - state;
    state += v * filterCoefficient;
    return v;
}

} // namespace Vantor::Q6Z::ModernAnalog
