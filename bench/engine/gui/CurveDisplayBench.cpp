// Curve displays: one 400 x 200 curve (a sine, with its curve line) rendered on an off-screen
// context, with a plain fill and with a randomised gradient fill.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/gui/display/ContextCurvePainter.h"
#include "framework/core/ICurveDisplayer.h"
#include "framework/gui/toolkit/COffscreenContext.h"

namespace {

// A fixed curve is drawn through the same interface that real curve displays implement.
// renderCurve passes a SineCurve and its colours to drawCurve, which paints through a
// ContextCurvePainter on the off-screen context. The two benchmarks differ only in the gradient
// flag.
class SineCurve : public Halvern::ICurveDisplayer {
public:
    // These inherited bounds match the size getViewRect returns; change both together, along with
    // the context's size.
    SineCurve() {
        right = 400;
        bottom = 200;
    }
    int32_t getNumPoints() override { return 400; }
    ViewRect getViewRect() override { return {0, 0, 400, 200}; }
    // One period spans an x range of 1, with peaks of 0.9: x = 0.25 gives 0.9 and x = 0.75 gives
    // -0.9.
    float getValue(float x) override { return 0.9f * std::sin(x * 6.2831853f); }
};

void renderCurve(benchmark::State& state, bool gradient) {
    SineCurve curve;
    Halvern::ICurveDisplayer::ICurveDisplayerProperties p;
    p.curveColor = {20, 200, 240, 255};
    p.fillColor = {20, 120, 160, 255};
    if (gradient) {
        p.fillWithGradient = true;
        p.fillColorGradientEnd = {20, 40, 60, 0};
        p.gradientRandomization = 0.3f;
    }
    auto context = zorv::gui::COffscreenContext::create(nullptr, 400, 200);
    for (auto _ : state) {
        // Beginning, ending and making the painter are timed; the curve, its properties and the
        // context are reused.
        context->beginDraw();
        Halvern::ContextCurvePainter painter(*context);
        curve.drawCurve(painter, p);
        context->endDraw();
    }
}

void BM_CurveDisplay_400x200_PlainFill(benchmark::State& state) { renderCurve(state, false); }
void BM_CurveDisplay_400x200_RandomisedGradient(benchmark::State& state) { renderCurve(state, true); }
BENCHMARK(BM_CurveDisplay_400x200_PlainFill);
BENCHMARK(BM_CurveDisplay_400x200_RandomisedGradient);

} // namespace
