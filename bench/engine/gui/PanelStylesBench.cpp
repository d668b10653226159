// The panel style look-up and the text boxes drawn from it:
// - BM_CustomPropertiesHit: a request for a style object that is cached (one key, one hash
//   look-up, one type test), as every paint makes;
// - BM_CustomPropertiesBuild: a request that builds the object (two style object types take
//   turns under one key, so each request deletes the other's and reads the style sheet);
// - BM_PaintTextBoxes: a 1000 x 700 frame holding 100 text boxes of the class "CustomClass"
//   (border, rounded fill, one line of text each) rendered off-screen at scale 1.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/gui/panels/Named.h"
#include "framework/core/Cleanup.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/TextVectorBox.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/COffscreenContext.h"

namespace {

namespace fs = std::filesystem;
using namespace zorv::gui;

// A skin with the boxes' style and DejaVu Sans as its font; removed at exit.
struct PanelSkin {
    PanelSkin() {
        std::string pattern = (fs::temp_directory_path() / "zorv-bench-panels-XXXXXX").string();
        folder = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        fs::create_directories(folder + "/fonts");
        std::error_code error;
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder + "/fonts/DejaVuSans.ttf", error);
        std::ofstream(folder + "/style.properties")
            << "CustomClass.backgroundColor=#3060C0\nCustomClass.borderColor=#000000\nCustomClass.borderWidth=2\n"
               "CustomClass.radius=4\nCustomClass.foregroundColor=#FFFFFF\nCustomClass.font=DejaVuSans-12\n"
               "Knob1.template=KnobBase\nKnobBase.color=#FF0000\nKnobBase.size=[40, 40]\nKnob1.flag=true\n";
        if (auto* sheet = Halvern::existingSingleton<Halvern::GuiProperties>())
            Halvern::IExecutionner::cleanup(sheet);
        Halvern::GuiProperties::setSkinFolder(folder);
    }
    ~PanelSkin() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    std::string folder;
};

// A style object of a few values, like the items' ones.
struct KnobStyle : Halvern::Named::NamedProperties {
    KnobStyle(const Halvern::Named& named, const std::string& variant)
        : color(named.getColorProperty("color", kTransparentCColor, variant)),
          size(named.getPointProperty("size", CPoint(1, 1), variant)),
          flag(named.getBoolProperty("flag", false, variant)),
          steps(named.getIntProperty("numSteps", 200, variant)) {}
    CColor color;
    CPoint size;
    bool flag;
    int32_t steps;
};
struct OtherStyle : KnobStyle {
    using KnobStyle::KnobStyle;
};

void BM_CustomPropertiesHit(benchmark::State& state) {
    static const PanelSkin skin;
    const Halvern::Named knob("Knob1");
    for (auto _ : state)
        benchmark::DoNotOptimize(Halvern::getCustomProperties<KnobStyle>(knob, Halvern::VARIANT_HOVER));
}
BENCHMARK(BM_CustomPropertiesHit);

void BM_CustomPropertiesBuild(benchmark::State& state) {
    static const PanelSkin skin;
    const Halvern::Named knob("Knob1");
    bool other = false;
    for (auto _ : state) {
        if (other)
            benchmark::DoNotOptimize(Halvern::getCustomProperties<OtherStyle>(knob, Halvern::VARIANT_NONE));
        else
            benchmark::DoNotOptimize(Halvern::getCustomProperties<KnobStyle>(knob, Halvern::VARIANT_NONE));
        other = !other;
    }
}
BENCHMARK(BM_CustomPropertiesBuild);

void BM_PaintTextBoxes(benchmark::State& state) {
    static const PanelSkin skin;
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 1000, 700), nullptr));
    for (int i = 0; i < 100; ++i) {
        const double x = 10 + (i % 10) * 98;
        const double y = 10 + (i / 10) * 68;
        auto* box = new Halvern::TextVectorBox<Halvern::CustomClassName>(CRect(x, y, x + 90, y + 30), nullptr, 0);
        box->setText("Box " + std::to_string(i));
        frame->addView(box);
    }
    auto context = COffscreenContext::create(frame.get(), 1000, 700);
    for (auto _ : state) {
        context->beginDraw();
        frame->render(context.get(), CRect(0, 0, 1000, 700));
        context->endDraw();
        benchmark::ClobberMemory();
    }
    state.counters["views"] = frame->getNbViews();
    frame->close();
}
BENCHMARK(BM_PaintTextBoxes)->Unit(benchmark::kMillisecond);

} // namespace
