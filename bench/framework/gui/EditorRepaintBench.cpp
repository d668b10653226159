// What a full repaint of an editor costs: a 1000 x 700 frame holding 100 controls (40 styled
// boxes, 30 sliders with text, 30 vector knobs with disc, arcs, handles and mark) rendered
// off-screen at scale 1 (BM_FullRepaint). The target for a full repaint is 30 ms or less.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/framework/gui/OffscreenBench.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/Slider.h"
#include "framework/gui/VectorBox.h"
#include "framework/gui/VectorKnobBase.h"
#include "framework/gui/toolkit/CFrame.h"

namespace {

using namespace zorv::gui;

// Three grids of controls are laid out on one frame, which repaintFrame then renders and times.
// The two arrays are template arguments that give the boxes and sliders their style class, so
// their text must match the key prefixes in RepaintSkin. The knobs don't use those keys: each
// BenchKnob carries its own style values.
constexpr char BenchBox[] = "BenchBox";
constexpr char BenchSlider[] = "BenchSlider";

// A skin with the boxes' and sliders' styles and DejaVu Sans as its font; removed at exit.
struct RepaintSkin : zorv::bench::BenchSkin {
    RepaintSkin()
        : BenchSkin("repaint",
                    "BenchBox.backgroundColor=#3060C0\nBenchBox.borderColor=#000000\nBenchBox.borderWidth=2\n"
                    "BenchBox.radius=4\n"
                    "BenchSlider.size=[140, 24]\nBenchSlider.handleSize=[12, 24]\nBenchSlider.borderColor=#303030\n"
                    "BenchSlider.backgroundColor=#D0D0D0\nBenchSlider.fillColor=#2060D0\n"
                    "BenchSlider.handleBorderColor=#000000\nBenchSlider.handleBackgroundColor=#F0F0F0\n"
                    "BenchSlider.font=DejaVuSans-11\nBenchSlider.textColor=#000000\n") {}
};

struct BenchKnob : Halvern::VectorKnobBase {
    explicit BenchKnob(const CRect& r) : VectorKnobBase(r, nullptr, 0) {
        style.discFrameColor = CColor(20, 20, 20);
        style.discBackgroundColor = CColor(70, 70, 80);
        style.discLineWidth = 2;
        style.discInsetX = style.discInsetY = 8;
        style.arcColor = CColor(240, 160, 40);
        style.arcLineWidth = 4;
        style.arcInsetX = style.arcInsetY = 3;
        style.secondaryArcColor = CColor(60, 200, 120);
        style.secondaryArcLineWidth = 2;
        style.secondaryArcInsetX = style.secondaryArcInsetY = 10;
        style.secondaryArcHandleStartLength = style.secondaryArcHandleEndLength = 5;
        style.markColor = CColor(255, 255, 255);
        style.markWidth = 2;
        style.markLength = 18;
        style.markLengthCoeff = 0.6f;
    }
    // The name is ignored. The pointer leads into the knob itself, so it is valid only as long as
    // the knob lives.
    const IProperties* getProperties(const char*) const override { return &style; }
    IProperties style;
};

void BM_FullRepaint(benchmark::State& state) {
    // Static, so the skin is written once even when the library calls this function several times
    // to settle the iteration count. It must come before the controls, whose styles are read from
    // it.
    static const RepaintSkin skin;
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 1000, 700), nullptr));
    // Ten columns by four rows: i = 39 lands at (892, 130) and ends at (982, 162), above the
    // sliders, which start at y = 180.
    for (int i = 0; i < 40; ++i) {
        const double x = 10 + (i % 10) * 98;
        const double y = 10 + (i / 10) * 40;
        frame->addView(new Halvern::VectorBox<BenchBox>(CRect(x, y, x + 90, y + 32), nullptr, 0));
    }
    // Six columns by five rows: i = 29 lands at (810, 316) and ends at (950, 340), clear of the
    // knobs at y = 360.
    for (int i = 0; i < 30; ++i) {
        auto* slider = new Halvern::Slider<BenchSlider>(nullptr, 0, 0);
        const double x = 10 + (i % 6) * 160;
        const double y = 180 + (i / 6) * 34;
        // The constructor takes no rectangle, so the slider gets its place here, at the same 140 x
        // 24 as the skin's BenchSlider.size.
        slider->setViewSize(CRect(x, y, x + 140, y + 24));
        slider->setValue(static_cast<float>(i) / 30.0f);
        slider->setText("Level " + std::to_string(i));
        frame->addView(slider);
    }
    // Fifteen columns by two rows: i = 29 lands at (906, 430) and ends at (962, 486), inside the
    // frame.
    for (int i = 0; i < 30; ++i) {
        const double x = 10 + (i % 15) * 64;
        const double y = 360 + (i / 15) * 70;
        auto* knob = new BenchKnob(CRect(x, y, x + 56, y + 56));
        // Values run from 0 to 29/30, so the main arcs differ in length while the secondary arc is
        // the same on every knob.
        knob->setValue(static_cast<float>(i) / 30.0f);
        knob->setSecondaryArcStart(0.2f);
        knob->setSecondaryArcEnd(0.7f);
        frame->addView(knob);
    }
    // This also closes the frame; the shared pointer keeps the object itself alive until the
    // function returns.
    zorv::bench::repaintFrame(state, *frame, 1000, 700);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

} // namespace
