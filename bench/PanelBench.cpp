// The scripted panels:
// - BM_RefreshControls: `refreshControls` of a root holding 1000 controls, one per parameter,
//   over 1000 parameters (one table look-up and one value per parameter);
// - BM_ScriptBuildsItems: a panel script that makes 100 panels and adds them to the root, on
//   a fresh root each time (its teardown deletes them).
#include <benchmark/benchmark.h>

#include <picojson.h>

#include <cstring>

#include "engine/gui/panels/CustomPanelItemControl.h"
#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/gui/panels/PanelScriptBindings.h"
#include "engine/script/ScriptHeap.h"
#include "engine/script/ScriptNative.h"
#include "framework/gui/toolkit/CControl.h"

namespace {

using namespace zorv::gui;

constexpr int32_t kNumParameters = 1000;

class BenchControl : public Halvern::CustomPanelItemControl<CControl> {
public:
    explicit BenchControl(int32_t parameter) : CustomPanelItemControl(CRect(0, 0, 10, 10), nullptr, parameter) {
        parameterIndex = parameter;
    }
};

// A root over 1000 parameters (no engine: every value reads 0).
class BenchRoot : public Halvern::CustomPluginUI {
public:
    BenchRoot() : CustomPluginUI(nullptr, nullptr, nullptr) {}
    int32_t getNumParameters() const override { return kNumParameters; }
};

void BM_RefreshControls(benchmark::State& state) {
    auto* root = new BenchRoot;
    for (int32_t i = 0; i < kNumParameters; ++i) {
        auto* control = new BenchControl(i);
        control->init(picojson::value(picojson::object()), {}, "BenchControl", root);
        root->addView(control);
    }
    root->initFromJson("ui", picojson::value());
    for (auto _ : state)
        root->refreshControls();
    state.SetItemsProcessed(state.iterations() * kNumParameters);
    root->forget();
}
BENCHMARK(BM_RefreshControls);

void BM_ScriptBuildsItems(benchmark::State& state) {
    duk_context* ctx = Dvk::createScriptHeap();
    Halvern::registerPanelScriptBindings(ctx);
    const char* script = "for (var i = 0; i < 100; i++) { var p = new Panel('BenchPanel'); window.addView(p); }";
    for (auto _ : state) {
        auto* root = new Halvern::CustomPluginUI(nullptr, nullptr, nullptr);
        root->setScriptContext(ctx);
        Dvk::pushScriptObject<Halvern::CustomPluginUI>(ctx, root);
        duk_put_global_string(ctx, "window");
        const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(ctx, script, std::strlen(script));
        if (!result.ok)
            state.SkipWithError(result.text.c_str());
        root->forget();
    }
    state.SetItemsProcessed(state.iterations() * 100);
    Dvk::destroyScriptHeap(ctx);
}
BENCHMARK(BM_ScriptBuildsItems);

} // namespace
