// The panel style look-up and the text boxes drawn from it:
// - BM_CustomPropertiesHit: a request for a style object that is cached (one key, one hash
//   look-up, one type test), as every paint makes;
// - BM_CustomPropertiesBuild: a request that builds the object (two style object types take
//   turns under one key, so each request deletes the other's and reads the style sheet);
// - BM_PaintTextBoxes: a 1000 x 700 frame holding 100 text boxes of the class "CustomClass"
//   (border, rounded fill, one line of text each) rendered off-screen at scale 1.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/framework/gui/OffscreenBench.h"
#include "engine/gui/panels/Named.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/TextVectorBox.h"
#include "framework/gui/toolkit/CFrame.h"

namespace {

using namespace zorv::gui;

// A skin with the boxes' style and DejaVu Sans as its font; removed at exit.
struct PanelSkin : zorv::bench::BenchSkin {
    PanelSkin()
        : BenchSkin("panels",
                    "CustomClass.backgroundColor=#3060C0\nCustomClass.borderColor=#000000\nCustomClass.borderWidth=2\n"
                    "CustomClass.radius=4\nCustomClass.foregroundColor=#FFFFFF\nCustomClass.font=DejaVuSans-12\n"
                    "Knob1.template=KnobBase\nKnobBase.color=#FF0000\nKnobBase.size=[40, 40]\nKnob1.flag=true\n") {}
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
    zorv::bench::repaintFrame(state, *frame, 1000, 700);
}
BENCHMARK(BM_PaintTextBoxes)->Unit(benchmark::kMillisecond);

} // namespace
