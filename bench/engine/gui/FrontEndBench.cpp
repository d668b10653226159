// The engine's editor on the factory pack, off-screen:
// - BM_OpenFactoryEditor: opening it (the editor's frame, the front-end editor with its root
//   panel, the pack's "ui" pieces, the panel scripts and main()) and the first paint of the
//   frame; each iteration closes the editor again.
// - BM_RepaintFactoryFrontPanel: one full repaint of the open front panel at its size, as its
//   window repaints (the frame drawn into the window's kept backing image, cleared first).
// With ZORV_EDITOR_SNAPSHOT set to a file path, the first paint of BM_OpenFactoryEditor is also
// written there as a PNG (a picture of the factory front panel for review).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/engine/gui/FactoryEditor.h"
#include "engine/gui/EngineEditor.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "tests/shell/X11TestWindow.h"

#include <juce_graphics/juce_graphics.h>

namespace {


using zorv::bench::FactoryEditor;


void BM_OpenFactoryEditor(benchmark::State& state) {
    FactoryEditor factory;
    if (factory.effect == nullptr) {
        state.SkipWithError("the factory pack is not built");
        return;
    }
    const char* snapshotPath = std::getenv("ZORV_EDITOR_SNAPSHOT");
    for (auto _ : state) {
        zorv::gui::CFrame* frame = factory.open();
        if (frame == nullptr) {
            state.SkipWithError("the editor did not open the front panel");
            break;
        }
        const auto width = static_cast<int>(frame->getWidth());
        const auto height = static_cast<int>(frame->getHeight());
        auto context = zorv::gui::COffscreenContext::create(frame, width, height);
        frame->render(context.get(), zorv::gui::CRect(0, 0, width, height));
        context->endDraw();
        if (snapshotPath != nullptr && *snapshotPath != '\0') {
            const juce::File file(juce::String::fromUTF8(snapshotPath));
            file.deleteFile();
            juce::FileOutputStream out(file);
            juce::PNGImageFormat().writeImageToStream(context->getImage(), out);
            snapshotPath = nullptr;
        }
        factory.close();
    }
}
BENCHMARK(BM_OpenFactoryEditor)->Unit(benchmark::kMillisecond);

void BM_RepaintFactoryFrontPanel(benchmark::State& state) {
    FactoryEditor factory;
    zorv::gui::CFrame* frame = factory.effect != nullptr ? factory.open() : nullptr;
    if (frame == nullptr) {
        state.SkipWithError(factory.effect == nullptr ? "the factory pack is not built"
                                                      : "the editor did not open the front panel");
        return;
    }
    const auto width = static_cast<int>(frame->getWidth());
    const auto height = static_cast<int>(frame->getHeight());
    juce::Image backing(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    const zorv::gui::CRect whole(0, 0, width, height);
    for (auto _ : state) {
        zorv::gui::CDrawContext context(backing);
        context.clearRect(whole);
        frame->render(&context, whole);
        context.endDraw();
        benchmark::DoNotOptimize(backing.getPixelAt(width / 2, height / 2));
    }
    state.counters["pixels"] = static_cast<double>(width) * height;
    factory.close();
}
BENCHMARK(BM_RepaintFactoryFrontPanel)->Unit(benchmark::kMillisecond);

} // namespace
