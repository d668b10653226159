#pragma once
// What the off-screen GUI benchmarks share: a skin folder of their own (a style sheet and DejaVu
// Sans as its font) set as the style sheet's folder, and the timed full repaint of a frame.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/core/Cleanup.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/COffscreenContext.h"

namespace zorv::bench {

// A temporary skin folder "zorv-bench-<name>-XXXXXX" holding `style` as "style.properties" and
// the font; any style sheet already read is dropped so the next look-up reads this one. The
// folder is removed with the object.
struct BenchSkin {
    BenchSkin(const std::string& name, const std::string& style) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / ("zorv-bench-" + name + "-XXXXXX")).string();
        folder = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        fs::create_directories(folder + "/fonts");
        std::error_code error;
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder + "/fonts/DejaVuSans.ttf", error);
        std::ofstream(folder + "/style.properties") << style;
        if (auto* sheet = Halvern::existingSingleton<Halvern::GuiProperties>())
            Halvern::IExecutionner::cleanup(sheet);
        Halvern::GuiProperties::setSkinFolder(folder);
    }
    ~BenchSkin() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    BenchSkin(const BenchSkin&) = delete;
    BenchSkin& operator=(const BenchSkin&) = delete;
    std::string folder;
};

// Renders the whole `width` x `height` frame off-screen at scale 1 once per iteration, counts
// its views ("views") and closes it.
inline void repaintFrame(benchmark::State& state, zorv::gui::CFrame& frame, int width, int height) {
    auto context = zorv::gui::COffscreenContext::create(&frame, width, height);
    for (auto _ : state) {
        context->beginDraw();
        frame.render(context.get(), zorv::gui::CRect(0, 0, width, height));
        context->endDraw();
        benchmark::ClobberMemory();
    }
    state.counters["views"] = frame.getNbViews();
    frame.close();
}

} // namespace zorv::bench
