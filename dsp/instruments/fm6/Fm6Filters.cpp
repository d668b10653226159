#include "dsp/instruments/fm6/Fm6Filters.h"

#include "dsp/core/kernels/VSimd.h"
#include "dsp/effects/saturation/FourStageTapTable.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::FM6 {

namespace {

using FilterLanes = Halvern::Dsp::VSimd<float, 4>;

FilterLanes fm6FilterLoad(const float* p) noexcept {
    return FilterLanes::load(p);
}

FilterLanes fm6Clamp(FilterLanes x, float lo, float hi) noexcept {
    return Halvern::Dsp::vmin(Halvern::Dsp::vmax(x, FilterLanes(lo)), FilterLanes(hi));
}

} // namespace

float fm6OnePolePole(float hz, float rate, bool limitTop) noexcept {
    float c = std::max(2.0f * hz / rate, 2e-4f);
    if (limitTop)
        c = std::min(c, 0.999f);
    const float theta = c * 3.14159265f * 0.5f;
    return 1.0f + theta * (0.83067f * theta - 1.8323f);
}

void fm6FiltersStart(Fm6Filters& f, float rate) noexcept {
    f = Fm6Filters{};
    std::fill(std::begin(f.cutoffTarget), std::end(f.cutoffTarget), 0.01f);
    std::fill(std::begin(f.cutoff), std::end(f.cutoff), 0.01f);
    f.p10 = fm6OnePolePole(10.0f, rate, false);
    f.p8k = fm6OnePolePole(8000.0f, rate, true);
    f.p120 = fm6OnePolePole(120.0f, rate, true);
}

void fm6FiltersSetup(Fm6Filters& f, int lane, int type, float cutoffHz, float resonance, float drive,
                     float rate) noexcept {
    if (type <= 0 || type > kFourStageResponseCount) {
        f.wet[lane] = 0.0f;
        return;
    }
    f.cutoffTarget[lane] = std::min(0.99f, std::max(4e-6f, 1.95f * cutoffHz / rate));
    const float q = 0.8f * resonance;
    const float shape = (2.0f - q) * q;
    f.feedback[lane] = 1.1f * shape;
    f.cleanGain[lane] = 4.0f - 3.5f * drive;
    f.saturationGain[lane] = 100.0f * drive * drive;
    f.inputGain[lane] = (drive + 1.0f) * 0.0625f * (1.0f + shape);
    const FourStageTaps taps = fourStageTaps(type - 1);
    for (int t = 0; t < 5; ++t)
        f.taps[t][lane] = taps[static_cast<std::size_t>(t)];
    f.wet[lane] = 1.0f;
    // Values too small to matter are flushed to 0 (no denormal slow-down in the states).
    for (float* state :
         {f.stage[0], f.stage[1], f.stage[2], f.stage[3], f.feedbackState, f.lowpassState, f.highpassState})
        state[lane] = (state[lane] + 1e-18f) - 1e-18f;
}

void fm6FiltersStep(Fm6Filters& f, float* io) noexcept {
    using L = FilterLanes;
    const L x = fm6FilterLoad(io);
    const L a0 = fm6FilterLoad(f.cutoff);
    const L a = a0 + (fm6FilterLoad(f.cutoffTarget) - a0) * L(0.05f);
    a.store(f.cutoff);
    const L g = a * (L(3.1416f) - L(1.16f) * a * a);
    const L r = g * L(0.5f);
    const L w = L(1.0f) - g;
    const L oneMinus = L(1.0f) - a;
    const L om2 = oneMinus * oneMinus;
    const L k = (L(1.0f) - om2 * om2) * (L(1.8f) - L(1.2f) * a) + L(4.5f) * om2 * om2 * oneMinus;
    L u = fm6Clamp(fm6FilterLoad(f.inputGain) * x + L(1e-10f) -
                       L(0.85f) * fm6FilterLoad(f.feedback) * k * fm6FilterLoad(f.feedbackState) + L(0.5f),
                   0.0f, 1.2f) -
          L(0.5f);
    u = u + u * u * (L(0.3f) - u);
    const L y1 = fm6FilterLoad(f.stage[0]) + r * u;
    const L y2 = fm6FilterLoad(f.stage[1]) + r * y1;
    const L y3 = fm6FilterLoad(f.stage[2]) + r * y2;
    const L y4 = fm6FilterLoad(f.stage[3]) + r * y3;
    (w * y1 + r * u).store(f.stage[0]);
    (w * y2 + r * y1).store(f.stage[1]);
    (w * y3 + r * y2).store(f.stage[2]);
    (w * y4 + r * y3).store(f.stage[3]);
    const L h = fm6FilterLoad(f.taps[0]) * u + fm6FilterLoad(f.taps[1]) * y1 + fm6FilterLoad(f.taps[2]) * y2 +
                fm6FilterLoad(f.taps[3]) * y3 + fm6FilterLoad(f.taps[4]) * y4;
    const L k1 = L((1.0f + f.p10) * 0.5f);
    (k1 * (y4 - fm6FilterLoad(f.stage4Last)) + L(f.p10) * fm6FilterLoad(f.feedbackState)).store(f.feedbackState);
    y4.store(f.stage4Last);
    const L l = L((1.0f - f.p8k) * 0.5f) * (h + fm6FilterLoad(f.mixLast)) + L(f.p8k) * fm6FilterLoad(f.lowpassState);
    l.store(f.lowpassState);
    h.store(f.mixLast);
    const L o = fm6Clamp(fm6FilterLoad(f.saturationGain) * l - L(0.05f), -1.0f, 1.0f);
    const L m = o * (L(0.36f) - L(0.12f) * o * o) + L(0.018f);
    const L hp =
        L((1.0f + f.p120) * 0.5f) * (m - fm6FilterLoad(f.saturatedLast)) + L(f.p120) * fm6FilterLoad(f.highpassState);
    hp.store(f.highpassState);
    m.store(f.saturatedLast);
    const L out = x + fm6FilterLoad(f.wet) * (L(4.15f) * (fm6FilterLoad(f.cleanGain) * h + hp) - x);
    out.store(io);
}

void fm6FiltersStepReference(Fm6Filters& f, float* io) noexcept {
    for (int i = 0; i < Fm6Filters::kLanes; ++i) {
        const float x = io[i];
        const float a = f.cutoff[i] + (f.cutoffTarget[i] - f.cutoff[i]) * 0.05f;
        f.cutoff[i] = a;
        const float g = a * (3.1416f - 1.16f * a * a);
        const float r = g * 0.5f;
        const float w = 1.0f - g;
        const float oneMinus = 1.0f - a;
        const float om2 = oneMinus * oneMinus;
        const float k = (1.0f - om2 * om2) * (1.8f - 1.2f * a) + 4.5f * om2 * om2 * oneMinus;
        float u = std::clamp(f.inputGain[i] * x + 1e-10f - 0.85f * f.feedback[i] * k * f.feedbackState[i] + 0.5f, 0.0f,
                             1.2f) -
                  0.5f;
        u = u + u * u * (0.3f - u);
        const float y1 = f.stage[0][i] + r * u;
        const float y2 = f.stage[1][i] + r * y1;
        const float y3 = f.stage[2][i] + r * y2;
        const float y4 = f.stage[3][i] + r * y3;
        f.stage[0][i] = w * y1 + r * u;
        f.stage[1][i] = w * y2 + r * y1;
        f.stage[2][i] = w * y3 + r * y2;
        f.stage[3][i] = w * y4 + r * y3;
        const float h =
            f.taps[0][i] * u + f.taps[1][i] * y1 + f.taps[2][i] * y2 + f.taps[3][i] * y3 + f.taps[4][i] * y4;
        f.feedbackState[i] = (1.0f + f.p10) * 0.5f * (y4 - f.stage4Last[i]) + f.p10 * f.feedbackState[i];
        f.stage4Last[i] = y4;
        const float l = (1.0f - f.p8k) * 0.5f * (h + f.mixLast[i]) + f.p8k * f.lowpassState[i];
        f.lowpassState[i] = l;
        f.mixLast[i] = h;
        const float o = std::clamp(f.saturationGain[i] * l - 0.05f, -1.0f, 1.0f);
        const float m = o * (0.36f - 0.12f * o * o) + 0.018f;
        const float hp = (1.0f + f.p120) * 0.5f * (m - f.saturatedLast[i]) + f.p120 * f.highpassState[i];
        f.highpassState[i] = hp;
        f.saturatedLast[i] = m;
        io[i] = x + f.wet[i] * (4.15f * (f.cleanGain[i] * h + hp) - x);
    }
}

} // namespace Vantor::Q6Z::FM6
