/*
 * Synthesises a plucked or driven string from a filtered triangle and noise exciter feeding a
 * recirculating delay line. update stores parameter targets and the damping filter's terms, tune
 * turns the current pitch into a line length and a stepping rate once per control tick, and render
 * builds the excitation and hands it to stringStep. init clears the string and must precede
 * update, which needs rate; update with reset then has to set brightness and the burst before the
 * first note. Both buffers are written at a falling index, so write + n addresses the sample
 * stored n string steps ago.
 */
#include "dsp/instruments/modernanalog/models/StringModel.h"

#include "dsp/core/base/Q6Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

// The loop filter's tuning correction by damping s: the listed entries 54..101, 0.75 at 0, a
// smooth rise between (this implementation's) and a slow approach to 1 above.
struct StringTuning {
    std::array<float, 130> values{};
    // The curve supplies entries 0..53, the listed values fill 54..101 and a line climbs to
    // exactly 1 at 129. That last entry exists because tuningFactor reads i + 1 when s is clamped
    // to 128.
    StringTuning() noexcept {
        static constexpr float kListed[48] = {
            0.9859f, 0.9867f, 0.9875f, 0.9882f, 0.9888f, 0.9895f, 0.9901f, 0.9906f, 0.9911f, 0.9916f, 0.9921f, 0.9925f,
            0.9930f, 0.9934f, 0.9937f, 0.9941f, 0.9944f, 0.9947f, 0.9950f, 0.9953f, 0.9956f, 0.9958f, 0.9961f, 0.9963f,
            0.9965f, 0.9967f, 0.9969f, 0.9970f, 0.9972f, 0.9974f, 0.9975f, 0.9977f, 0.9978f, 0.9979f, 0.9980f, 0.9981f,
            0.9982f, 0.9983f, 0.9984f, 0.9985f, 0.9986f, 0.9987f, 0.9988f, 0.9988f, 0.9989f, 0.9990f, 0.9990f, 0.9991f};
        const float x[4] = {0.0f, 27.0f, 54.0f, 55.0f};
        const float y[4] = {0.75f, 0.95f, kListed[0], kListed[1]};
        fillCurve(x, y, 4, 0.0f, 1.0f, values.data(), 54);
        for (int i = 0; i < 48; ++i)
            values[static_cast<std::size_t>(54 + i)] = kListed[i];
        for (int i = 102; i < 130; ++i)
            values[static_cast<std::size_t>(i)] = 0.9991f + 0.0009f * static_cast<float>(i - 101) / 28.0f;
    }
};

} // namespace

float StringModel::tuningFactor(float s) noexcept {
    static const StringTuning table;
    const float x = std::clamp(s, 0.0f, 128.0f);
    const int i = static_cast<int>(x);
    const float a = table.values[static_cast<std::size_t>(i)];
    return a + (table.values[static_cast<std::size_t>(i + 1)] - a) * (x - static_cast<float>(i));
}

float StringModel::limiterStep(float gain, float m, float attack, float release) noexcept {
    if (m > 1.0f) {
        const float target = 1.0f / m;
        // For m = 2 the target is 0.5; a gain of 1 falls toward it with attack, while a gain of
        // 0.3 rises with release. The m > 1 branch also keeps the division away from zero.
        return gain + (target - gain) * (gain > target ? attack : release);
    }
    return gain + (1.0f - gain) * release;
}

// Solves the filter's feedback within the sample instead of delaying it, which works only if d
// equals 1 / (1 + k·g + g²). Whoever changes g or k must recompute d as well.
float StringModel::Svf::lowPass(float in) noexcept {
    const float hp = (in - k * s1 - g * s1 - s2) * d;
    const float bp = s1 + g * hp;
    s1 = bp + g * hp;
    const float lp = s2 + g * bp;
    s2 = lp + g * bp;
    return lp;
}

void StringModel::init(float rate_) noexcept {
    rate = rate_;
    countdown = 1;
    exciter.reset(0.0f);
    exciter.low = true;
    filter1 = filter2 = loop = Svf{};
    smoothing = modelCoefficient(2.0f, rate / 8.0f);
    length = 100.0f;
    std::fill(std::begin(line), std::end(line), 0.0f);
    std::fill(std::begin(allpass), std::end(allpass), 0.0f);
    write = allpassIndex = 0;
    dcCoefficient = modelCoefficient(20.0f, rate);
    dcState = 0.0f;
    accumulator = previous = last = 0.0f;
    lengthSmoothing = modelCoefficient(20.0f, rate / 8.0f);
    limiterRelease = modelCoefficient(5.0f, rate);
    limiterAttack = modelCoefficient(50.0f, rate);
    limiter = 1.0f;
    first = true;
}

// A reset restarts the excitation but leaves the line, the all-pass and the limiter untouched, so
// a string that is still ringing carries on under the new burst.
void StringModel::update(bool reset, const float* p, float keyFrequency) noexcept {
    brightnessTarget = p[0];
    noiseMix = p[3];
    exciterTarget = semitoneRatio(60.0f * p[5]);
    filterRatio = semitoneRatio(72.0f * p[4] + 12.0f);
    // p[1] sets what keeps driving the string after the burst: triangle below 0.5, noise above. At
    // 0.5 both weights are zero and the string is left to ring out.
    if (p[1] > 0.5f) {
        noiseWeight = 3.0f * (p[1] - 0.5f) * (p[1] - 0.5f);
        triangleWeight = 0.0f;
    } else {
        noiseWeight = 0.0f;
        triangleWeight = (0.5f - p[1]) * (0.5f - p[1]);
    }
    const float a = 0.65f * (1.0f - p[2]);
    const float s = std::min(100.0f, (1.0f - a) * 88.0f + 24.0f);
    const float fc = std::min(0.5f, semitoneRatio(s) * keyFrequency / rate);
    loop.g = (fc * fc * (55.787395f * fc * fc + 10.1080475f) + 3.14159265f) * fc;
    loop.k = 2.5f;
    loop.d = 1.0f / (loop.g * loop.g + 2.5f * loop.g + 1.0f);
    // Near p[2] = 1 the damping filter is faded out of the loop; at a = 0 the string recirculates
    // without it.
    lowPassMix = a < 0.05f ? 20.0f * a : 1.0f;
    tuning = tuningFactor(s);
    if (reset) {
        brightness = p[0];
        exciterRatio = exciterTarget;
        // The burst lasts one period of the key, for example int(48000 / 440) = 109 samples.
        burst = keyFrequency > 0.0f ? static_cast<int>(rate / keyFrequency) : 0;
        envelope = 1.0f;
    }
    refresh = true;
    countdown = 1;
}

void StringModel::tune(float b, float x) noexcept {
    // The upper clamp keeps the cubic read inside the line: it reaches two samples past the
    // length, 1022 of 1024.
    periodTarget = std::clamp(tuning / std::max(x, 1e-9f), 4.0f, 1020.0f);
    const float lambda = std::clamp(160.0f / rate * periodTarget, 1.0f, 2.1f);
    // With b in 0..1, e peaks at 0.225, so the all-pass needs at most 0.225 · 1020 = 229 of its
    // 256 slots. readOffset shortens the main line to make room for that delay.
    const float e = (2.0f - b) * b * 0.225f;
    allpassCoefficient = -0.618f * b / (std::fabs(b) + 0.15f);
    // step is how far the string advances per output sample. At x = 1/2000 the period is held at
    // 1020 and step is 0.51, about one string step every two samples. From 0.9999 up it snaps to 1
    // with a full accumulator, so stringStep runs once per sample and returns last without
    // blending.
    step = x * periodTarget;
    if (step >= 0.9999f) {
        step = 1.0f;
        accumulator = 1.0f;
    }
    allpassLength = e * length;
    readOffset = length - e * length * (0.408f - 0.308f * e) * lambda;
    if (first) {
        length = periodTarget;
        first = false;
    } else {
        length += (periodTarget - length) * lengthSmoothing;
    }
}

float StringModel::stringStep(float a, float b) noexcept {
    accumulator += step;
    if (accumulator <= 1.0f)
        return (1.0f - accumulator) * previous + accumulator * last;
    accumulator -= 1.0f;
    float y = 0.0f;
    // The dispersion path reads whole-sample delays; when either delay is under 4 samples, a
    // four-point cubic read at the fractional length replaces it.
    if (allpassLength >= 4.0f && readOffset >= 4.0f) {
        const float v = allpass[(static_cast<int>(allpassLength) + allpassIndex) % kAllpassLength];
        const float h = allpassCoefficient * v + line[(write + static_cast<int>(readOffset)) % kLineLength];
        allpass[allpassIndex] = h;
        allpassIndex = allpassIndex == 0 ? kAllpassLength - 1 : allpassIndex - 1;
        y = v - h * allpassCoefficient;
    } else {
        const int i = write + static_cast<int>(length);
        const float t = length - std::floor(length);
        const float x0 = line[(i - 1 + kLineLength) % kLineLength], x1 = line[i % kLineLength];
        const float x2 = line[(i + 1) % kLineLength], x3 = line[(i + 2) % kLineLength];
        y = x1 + 0.5f * t * (x2 - x0 + t * (2.0f * x0 - 5.0f * x1 + 4.0f * x2 - x3 + t * (3.0f * (x1 - x2) + x3 - x0)));
    }
    float e = loop.lowPass(y) * lowPassMix + (1.0f - lowPassMix) * y + a + b;
    dcState += (e - dcState) * dcCoefficient;
    // Removing the mean inside the loop stops an offset from building up as the signal
    // recirculates.
    e -= dcState;
    line[write] = e;
    write = write == 0 ? kLineLength - 1 : write - 1;
    // The limiter scales the output alone; the line keeps the unscaled value, so gain changes do
    // not alter the string's decay.
    limiter = limiterStep(limiter, std::fabs(e), limiterAttack, limiterRelease);
    previous = last;
    last = e * limiter;
    return (1.0f - accumulator) * previous + accumulator * last;
}

float StringModel::render(float f) noexcept {
    if (--countdown <= 0) {
        countdown = 8;
        const float x = f / rate;
        brightness += (brightnessTarget - brightness) * smoothing;
        exciterRatio += (exciterTarget - exciterRatio) * smoothing;
        exciterIncrement = std::clamp(exciterRatio * x, 1e-6f, 0.25f);
        tune(brightness, x);
        // The exciter filters are retuned only after an update, from the pitch at that moment;
        // later pitch movement leaves them where they are.
        if (refresh) {
            refresh = false;
            const float c = std::min(0.499f, 4.0f * x * filterRatio);
            const float g = (11.583946f * c * c + 3.14159265f) * c;
            filter1.g = filter2.g = g;
            filter1.k = 1.0f;
            filter1.d = 1.0f / (1.0f + g + g * g);
            filter2.k = 3.3333333f;
            filter2.d = 1.0f / (1.0f + 3.3333333f * g + g * g);
        }
    }
    const float t = exciter.next(exciterIncrement);
    // This noise is one-sided; the DC blocker in stringStep takes out the mean it brings.
    const float n = 2.0f * fastRandomUnipolar();
    const float l1 = filter1.lowPass(noiseMix * n + (1.0f - noiseMix) * t);
    const float l2 = filter2.lowPass(noiseWeight * n + triangleWeight * t);
    if (burst > 0)
        --burst;
    else
        envelope *= 0.98f;
    // As envelope falls by 2% per sample after the burst, to about 0.13 after 100 samples, the
    // drive crossfades from the burst path to the sustained one.
    return 0.7f * stringStep(l1 * envelope, l2 * (1.0f - envelope));
}

} // namespace Vantor::Q6Z::ModernAnalog
