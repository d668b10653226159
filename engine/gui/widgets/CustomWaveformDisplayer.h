#pragma once
// The script's waveform display ("Waveform"): a deformable sample display (DeformableVisualizer.h)
// that shows a waveform offered by a source, with zoom, scroll, an active area, a play head and
// the waveform's name. Scripts pick the source by name ("sampleSource"):
// - empty: the display itself, which offers "numWaveforms" (item style, 0) script buffers, each
//   a ring of positive and negative peaks that starts as a parabola (i² / W² above and below 0);
// - "Instrument": the engine's instrument when it offers waveforms (it offers none today);
// - any other text: the engine module of that name when it offers waveforms.
// The source is looked up each time it is needed; the display keeps only the provider of the
// shown waveform (made by the source for the display's column count) and reads one channel of it
// (or all its interleaved values as one channel with "forceMonoDisplay") through its channel
// provider, at the zoom (source samples per column) and offset (columns) of its display adapter.
// Without a waveform (no source, no waveforms, an index outside them) the display draws only its
// box: no curve, grid or axes, and scripts read 0 and empty names.
//
// Zoom 0 fits the whole waveform into the view, 1 shows one source sample per column; scroll 0
// shows the beginning, 1 the end. Both are limited to 0 .. 1 (NaN is ignored), so no setting
// makes a column scan more than the whole waveform. The active area is kept in source samples and
// mapped to columns after every change of zoom, scroll, area or waveform (computed in double
// precision, so far-away areas cannot overflow); the play head (source samples; -1 until a script
// sets one) is a dotted vertical line.
//
// Mouse presses, moves and releases go to the panel scripts ("whenClick", "whenDrag",
// "whenRelease", ...) with the position in curve coordinates (x 0 .. 1, y min .. max); the
// display itself neither deforms nor drags the active area under the mouse. Deformation is
// driven by scripts through `deformStart`, `deformMove` and `deformEnd`, which the source runs.
//
// A source may publish a new waveform some time after the change that asked for it (a wavetable
// selection loads its set after a short delay): at every idle of the editor the display compares
// its provider's version with the source's and redraws when they differ.
//
// Engine events: a preset load drops the provider before the preset goes and makes a new one
// after it; a module removed outside a preset load (a script removing it or its layer) takes the
// display's provider along when it is the source. Detaching drops the provider too.
//
// Threading: main (editor) thread only; the engine raises its preset and module events there.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/gui/display/DeformableVisualizer.h"
#include "engine/gui/widgets/CustomDvkItem.h"
#include "framework/core/SampleDisplayAdapter.h"
#include "framework/core/SampleChannelProvider.h"
#include "framework/core/SampleDataProviderInterface.h"
#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/toolkit/CFontDesc.h"

namespace Dvk {

class CustomWaveformDisplayer
    : public CustomDvkItemWithStateWatch<Halvern::DeformableVisualizer<Halvern::CustomClassName>>,
      public Halvern::ISampleDataProviderInterface {
public:
    using Visualizer = Halvern::DeformableVisualizer<Halvern::CustomClassName>;

    // The curve look of one item class and variant, read from the item's own class: the colours,
    // axis values, grid and line widths in the variant (no fall-back to the plain entries), the
    // gradient switches and "drawAntialiased" plain; the widths times the editor's scale.
    struct CustomCurveDisplayerProperties : Halvern::ICurveDisplayer::ICurveDisplayerProperties,
                                            Halvern::Named::NamedProperties {
        CustomCurveDisplayerProperties(const Halvern::Named& named, const std::string& variant);
    };

    explicit CustomWaveformDisplayer(const char* name);
    ~CustomWaveformDisplayer() override;

    // ---- panel item and view --------------------------------------------------------------------
    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           Halvern::CustomPluginUI* ui) override;
    bool attached(zorv::gui::CView* parent) override;
    bool removed(zorv::gui::CView* parent) override;
    void refresh() override;
    void onIdle() override;
    void onPresetChanged() override;
    void onPresetWillChange() override;
    void draw(zorv::gui::CDrawContext* context) override;
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;

    // ---- curve display ---------------------------------------------------------------------------
    const ICurveDisplayerProperties* getCurveProperties(Halvern::Variant variant) override;
    const IProperties* getProperties(Halvern::Variant variant) const override;
    std::unique_ptr<ICurveDisplayer::Deformer> createDeformer(const zorv::gui::CButtonState& buttons) override;
    bool isActiveAreaEditable() override { return editLoopPoints && visible; }
    bool canMoveArea() override { return false; }
    bool drawsPositiveAndNegativePeaks() override;
    void onActiveAreaStartChanged(float fraction) override;
    void onActiveAreaEndChanged(float fraction) override;
    // The source's deformer over the shown samples while the source deforms, else the samples.
    float getSample(float x) override;
    // A pass over the columns looks the source up once.
    void beginCurve() override;
    void endCurve() override;

    // ---- the display as its own source -----------------------------------------------------------
    int32_t getNumWaveforms() override;
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width, int32_t cycles) override;
    std::string getWaveformName(int32_t index) override;
    using ISampleDataProviderInterface::createDeformer;

    // ---- script members --------------------------------------------------------------------------
    float getScroll() const { return scroll; }
    void setScroll(float value);
    float getZoom() const { return zoom; }
    void setZoom(float value);
    float getScalingFactor() const { return verticalScale; }
    void setScalingFactor(float value);
    const char* getSampleSource() const { return sampleSource.c_str(); }
    void setSampleSource(const char* name);
    int32_t getCurrentWaveform() const { return currentWaveform; }
    void setCurrentWaveform(int32_t index);
    // The source's waveforms and deformers (0 or empty without a source).
    int32_t getSourceNumWaveforms();
    std::string getSourceWaveformName(int32_t index);
    int32_t getSourceNumDeformers();
    std::string getSourceDeformerName(int32_t index);
    int32_t getCurrentDeformer();
    void setCurrentDeformer(int32_t index);
    // One sample of the shown waveform's provider; channels and indexes outside it read 0 and
    // write nothing.
    void setSample(int32_t channel, int32_t index, float value);
    float getSample(int32_t channel, int32_t index);
    int32_t shiftSamples();
    uint32_t getActiveAreaStart() const { return clampToUint32(areaStart); }
    void setActiveAreaStart(uint32_t sample);
    uint32_t getActiveAreaEnd() const { return clampToUint32(areaEnd); }
    void setActiveAreaEnd(uint32_t sample);
    int32_t getNumSamples();
    int32_t getCanvasWidth() const { return static_cast<int32_t>(right - left); }
    int32_t getCanvasHeight() const { return static_cast<int32_t>(bottom - top); }
    int32_t getCanvasX() const { return static_cast<int32_t>(left); }
    int32_t getCanvasY() const { return static_cast<int32_t>(top); }
    int32_t toY(float value);
    float fromY(int32_t y, bool clamp);
    // The source's deformation; Start answers true when the source took the grab, Move and End
    // when the shown data changed; the display then redraws at once. False without a source.
    bool deformStart(float x, float y);
    bool deformMove(float x, float y);
    bool deformEnd(float x, float y);
    // What scripts call: the same operations without an answer.
    void scriptDeformStart(float x, float y) { deformStart(x, y); }
    void scriptDeformMove(float x, float y) { deformMove(x, y); }
    void scriptDeformEnd(float x, float y) { deformEnd(x, y); }
    int32_t getPlayHead() const { return playHead; }
    void setPlayHead(int32_t sample);

    // ---- for tests and the owner -----------------------------------------------------------------
    Halvern::SampleProvider* getWaveformProviderInUse() const { return waveformProvider.get(); }
    const Halvern::SampleDisplayAdapter& getDisplayAdapter() const { return adapter; }
    float getActiveAreaStartFraction() const { return start; }
    float getActiveAreaEndFraction() const { return end; }
    bool isActiveAreaVisible() const { return visible; }
    const std::string& getShownWaveformName() const { return waveformName; }
    // How often the view asked to be redrawn (diagnostics: equal play heads cost nothing).
    uint64_t getRedrawRequests() const { return redrawRequests; }

protected:
    // The source named by "sampleSource", looked up now (see the file comment); null for none.
    virtual Halvern::ISampleDataProviderInterface* findSource();

private:
    static uint32_t clampToUint32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

    void reloadWaveform();
    void dropProvider();
    void mapActiveArea();
    void redraw();
    // The source sample at an area edge given as a fraction of the columns.
    double sourcePosition(float fraction);
    void applyGeometry();
    double totalSamples() { return static_cast<double>(channelProvider.getLength()); }
    double columns() const { return static_cast<double>(adapter.getColumnCount()); }
    // The press, move or release in curve coordinates.
    zorv::gui::CPoint curvePosition(const zorv::gui::CPoint& where);
    void onModuleRemoved(const std::string& uid);

    std::unique_ptr<Halvern::SampleProvider> waveformProvider;
    Halvern::SampleChannelProvider channelProvider;
    Halvern::SampleDisplayAdapter adapter{&channelProvider, 0};
    // The unique id of the module whose provider is shown (empty for the display or none).
    std::string sourceModule;
    // The source during a pass over the columns (between beginCurve and endCurve).
    Halvern::ISampleDataProviderInterface* passSource = nullptr;
    bool inPass = false;

    zorv::gui::SharedPointer<zorv::gui::CFontDesc> nameFont;
    zorv::gui::CRect nameRect;
    zorv::gui::CColor nameColour{255, 255, 255, 255};
    zorv::gui::CColor playHeadColour{255, 255, 255, 255};
    int32_t nameAlign = 0;
    std::string waveformName;
    float scroll = 0.0f;
    float zoom = 0.0f;
    uint64_t areaStart = 0;
    uint64_t areaEnd = 0;
    bool forceMonoDisplay = false;
    bool editLoopPoints = true;
    bool positiveAndNegativePeaks = true;
    int32_t currentWaveform = 0;
    // No play head until a script sets one.
    int32_t playHead = -1;
    std::string sampleSource;
    uint64_t redrawRequests = 0;
};

} // namespace Dvk
