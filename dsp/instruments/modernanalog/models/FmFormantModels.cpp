/*
 * Produces samples by sine phase modulation on 32-bit integer phases, and by a formant wave
 * restarted twice per note period. In both models, update stores targets and render moves the
 * current values towards them before using them; an update with reset set copies the targets
 * across so that a note starts without a glide. The formant render passes its increments to core,
 * which advances the phases and calls shape for the waveform. Core also evaluates shape on both
 * sides of a restart to measure the step it must soften, which delays its output by one sample.
 */
#include "dsp/instruments/modernanalog/models/FmFormantModels.h"

#include "dsp/instruments/modernanalog/models/OscModelHelpers.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

// Semitone offsets at 129 evenly spaced control positions. Repeated values form plateaus, so a
// ratio holds over a small stretch of the control; -12 gives a ratio of 0.5 and 36 gives 8.
constexpr float kFmRatioMap[129] = {
    -12,     -12,     -12,     -11.84f, -11.84f, -11.84f, -11.11f, -10.38f, -9.65f,  -8.92f,  -8.19f,  -7.46f,  -6.73f,
    -6,      -6,      -6,      -5.546f, -5.091f, -4.637f, -4.182f, -4.182f, -4.182f, -3.659f, -3.137f, -2.614f, -2.091f,
    -1.568f, -1.046f, -0.523f, 0,       0,       0,       0.16f,   0.16f,   0.16f,   0.89f,   1.62f,   2.35f,   3.08f,
    3.81f,   4.54f,   5.27f,   6,       6,       6,       6.454f,  6.909f,  7.363f,  7.818f,  7.818f,  7.818f,  8.286f,
    8.753f,  9.221f,  9.688f,  9.688f,  9.688f,  10.266f, 10.844f, 11.422f, 12,      12,      12,      12.16f,  12.16f,
    12.16f,  12.63f,  13.1f,   13.569f, 14.039f, 14.039f, 14.039f, 14.908f, 15.776f, 16.645f, 17.513f, 17.513f, 17.513f,
    18,      18,      18,      18.51f,  19.02f,  19.02f,  19.02f,  19.818f, 19.818f, 19.818f, 20.664f, 21.51f,  21.51f,
    21.51f,  22.132f, 22.755f, 23.377f, 24,      24,      24,      24.51f,  25.02f,  25.02f,  25.02f,  25.474f, 25.929f,
    26.383f, 26.838f, 26.838f, 26.838f, 27.35f,  27.863f, 27.863f, 27.863f, 28.397f, 28.932f, 29.466f, 30,      30,
    30,      30.75f,  31.5f,   32.25f,  33,      33.75f,  34.5f,   35.25f,  36,      36,      36,      36};

constexpr double kPhaseScale = 4294967296.0;

// A full cycle is 2^32, so adding steps wraps the phase by itself. The argument must be at least 0
// and below 1, since converting an out-of-range value to an unsigned integer is undefined; the
// render code therefore clamps its increments to 0.5.
uint32_t fmPhaseStep(float increment) noexcept {
    return static_cast<uint32_t>(static_cast<double>(increment) * kPhaseScale);
}

// The sine of a 32-bit phase: the top 10 bits index the table, the rest interpolate.
float fmSine(uint32_t phase) noexcept {
    return sine1024(static_cast<float>(static_cast<double>(phase) / kPhaseScale));
}

} // namespace

float FmModel::mapRatio(float x) noexcept {
    const float at = std::clamp(x, 0.0f, 1.0f) * 128.0f;
    // The cap at 127 keeps i + 1 inside the table: x = 1 gives at = 128, i = 127 and a fraction of
    // 1, hence the last entry. x = 0.5 lands on entry 64, which is 12.16 semitones.
    const int i = std::min(127, static_cast<int>(at));
    return kFmRatioMap[i] + (kFmRatioMap[i + 1] - kFmRatioMap[i]) * (at - static_cast<float>(i));
}

void FmModel::init(float rate_, float startPhase) noexcept {
    rate = rate_;
    carrier = 0;
    modulator1 = modulator2 = fmPhaseStep(startPhase - std::floor(startPhase));
    feedbackState = 0.0f;
    smoothing = modelCoefficient(10.0f, rate);
    feedbackCoefficient = modelCoefficient(500.0f, rate);
}

void FmModel::update(bool reset, const float* p, float keyFrequency) noexcept {
    // The scale is fixed at the reset and stays for the whole note. A 1000 Hz key is one octave
    // above 500 Hz, so s is 0.7 and the scale 0.49.
    if (reset) {
        scale = 1.0f;
        if (keyFrequency > 500.0f) {
            const float s = std::clamp(1.0f - 0.025f * 12.0f * std::log2(keyFrequency / 500.0f), 0.0f, 1.0f);
            scale = s * s;
        }
    }
    // The untracked frequencies run from 20 to 16000 Hz and from 80 to 64000 Hz. The upper end of
    // the second can exceed half the rate, which the increment clamp in render catches.
    fixed1 = 20.0f * std::pow(800.0f, p[0]);
    fixed2 = 4.0f * 20.0f * std::pow(800.0f, p[2]);
    // The depth is a phase shift in cycles, squared for finer control at low settings; a full
    // control at scale 1 shifts the carrier by up to two cycles.
    index1.target = 2.0f * p[1] * p[1] * scale;
    index2.target = 2.0f * p[3] * p[3] * scale;
    ratio1.target = semitoneRatio(mapRatio(p[0]));
    ratio2.target = 4.0f * semitoneRatio(mapRatio(p[2]));
    feedback.target = p[4];
    tracking = p[5];
    if (reset)
        for (Target* t : {&ratio1, &ratio2, &index1, &index2, &feedback})
            t->current = t->target;
}

float FmModel::render(float f) noexcept {
    for (Target* t : {&ratio1, &ratio2, &index1, &index2, &feedback})
        t->current += (t->target - t->current) * smoothing;
    // Tracking blends between a multiple of the note frequency and the fixed frequency. It is the
    // summed increment that is clamped, so it meets the range fmPhaseStep needs.
    const float inc1 = std::clamp((ratio1.current * tracking * f + fixed1 * (1.0f - tracking)) / rate, 0.0f, 0.5f);
    const float inc2 = std::clamp((ratio2.current * tracking * f + fixed2 * (1.0f - tracking)) / rate, 0.0f, 0.5f);
    modulator1 += fmPhaseStep(inc1);
    modulator2 += fmPhaseStep(inc2);
    carrier += fmPhaseStep(std::clamp(f / rate, 0.0f, 0.5f));
    const float fb = feedback.current;
    // The step function takes no negative values, so the magnitude is converted first and the sign
    // is applied by unsigned negation, which subtracts modulo one cycle. With fb = 1 and a state
    // of -0.5, the modulators move back by 0.125 cycle.
    const uint32_t offset = fb > 0.0f ? fmPhaseStep(0.25f * fb * fb * std::fabs(feedbackState)) : 0u;
    const uint32_t signedOffset = feedbackState < 0.0f ? 0u - offset : offset;
    const float m1 = fmSine(modulator1 + signedOffset);
    const float m2 = fmSine(modulator2 + signedOffset);
    const float shift = index1.current * m1 + index2.current * m2;
    const float out = sine1024(static_cast<float>(static_cast<double>(carrier) / kPhaseScale) + shift);
    // The feedback is a low-passed copy of the output, and the modulators see it from the next
    // sample on.
    feedbackState += (out - feedbackState) * feedbackCoefficient;
    return 0.7f * out;
}

void FormantModel::init(float rate_, float startPhase) noexcept {
    rate = rate_;
    const float s = startPhase - std::floor(startPhase);
    notePhase = doublePhase = formantPhase = s;
    pending = 0.0f;
    increment = 0.0f;
    // Makes the first core step adopt the requested increment; decaying from the zero set above
    // would leave the formant standing still until the first restart.
    take = true;
    previous = Shapes{};
    smoothing = modelCoefficient(20.0f, rate);
    dcCoefficient = modelCoefficient(10.0f, rate);
    dc = 0.0f;
}

void FormantModel::update(bool reset, const float* p) noexcept {
    // Spans eight octaves, a ratio of 1 to 256. The fixed target is the same ratio applied to 100
    // Hz, already divided by the rate.
    ratioTarget = semitoneRatio(96.0f * p[0]);
    fixedTarget = 100.0f * ratioTarget / rate;
    // A per-sample multiplier for the formant increment between restarts; p[1] = 0 gives 1, so the
    // pitch holds.
    decay = p[1] > 0.0f ? 1.0f - modelCoefficient(200.0f * p[1] * p[1] + 1.0f, rate) : 1.0f;
    trackTarget = p[2];
    target = Shapes{p[3], p[4], p[5]};
    if (reset) {
        current = target;
        ratio = ratioTarget;
        fixedInc = fixedTarget;
        track = trackTarget;
    }
}

float FormantModel::shape(float n, float l, float c, const Shapes& s) const noexcept {
    // A raised-cosine fall from 1 at l = 0 to 0 at l = 1, where the result becomes -m.
    const float h = (1.0f + sine1024(0.5f * l + 0.25f)) * 0.5f;
    float level = 0.0f, m = 1.0f;
    if (s.e < 0.333f) {
        level = 1.5f * s.e + 0.25f;
    } else {
        level = 0.7495f - 0.75f * (s.e - 0.33f);
        // In this middle range m cancels the sine's starting value, so a burst at full window
        // begins and ends at -m before the amplitude is applied. At s.e = 0.5, level is 0.622 and
        // both ends sit at about -0.69.
        m = s.e < 0.666f ? -sine1024(level) : 0.001f;
    }
    const float sine = sine1024(level + c);
    float window = h, amplitude = 0.0f;
    // At s.d = 0 the second half of the note has a zero window, leaving one burst per note. The
    // two branches meet at 0.5, where both give a cosine over the note and a full second window.
    if (s.d < 0.5f) {
        amplitude = 1.0f + 2.0f * s.d * (sine1024(n + 0.25f) - 1.0f);
        if (n >= 0.5f)
            window = 2.0f * s.d * h;
    } else {
        amplitude = sine1024(n + 0.5f * s.d);
    }
    return ((sine + m) * window - m) * (1.0f - s.a + s.a * amplitude);
}

float FormantModel::core(float x, float b) noexcept {
    x = std::min(x, 0.125f);
    doublePhase += 2.0f * x;
    notePhase += x;
    if (take) {
        increment = std::min(b, 0.25f);
        take = false;
    } else {
        increment *= decay;
    }
    b = std::min(b, 0.25f);
    masterIncrement = x;
    formantIncrement = b;
    float correction = 0.0f;
    // The double phase wraps every half note and restarts the formant there. r is the part of the
    // sample after the wrap and t the part before it: a step of 0.1 from 0.95 to 1.05 gives 0.5
    // for both, so the held sample gains 0.125 of the jump and the new one loses 0.125.
    if (doublePhase >= 1.0f) {
        increment = b;
        doublePhase -= 1.0f;
        const float r = doublePhase / (2.0f * x);
        const float t = 1.0f - r;
        // The shape controls may have moved since the last sample, so the end of the old burst is
        // evaluated with values interpolated to the moment of the wrap. This relies on `previous`
        // being updated at the end of each step.
        const Shapes mid{previous.d + (current.d - previous.d) * t, previous.e + (current.e - previous.e) * t,
                         previous.a + (current.a - previous.a) * t};
        const float before = shape(notePhase >= 1.0f ? 1.0f : 0.5f, 1.0f, formantPhase + b * t, mid);
        const float after = shape(notePhase >= 1.0f ? 0.0f : 0.5f, 0.0f, 0.0f, current);
        formantPhase = r * increment;
        const float jump = after - before;
        pending += 0.5f * r * r * jump;
        correction = -0.5f * t * t * jump;
        // The two phases are accumulated separately; deriving one from the other here stops them
        // from drifting apart.
        if (notePhase > 1.0f)
            notePhase = doublePhase * 0.5f;
    } else {
        formantPhase += increment;
        if (formantPhase >= 1.0f)
            formantPhase -= 1.0f;
    }
    if (notePhase >= 1.0f)
        notePhase -= 1.0f;
    const float out = pending;
    pending = shape(notePhase, doublePhase, formantPhase, current) + correction;
    previous = current;
    return out;
}

float FormantModel::render(float f) noexcept {
    current.d += (target.d - current.d) * smoothing;
    current.e += (target.e - current.e) * smoothing;
    current.a += (target.a - current.a) * smoothing;
    ratio += (ratioTarget - ratio) * smoothing;
    fixedInc += (fixedTarget - fixedInc) * smoothing;
    track += (trackTarget - track) * smoothing;
    const float x = f / rate;
    // Both terms are in cycles per sample: fixedInc was divided by the rate in update, and x is
    // here.
    const float b = (1.0f - track) * fixedInc + track * x * ratio;
    const float s = core(x, b);
    dc += (s - dc) * dcCoefficient;
    return 0.5f * (s - dc);
}

} // namespace Vantor::Q6Z::ModernAnalog
