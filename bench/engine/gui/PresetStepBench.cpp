// Stepping through the factory presets with the front panel's "next" button, as a user does
// after the plug-in is loaded: the time from the press until the browser shows the new preset's
// name and the frame has painted it (the preset load, the panel's follow-up and one full repaint;
// a wavetable set not built yet plays its preview meanwhile, its full set is built off this path
// and played from the main timer's pass after the step).
// - BM_StepFactoryPresetsFirstPass: a new engine, and every preset of the list once, in the
//   browser's order from the one after the initial preset (each preset's first load in the
//   process: wavetable sets, samples and the like are built then);
// - BM_StepFactoryPresetsSecondPass: the same list again on the same engine.
// Counters: steps, the median, 90th percentile and largest step in ms, the steps over 100 ms;
// with ZORV_PRESET_STEPS set, each step's time and preset name are printed too.
// One iteration each: a first pass is only first once per process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/engine/gui/FactoryEditor.h"
#include "engine/gui/EngineEditor.h"
#include "engine/script/ScriptHeap.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CFrame.h"
#include "tests/shell/X11TestWindow.h"

#include <juce_graphics/juce_graphics.h>

namespace {

using Clock = std::chrono::steady_clock;

// An engine over the installed factory pack with its editor open (no frame when the pack is not
// built or the panel did not open).
struct OpenFactoryPanel : zorv::bench::FactoryEditor {
    OpenFactoryPanel() {
        if (effect != nullptr)
            frame = open();
    }
    ~OpenFactoryPanel() {
        if (effect != nullptr)
            close();
    }
    std::string js(const std::string& code) { return Dvk::evaluateScriptText(engine->getContext(), code).text; }

    zorv::gui::CFrame* frame = nullptr;
};

// Presses "next" once per preset of the browser's list; each step's time in ms with the name shown.
std::vector<std::pair<double, std::string>> stepThrough(OpenFactoryPanel& panel) {
    const int count = std::atoi(panel.js("ZorvFront.presets.length").c_str());
    const auto width = static_cast<int>(panel.frame->getWidth());
    const auto height = static_cast<int>(panel.frame->getHeight());
    juce::Image backing(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    const zorv::gui::CRect whole(0, 0, width, height);
    std::vector<std::pair<double, std::string>> steps;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        panel.js("ZorvFront.stepPreset(1)");
        zorv::gui::CDrawContext context(backing);
        panel.frame->render(&context, whole);
        context.endDraw();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        steps.emplace_back(ms, panel.js("ZorvFront.browser.text"));
        // The host's idle between presses (untimed): a full wavetable set built meanwhile is
        // played from here.
        panel.engine->getMainTimer()->fire();
    }
    return steps;
}

void report(benchmark::State& state, std::vector<std::pair<double, std::string>> steps) {
    if (steps.empty())
        return;
    if (std::getenv("ZORV_PRESET_STEPS") != nullptr)
        for (const auto& [ms, name] : steps)
            std::printf("%8.1f ms  %s\n", ms, name.c_str());
    std::vector<double> times;
    for (const auto& step : steps)
        times.push_back(step.first);
    std::sort(times.begin(), times.end());
    const auto at = [&](double fraction) {
        return times[std::min(times.size() - 1, static_cast<size_t>(fraction * static_cast<double>(times.size())))];
    };
    state.counters["steps"] = static_cast<double>(times.size());
    state.counters["median_ms"] = at(0.5);
    state.counters["p90_ms"] = at(0.9);
    state.counters["max_ms"] = times.back();
    state.counters["over_100ms"] = static_cast<double>(std::count_if(times.begin(), times.end(), [](double t) { return t > 100.0; }));
}

void BM_StepFactoryPresetsFirstPass(benchmark::State& state) {
    for (auto _ : state) {
        OpenFactoryPanel panel;
        if (panel.frame == nullptr) {
            state.SkipWithError("the factory pack is not built or its panel did not open");
            return;
        }
        report(state, stepThrough(panel));
    }
}
BENCHMARK(BM_StepFactoryPresetsFirstPass)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StepFactoryPresetsSecondPass(benchmark::State& state) {
    OpenFactoryPanel panel;
    if (panel.frame == nullptr) {
        state.SkipWithError("the factory pack is not built or its panel did not open");
        return;
    }
    stepThrough(panel);
    for (auto _ : state)
        report(state, stepThrough(panel));
}
BENCHMARK(BM_StepFactoryPresetsSecondPass)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
