// Opening the engine's editor on the factory pack (BM_OpenFactoryEditor): the editor's frame,
// the front-end editor with its root panel, the pack's "ui" pieces, the panel scripts and
// main(), and the first paint of the frame off-screen; each iteration closes the editor again.
// With ZORV_EDITOR_SNAPSHOT set to a file path, the first paint is also written there as a PNG
// (a picture of the factory front panel for review).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/FactoryBenchEngine.h"
#include "engine/gui/EngineEditor.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/FileSystem.h"
#include "framework/core/ParametersDescription.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/COffscreenContext.h"

#include <juce_graphics/juce_graphics.h>

namespace {

using zorv::bench::BenchEngine;

void BM_OpenFactoryEditor(benchmark::State& state) {
    const std::string& folder = zorv::bench::installedDataFolder();
    if (folder.empty()) {
        state.SkipWithError("the factory pack is not built");
        return;
    }
    Dvk::DravikPluginDescription description;
    description.loadFromPath(folder + "data.dvkz");
    Halvern::JsonParametersDescription parameters;
    if (std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(folder + "data.dvkz"))
        parameters.setState(pack->readTextFile("parameters.json", false));
    auto* engine = new BenchEngine(folder, &description, &parameters);
    auto* editor = new Dvk::EngineEditor(engine);  // the engine owns it
    AEffect* effect = engine->getAeffect();
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    int window = 0;
    const char* snapshotPath = std::getenv("ZORV_EDITOR_SNAPSHOT");
    for (auto _ : state) {
        effect->dispatcher(effect, effEditOpen, 0, 0, &window, 0.0f);
        zorv::gui::CFrame* frame = editor->getFrame();
        if (frame == nullptr || editor->getFrontEndEditor() == nullptr) {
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
        effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}
BENCHMARK(BM_OpenFactoryEditor)->Unit(benchmark::kMillisecond);

} // namespace
