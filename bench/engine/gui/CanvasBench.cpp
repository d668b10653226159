// The script canvas, 400 x 200, whose "draw" strokes 100 lines, fills a path with a gradient
// and writes no text:
// - BM_CanvasFromCache: a paint between two renderings (one copy of the cached image);
// - BM_CanvasRerendered: a paint after "refresh" (the script's "draw" runs and renders anew).
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/gui/panels/CustomCanvas.h"
#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/gui/panels/PanelScriptBindings.h"
#include "engine/script/ScriptHeap.h"
#include "engine/script/ScriptNative.h"
#include "framework/gui/toolkit/COffscreenContext.h"

namespace {

using namespace zorv::gui;

// The canvas is built by a script rather than by C++ calls. CanvasBench publishes its root as the
// script global "window", evaluates this text, which adds the canvas to it, and reads the global
// "c" back as a native pointer. Each benchmark makes its own CanvasBench, skips with the script's
// error if that pointer is null, and otherwise paints repeatedly into one target. The 100 lines
// form a fan, from (0, 0)-(400, 200) at i = 0 to (396, 0)-(4, 200) at i = 99.
const char* const kCanvasScript =
    "var c = new Canvas('BenchCanvas', -1); window.addView(c);"
    "c.draw = function () {"
    "  this.setAntialiasMode(true); this.setFrameColor(20, 200, 90, 255); this.setLineWidth(1.5);"
    "  for (var i = 0; i < 100; i++) this.drawLine(i * 4, 0, 400 - i * 4, 200);"
    "  var g = this.createGradient(0, 255, 0, 0, 255, 1, 0, 0, 255, 128);"
    "  this.startPath(); this.addEllipse(50, 20, 300, 160); this.fillPathLinearGradient(g, 50, 0, 350, 0);"
    "  g.forget();"
    "};";

// A root with a script context (no engine) holding one canvas.
struct CanvasBench {
    CanvasBench() {
        ctx = Dvk::createScriptHeap();
        Halvern::registerPanelScriptBindings(ctx);
        root = new Halvern::CustomPluginUI(nullptr, nullptr, nullptr);
        root->setScriptContext(ctx);
        Dvk::pushScriptObject<Halvern::CustomPluginUI>(ctx, root);
        duk_put_global_string(ctx, "window");
        // "window" must already be set, as the script calls window.addView while it is evaluated.
        const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(ctx, kCanvasScript, std::strlen(kCanvasScript));
        error = result.ok ? std::string() : result.text;
        duk_get_global_string(ctx, "c");
        canvas = dynamic_cast<Halvern::CustomCanvas*>(
            static_cast<Halvern::CustomPanelItem*>(Dvk::ScriptConversionDetail::getNativeObject(ctx, -1)));
        // Duktape pushes a value even for a missing global, so one pop balances the stack either
        // way.
        duk_pop(ctx);
        if (canvas != nullptr)
            canvas->setViewSize(CRect(0, 0, 400, 200));
        target = COffscreenContext::create(nullptr, 400, 200);
        // Drawing stays open until the destructor, so the timed loops don't include beginDraw and
        // endDraw. The target is made even without a canvas, which keeps the destructor's endDraw
        // valid when a benchmark skips.
        target->beginDraw();
    }
    ~CanvasBench() {
        target->endDraw();
        // The root holds the script context, so its reference is given up while the heap still
        // exists.
        root->forget();
        Dvk::destroyScriptHeap(ctx);
    }

    duk_context* ctx = nullptr;
    Halvern::CustomPluginUI* root = nullptr;
    Halvern::CustomCanvas* canvas = nullptr;
    SharedPointer<COffscreenContext> target;
    std::string error;
};

void BM_CanvasFromCache(benchmark::State& state) {
    CanvasBench bench;
    if (bench.canvas == nullptr) {
        state.SkipWithError(("no canvas: " + bench.error).c_str());
        return;
    }
    // This untimed paint takes the first rendering out of the measurement.
    bench.canvas->draw(bench.target.get());
    for (auto _ : state)
        bench.canvas->draw(bench.target.get());
}
BENCHMARK(BM_CanvasFromCache);

void BM_CanvasRerendered(benchmark::State& state) {
    CanvasBench bench;
    if (bench.canvas == nullptr) {
        state.SkipWithError(("no canvas: " + bench.error).c_str());
        return;
    }
    for (auto _ : state) {
        // The refresh is timed together with the paint it forces.
        bench.canvas->refresh();
        bench.canvas->draw(bench.target.get());
    }
}
BENCHMARK(BM_CanvasRerendered);

} // namespace
