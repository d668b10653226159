/*
 * Shows a waveform taken from a named engine module or from a buffer that scripts fill, with an
 * active area, a name and a play head. `findSource` picks the source, `reloadWaveform` obtains a
 * provider from it, and the adapter maps the samples to columns by a zoom in samples per column
 * and an offset in columns. Changes of zoom, scroll or area end in `mapActiveArea`, which
 * recomputes the area and redraws. Providers are dropped before a preset load and when their
 * module is removed, and are fetched again after the load.
 */
#include "engine/gui/widgets/CustomWaveformDisplayer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/gui/display/CurveDisplayer.h"
#include "engine/gui/panels/CustomEditableVectorBox.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/model/DvkPlugin.h"
#include "engine/script/EngineVst.h"
#include "framework/gui/GuiProperties.h"

namespace Dvk {

using zorv::gui::CButtonState;
using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;
using zorv::gui::CRect;

namespace {

// The alpha of 0 is what counts: `draw` skips the name and the play head when their colour has it,
// so an unset colour means not drawn.
const zorv::gui::CColor kTransparent(255, 255, 255, 0);

// The display's own waveform: a ring of W positive and W negative peaks written by scripts.
// The display's peak mode chooses the half that is read (1: the negative values, else the
// positive ones), so a display that draws both halves shows the two rings as two curves.
class ScriptBuffer : public Halvern::SampleProvider {
public:
    // Starts with a parabola rather than silence: width 4 gives 0, 0.0625, 0.25 and 0.5625,
    // mirrored in the negative ring. A negative width counts as 0.
    explicit ScriptBuffer(int32_t width)
        : positive(static_cast<size_t>(std::max(width, 0))), negative(positive.size()) {
        const auto w = static_cast<float>(positive.size());
        for (size_t i = 0; i < positive.size(); ++i) {
            const auto x = static_cast<float>(i);
            positive[i] = x * x / (w * w);
            negative[i] = -positive[i];
        }
    }

    uint64_t getLength() override { return positive.size(); }
    float getSample(uint64_t index) override {
        const uint64_t w = positive.size();
        if (index >= w)
            return 0.0f;
        // The index and the ring start are both below `w`, so one subtraction is enough to wrap.
        // With width 4 and ring 1, index 3 becomes 4 and reads raw position 0.
        uint64_t j = index + ring;
        if (j >= w)
            j -= w;
        return peakMode == NegativePeak ? negative[j] : positive[j];
    }
    // A raw index (the ring position is not applied); the channel is not used.
    void setSample(int32_t /*channel*/, int64_t index, float value) override {
        if (index < 0 || static_cast<uint64_t>(index) >= positive.size())
            return;
        const auto i = static_cast<size_t>(index);
        // The sign picks the ring, so a column with both peaks takes two calls, and the second
        // leaves the first value in place. Zero clears both rings. NaN matches no branch and
        // writes nothing.
        if (value == 0.0f) {
            positive[i] = 0.0f;
            negative[i] = 0.0f;
        } else if (value > 0.0f) {
            positive[i] = value;
        } else if (value < 0.0f) {
            negative[i] = value;
        }
    }
    // Moves the start on by one; answers the raw index now shown in the last column.
    int32_t shiftSamples() override {
        // For width 4 and ring 0 this returns 0 and moves the start to 1, so the last column now
        // reads raw index 0. Passing the returned index to `setSample` thus writes the newest
        // column of a scrolling display.
        const uint64_t before = ring;
        if (++ring >= positive.size())
            ring = 0;
        return static_cast<int32_t>(before);
    }

private:
    // Must stay declared before `negative`, whose initialiser takes its size from this vector.
    std::vector<float> positive;
    std::vector<float> negative;
    uint64_t ring = 0;
};

// Truncates a column position toward zero, limited to -1 .. columns + 1 (a position farther out
// is as invisible as those, and the limit keeps the integer in range).
int64_t columnOf(double position, double columns) {
    // NaN passes through a clamp unchanged, and converting it to an integer is undefined, so it is
    // mapped to the invisible column -1 first.
    if (std::isnan(position))
        return -1;
    return static_cast<int64_t>(std::clamp(position, -1.0, columns + 1.0));
}

} // namespace

CustomWaveformDisplayer::CustomCurveDisplayerProperties::CustomCurveDisplayerProperties(const Halvern::Named& named,
                                                                                        const std::string& variant) {
    // The gradient switches and the antialiasing are read without the variant; the line widths
    // are whole pixels (the grid's a float) times the editor's scale. The play head colour stays
    // unset here: the display draws its own play head.
    const double scale = Halvern::GuiProperties::getScale();
    // Colours missing from the style fall back to the transparent one, in each variant.
    const auto colour = [&](const char* key) {
        return Halvern::toCurveColour(named.getColorProperty(key, kTransparent, variant));
    };
    curveColor = colour("curveColor");
    fillColor = colour("fillColor");
    fillColorGradientEnd = colour("fillColorGradientEnd");
    fillWithGradient = named.getBoolProperty("fillWithGradient", false);
    gradientRandomization = named.getFloatProperty("gradientRandomization", 0.0f);
    uniformGradient = named.getBoolProperty("uniformGradient", false);
    drawAntialiased = named.getBoolProperty("drawAntialiased", false);
    curveLineWidth = named.getIntProperty("curveLineWidth", 1, variant) * scale;
    horizontalAxisColor = colour("horizontalAxisColor");
    verticalAxisColor = colour("verticalAxisColor");
    axisLineWidth = named.getIntProperty("axisLineWidth", 1, variant) * scale;
    horizontalAxisValue = named.getFloatProperty("horizontalAxisValue", 0.0f, variant);
    verticalAxisValue = named.getFloatProperty("verticalAxisValue", 0.0f, variant);
    gridLineWidth = static_cast<double>(named.getFloatProperty("gridLineWidth", 1.0f, variant)) * scale;
    const CPoint grid = named.getPointProperty("gridSize", CPoint(0, 0), variant);
    gridSizeX = grid.x;
    gridSizeY = grid.y;
    gridColor = colour("gridColor");
    drawGridFrame = named.getBoolProperty("drawGridFrame", false, variant);
}

CustomWaveformDisplayer::CustomWaveformDisplayer(const char* name) : CustomDvkItemWithStateWatch(CRect(0, 0, 1, 1)) {
    setName(name != nullptr ? name : "");
    channelProvider.setSource(nullptr, 0);
    setProvider(&adapter);
}

CustomWaveformDisplayer::~CustomWaveformDisplayer() {
    // The base holds a pointer to `adapter`, a member that is destroyed before the base is, so the
    // pointer is cleared first.
    setProvider(nullptr);
    dropProvider();
}

// ---- panel item and view ------------------------------------------------------------------------

zorv::gui::CView* CustomWaveformDisplayer::init(const picojson::value& json, const std::string& basePath,
                                                const std::string& className, Halvern::CustomPluginUI* ui) {
    CustomDvkItemWithStateWatch::init(json, basePath, className, ui);
    // The style is looked up by the item's own name, not by the `className` argument.
    const CRect rect = Halvern::getTemplatedRect(*Halvern::GuiProperties::instance(), getName());
    setViewSize(rect, true);
    setMouseableArea(rect);
    setHasHover(getBoolProperty("hasHover", true));
    readCurveRect(getName());
    activeAreaColour = getColorProperty("activeAreaColor", kTransparent);
    invalid();
    nameFont = getFontProperty("waveformName.font", Halvern::VARIANT_NONE);
    nameRect = getRectProperty("waveformName", CRect(0, 0, 0, 0));
    // The style gives the rectangle relative to the view, while drawing uses the coordinates the
    // view itself lies in: a left of 5 in a view at 100 becomes 105.
    nameRect.offset(rect.left, rect.top);
    playHeadColour = getColorProperty("playHeadColor", kTransparent);
    nameColour = getColorProperty("waveformName.color", kTransparent);
    nameAlign = getAlignProperty("waveformName.align", 0);
    forceMonoDisplay = getBoolProperty("forceMonoDisplay", false);
    editLoopPoints = getBoolProperty("editLoopPoints", true);
    positiveAndNegativePeaks = getBoolProperty("drawPositiveAndNegativePeaks", true);
    setPersistenceAmount(getFloatProperty("persistenceAmount", 0.0f));
    resetPersistenceImage();
    setWantsIdle(true);  // follows waveforms its source publishes later (see the header)
    if (EngineVst* engine = getEngine()) {
        if (PluginEvents* events = engine->getPluginEvents())
            addCallback(events->moduleRemoved, [this](const std::string& uid) { onModuleRemoved(uid); });
    }
    return this;
}

bool CustomWaveformDisplayer::attached(zorv::gui::CView* parent) {
    // The base goes first because `reloadWaveform` fetches nothing while the view is not attached.
    const bool result = CustomDvkItemWithStateWatch::attached(parent);
    readCurveRect(getName());
    applyGeometry();
    // A script buffer keeps what scripts wrote into it while the display moves between parents.
    if (waveformProvider && sampleSource.empty())
        mapActiveArea();
    else
        reloadWaveform();
    return result;
}

bool CustomWaveformDisplayer::removed(zorv::gui::CView* parent) {
    const bool result = CustomDvkItemWithStateWatch::removed(parent);
    reloadWaveform();
    return result;
}

void CustomWaveformDisplayer::refresh() {
    if (waveformProvider) {
        if (ISampleDataProviderInterface* source = findSource()) {
            // Taking over the source's version is what stops `onIdle` from calling this again at
            // its next turn; the cached picture is dropped along with it.
            waveformProvider->setVersion(source->waveformVersion);
            redraw();
        }
    }
    CustomDvkItemWithStateWatch::refresh();
}

// Polls by comparing version numbers, which is cheap enough for each idle call; the curve is
// redrawn when the source has moved on.
void CustomWaveformDisplayer::onIdle() {
    if (waveformProvider) {
        const ISampleDataProviderInterface* source = findSource();
        if (source != nullptr && source->waveformVersion != waveformProvider->getVersion())
            refresh();
    }
    CustomDvkItemWithStateWatch::onIdle();
}

void CustomWaveformDisplayer::onPresetChanged() { reloadWaveform(); }

// Gives the provider up while the old modules still exist, since it may refer to data they own.
// `onPresetChanged` fetches a new one.
void CustomWaveformDisplayer::onPresetWillChange() { dropProvider(); }

void CustomWaveformDisplayer::onModuleRemoved(const std::string& uid) {
    // `sourceModule` holds the uid noted when the waveform was loaded. It is empty for the
    // display's own buffer, which no module removal can affect.
    if (sourceModule.empty() || uid != sourceModule)
        return;
    dropProvider();
    redraw();
}

void CustomWaveformDisplayer::draw(zorv::gui::CDrawContext* context) {
    Visualizer::draw(context);
    if (nameColour.alpha != 0) {
        context->setFontColor(nameColour);
        if (nameFont)
            context->setFont(nameFont.get());
        // The alignment comes from the style as a plain number, so it is limited to 0..2 before it
        // becomes an enum value.
        context->drawString(waveformName, nameRect, static_cast<zorv::gui::CHoriTxtAlign>(std::clamp(nameAlign, 0, 2)), true);
    }
    // A negative play head (the start value -1, or a script's) shows none: the column it maps to
    // at a negative offset would otherwise be drawn.
    if (playHeadColour.alpha == 0 || playHead < 0)
        return;
    const double w = columns();
    const float z = adapter.getZoom();
    // With 441 samples per column and no offset, sample 4410 falls in column 10. Positions beyond
    // either edge come back as -1 or at least `w` and are not drawn.
    const int64_t c = columnOf(static_cast<double>(static_cast<float>(playHead) / z) -
                                   static_cast<double>(adapter.getColumnOffset()), w);
    if (c < 0 || static_cast<double>(c) >= w)
        return;
    const CRect& view = getViewSize();
    const double x = std::round(view.left + left + static_cast<double>(c));
    const double first = std::round(view.top), last = std::round(view.bottom);
    // One pixel on, one off.
    context->setFillColor(playHeadColour);
    for (double y = first; y < last; y += 2.0)
        context->drawRect(CRect(x, y, x + 1.0, y + 1.0), zorv::gui::kDrawFilled);
}

// Converts a mouse position into curve values: x as a fraction 0..1 of the curve's width, y in the
// value range. The style may set `minY` above `maxY`, so the bounds are sorted first, as
// `std::clamp` requires the lower one first.
CPoint CustomWaveformDisplayer::curvePosition(const CPoint& where) {
    const CRect& r = getViewSize();
    const float x = std::clamp(pixelToValueX(true, where.x - r.left), 0.0f, 1.0f);
    const float lo = std::min(minY, maxY), hi = std::max(minY, maxY);
    const float y = std::clamp(pixelToValueY(true, where.y - r.top), lo, hi);
    return CPoint(x, y);
}

// The three mouse handlers pass curve values, not pixels, to the listeners and report the event as
// handled when the notification says so. The display changes nothing by itself here.
CMouseEventResult CustomWaveformDisplayer::onMouseDown(CPoint& where, const CButtonState& buttons) {
    return notifyMouseDown(buttons, curvePosition(where)) ? zorv::gui::kMouseEventHandled
                                                          : zorv::gui::kMouseEventNotHandled;
}

CMouseEventResult CustomWaveformDisplayer::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    return notifyMouseMoved(buttons, curvePosition(where)) ? zorv::gui::kMouseEventHandled
                                                           : zorv::gui::kMouseEventNotHandled;
}

CMouseEventResult CustomWaveformDisplayer::onMouseUp(CPoint& where, const CButtonState& buttons) {
    return notifyMouseUp(buttons, curvePosition(where)) ? zorv::gui::kMouseEventHandled
                                                        : zorv::gui::kMouseEventNotHandled;
}

// ---- curve display ------------------------------------------------------------------------------

const Halvern::ICurveDisplayer::ICurveDisplayerProperties* CustomWaveformDisplayer::getCurveProperties(
    Halvern::Variant variant) {
    return Halvern::getCustomProperties<CustomCurveDisplayerProperties>(*this, variant, "icp");
}

const Halvern::AbstractVectorBox::IProperties* CustomWaveformDisplayer::getProperties(Halvern::Variant variant) const {
    return Halvern::getCustomProperties<Halvern::CustomEditableVectorBox::CustomProperties>(
        *this, variant != nullptr ? variant : Halvern::VARIANT_NONE, "cp");
}

// The display offers no deformer for the mouse; bending the curve goes through `deformStart`,
// `deformMove` and `deformEnd` to the source.
std::unique_ptr<Halvern::ICurveDisplayer::Deformer> CustomWaveformDisplayer::createDeformer(const CButtonState&) {
    return nullptr;
}

bool CustomWaveformDisplayer::drawsPositiveAndNegativePeaks() {
    // Polarity 2 means the data has both signs. With 0 (positive) or 1 (negative) there is no
    // second half to draw.
    return positiveAndNegativePeaks && waveformProvider && waveformProvider->getPolarity() == 2;
}

double CustomWaveformDisplayer::sourcePosition(float fraction) {
    // Columns counted from the first source sample (the offset may be negative while the data
    // is narrower than the view), times the samples per column.
    const auto column = static_cast<int64_t>(columns() * static_cast<double>(fraction));
    // With 200 columns, fraction 0.5 is column 100; at offset 50 and 10 samples per column that is
    // sample 1500.
    return static_cast<double>(column + adapter.getColumnOffset()) * static_cast<double>(adapter.getZoom());
}

void CustomWaveformDisplayer::onActiveAreaStartChanged(float fraction) {
    // The script is called first so that it can store the new position with `setActiveAreaStart`.
    // The mapping afterwards derives the area from the stored samples again, so a change the
    // script does not take over springs back.
    callback("whenActiveAreaStartChanged", sourcePosition(fraction));
    mapActiveArea();
}

void CustomWaveformDisplayer::onActiveAreaEndChanged(float fraction) {
    callback("whenActiveAreaEndChanged", sourcePosition(fraction));
    mapActiveArea();
}

void CustomWaveformDisplayer::beginCurve() {
    // Looked up once per drawing pass, as `getSample` would otherwise search for the module by
    // name at each point. The separate flag lets a null result count as an answer too. The pointer
    // is valid for the pass and is cleared in `endCurve`.
    passSource = findSource();
    inPass = true;
    Visualizer::beginCurve();
}

void CustomWaveformDisplayer::endCurve() {
    Visualizer::endCurve();
    inPass = false;
    passSource = nullptr;
}

float CustomWaveformDisplayer::getSample(float x) {
    ISampleDataProviderInterface* source = inPass ? passSource : findSource();
    if (source != nullptr && source->isDeformPreviewActive())
        return source->evaluateDeformer([this](float t) { return Visualizer::getSample(t); }, x);
    return Visualizer::getSample(x);
}

// ---- the display as its own source --------------------------------------------------------------

int32_t CustomWaveformDisplayer::getNumWaveforms() { return getIntProperty("numWaveforms", 0); }

// Each call makes a fresh buffer with the starting curve, so a reload loses what scripts wrote
// before. The index is unused: it selects no different content.
std::unique_ptr<Halvern::SampleProvider> CustomWaveformDisplayer::getWaveformProvider(int32_t /*index*/, int32_t width,
                                                                                      int32_t /*cycles*/) {
    return std::make_unique<ScriptBuffer>(width);
}

std::string CustomWaveformDisplayer::getWaveformName(int32_t /*index*/) { return {}; }

// ---- source and waveform -------------------------------------------------------------------------

Halvern::ISampleDataProviderInterface* CustomWaveformDisplayer::findSource() {
    // An empty name makes the display its own source. Other names are resolved at each call, so no
    // module pointer outlives a drawing pass; a module that offers no waveforms fails the cast and
    // gives null.
    if (sampleSource.empty())
        return this;
    EngineVst* engine = getEngine();
    if (engine == nullptr)
        return nullptr;
    // The instrument offers no waveforms today; one that did would be found here.
    if (sampleSource == "Instrument")
        return dynamic_cast<ISampleDataProviderInterface*>(engine->getInstrument());
    return dynamic_cast<ISampleDataProviderInterface*>(engine->findPluginByName(sampleSource));
}

void CustomWaveformDisplayer::dropProvider() {
    // No channel at all: a display without a waveform draws only its box.
    channelProvider.setSource(nullptr, 0);
    waveformProvider.reset();
    sourceModule.clear();
}

// Fits the whole waveform into the view from its first sample: 44100 samples over 441 columns give
// a zoom of 100. Without columns or samples the zoom is 1, which keeps later divisions by it
// defined.
void CustomWaveformDisplayer::applyGeometry() {
    adapter.setColumnCount(static_cast<uint64_t>(std::max(getNumPoints(), 0)));
    adapter.setOffset(0);
    const double w = columns();
    const double perColumn = w > 0.0 ? totalSamples() / w : 0.0;
    adapter.setZoom(perColumn > 0.0 ? static_cast<float>(perColumn) : 1.0f);
}

void CustomWaveformDisplayer::reloadWaveform() {
    // Comes before the attachment test, so a detached display is left without a provider.
    dropProvider();
    if (!isAttached())
        return;
    if (ISampleDataProviderInterface* source = findSource()) {
        const int32_t n = source->getNumWaveforms();
        // An index outside the source's waveforms loads nothing, and the display stays without a
        // curve until another index or source is set.
        if (currentWaveform >= 0 && currentWaveform < n) {
            waveformProvider = source->getWaveformProvider(currentWaveform, getNumPoints(), 1);
            waveformName = source->getWaveformName(currentWaveform);
            const int32_t channels =
                waveformProvider == nullptr || forceMonoDisplay ? 1 : waveformProvider->getNumChannels();
            channelProvider.setSource(waveformProvider.get(), channels);
            // The uid is noted for sources that are engine modules, which lets `onModuleRemoved`
            // recognise the removal of this one.
            if (waveformProvider != nullptr && source != this)
                if (auto* module = dynamic_cast<DvkPlugin*>(source))
                    sourceModule = module->getUid();
            applyGeometry();
        }
    }
    const int32_t peakMode = waveformProvider ? waveformProvider->getPolarity() : 2;
    // The default range follows the polarity: 0..1 for positive data, -1..0 for negative data,
    // -1..1 for both or without a waveform. The style can override either end.
    minY = getFloatProperty("minY", peakMode == 0 ? 0.0f : -1.0f);
    maxY = getFloatProperty("maxY", peakMode == 1 ? 0.0f : 1.0f);
    mapActiveArea();
}

// Converts the area from samples to fractions of the curve's width. With 200 columns, zoom 10 and
// offset 0, samples 500..999 lie in columns 50..99 and give 0.25 and 0.5; the end takes one column
// more so that its last column is included.
void CustomWaveformDisplayer::mapActiveArea() {
    const double w = columns();
    const double z = adapter.getZoom();
    const double o = static_cast<double>(adapter.getColumnOffset());
    const int64_t s = columnOf(static_cast<double>(areaStart) / z - o, w);
    const int64_t e = columnOf(static_cast<double>(areaEnd) / z - o, w);
    const auto width = static_cast<int64_t>(w);
    // Hidden when both ends lie beyond the same side. An area that spans the whole view has its
    // ends on opposite sides and stays visible.
    visible = (s < width || e < width) && (s >= 0 || e >= 0);
    if (width > 0) {
        // Limited to the curve: an area that begins before the view or ends after it is drawn
        // from its visible part only (unlimited fractions would paint it over the box's margins
        // beside the curve). The columns are computed in double precision: in float, sample
        // indices past 2^24 land on the wrong column.
        start = static_cast<float>(std::clamp(static_cast<double>(s) / w, 0.0, 1.0));
        end = static_cast<float>(std::clamp(static_cast<double>(e + 1) / w, 0.0, 1.0));
    } else {
        // Without columns there is nothing to divide by, so the area covers the full width.
        start = 0.0f;
        end = 1.0f;
    }
    redraw();
}

void CustomWaveformDisplayer::redraw() {
    // Invalidating alone would paint the cached picture again, with the old curve in it.
    dropCachedImage();
    invalid();
    ++redrawRequests;
}

// ---- script members -----------------------------------------------------------------------------

void CustomWaveformDisplayer::setScroll(float value) {
    if (std::isnan(value))
        return;
    scroll = std::clamp(value, 0.0f, 1.0f);
    // The span is the number of columns that do not fit: 44100 samples at zoom 50 make 882
    // columns, 441 more than a view of 441, so scroll 0.5 gives offset 220. Data narrower than the
    // view makes the span negative, and the offset with it.
    const double span = totalSamples() / adapter.getZoom() - columns();
    adapter.setOffset(static_cast<int64_t>(span * scroll));
    mapActiveArea();
}

void CustomWaveformDisplayer::setZoom(float value) {
    if (std::isnan(value))
        return;
    zoom = std::clamp(value, 0.0f, 1.0f);
    const double t = totalSamples(), w = columns();
    const double span = t / adapter.getZoom() - w;
    // The relative scroll position is taken with the old zoom, before the adapter changes, so that
    // it can be restored below. A span of 0 has no position and counts as the start.
    const double fraction = span != 0.0 ? std::min(static_cast<double>(adapter.getColumnOffset()) / span, 1.0) : 0.0;
    const double full = w > 0.0 ? t / w : 0.0;
    // Blends between the whole waveform at 0 and one sample per column at 1: with 100 samples per
    // column in full view, 0.5 gives 50.5. The result is 0 when there are no samples and the zoom
    // is 0, and it is then replaced by 1 because it is used as a divisor.
    double next = (1.0 - zoom) * full + zoom;
    if (next == 0.0)
        next = 1.0;
    adapter.setZoom(static_cast<float>(next));
    // Reads the zoom just set, so the new span is multiplied by the old fraction: at 50.5 samples
    // per column the span is about 432 columns, and a fraction of 0.5 gives offset 216.
    adapter.setOffset(static_cast<int64_t>(fraction * (t / adapter.getZoom() - w)));
    mapActiveArea();
}

void CustomWaveformDisplayer::setScalingFactor(float value) {
    verticalScale = value;
    dropCachedImage();
}

void CustomWaveformDisplayer::setSampleSource(const char* name) {
    // Null counts as the empty name and switches the display to its own script buffer.
    sampleSource = name != nullptr ? name : "";
    reloadWaveform();
}

void CustomWaveformDisplayer::setCurrentWaveform(int32_t index) {
    currentWaveform = index;
    reloadWaveform();
}

// This query and the ones below ask the source itself rather than the loaded provider, so they can
// answer before a waveform is shown. Without a source they return 0 or an empty text.
int32_t CustomWaveformDisplayer::getSourceNumWaveforms() {
    ISampleDataProviderInterface* source = findSource();
    return source != nullptr ? source->getNumWaveforms() : 0;
}

std::string CustomWaveformDisplayer::getSourceWaveformName(int32_t index) {
    ISampleDataProviderInterface* source = findSource();
    return source != nullptr ? source->getWaveformName(index) : std::string();
}

int32_t CustomWaveformDisplayer::getSourceNumDeformers() {
    ISampleDataProviderInterface* source = findSource();
    return source != nullptr ? source->getNumDeformers() : 0;
}

std::string CustomWaveformDisplayer::getSourceDeformerName(int32_t index) {
    ISampleDataProviderInterface* source = findSource();
    return source != nullptr ? source->getDeformerName(index) : std::string();
}

int32_t CustomWaveformDisplayer::getCurrentDeformer() {
    ISampleDataProviderInterface* source = findSource();
    return source != nullptr ? source->getSelectedDeformer() : 0;
}

void CustomWaveformDisplayer::setCurrentDeformer(int32_t index) {
    if (ISampleDataProviderInterface* source = findSource())
        source->selectDeformer(index);
}

// Writes without a repaint, so a script can fill many samples first; `refresh` then shows them.
void CustomWaveformDisplayer::setSample(int32_t channel, int32_t index, float value) {
    if (!waveformProvider || channel < 0 || channel >= waveformProvider->getNumChannels())
        return;
    waveformProvider->setSample(channel, index, value);
}

float CustomWaveformDisplayer::getSample(int32_t channel, int32_t index) {
    // Both checked: a negative channel or an index outside the samples reads 0 (a provider is
    // never asked for an index it does not hold).
    if (!waveformProvider || channel < 0 || channel >= waveformProvider->getNumChannels() || index < 0 ||
        static_cast<uint64_t>(index) >= waveformProvider->getLength())
        return 0.0f;
    // The channel is checked but not passed on. In a script buffer this index counts from the ring
    // start, unlike that of `setSample`: after one shift, a positive value written at 0 is read
    // back at the last index when the positive half is selected.
    return waveformProvider->getSample(static_cast<uint64_t>(index));
}

int32_t CustomWaveformDisplayer::shiftSamples() { return waveformProvider ? waveformProvider->shiftSamples() : 0; }

// Start and end are stored independently and in no enforced order; each setter maps the area again
// with the other's current value.
void CustomWaveformDisplayer::setActiveAreaStart(uint32_t sample) {
    areaStart = sample;
    mapActiveArea();
}

void CustomWaveformDisplayer::setActiveAreaEnd(uint32_t sample) {
    areaEnd = sample;
    mapActiveArea();
}

int32_t CustomWaveformDisplayer::getNumSamples() {
    if (!waveformProvider)
        return 0;
    // Lengths are 64-bit, so longer waveforms report the largest 32-bit value instead of wrapping
    // to a negative count.
    return static_cast<int32_t>(std::min<uint64_t>(waveformProvider->getLength(), std::numeric_limits<int32_t>::max()));
}

int32_t CustomWaveformDisplayer::toY(float value) { return static_cast<int32_t>(valueToPixelY(value)); }

// The row counts from the top of the view, as in `curvePosition`, not from the top of the window.
float CustomWaveformDisplayer::fromY(int32_t y, bool clamp) { return pixelToValueY(clamp, y); }

bool CustomWaveformDisplayer::deformStart(float x, float y) {
    ISampleDataProviderInterface* source = findSource();
    if (source == nullptr || !source->beginDeformDrag(x, y))
        return false;
    // A grab may already bend the data, and the cached picture still shows the old curve: redraw
    // now rather than at the first move.
    redraw();
    return true;
}

bool CustomWaveformDisplayer::deformMove(float x, float y) {
    ISampleDataProviderInterface* source = findSource();
    // A source that refuses the move returns false, and the cached picture is kept, as nothing has
    // changed.
    if (source == nullptr || !source->dragDeformer(x, y))
        return false;
    redraw();
    return true;
}

bool CustomWaveformDisplayer::deformEnd(float /*x*/, float /*y*/) {
    // The source ends the gesture where the last move left it.
    ISampleDataProviderInterface* source = findSource();
    if (source == nullptr || !source->endDeformDrag())
        return false;
    redraw();
    return true;
}

void CustomWaveformDisplayer::setPlayHead(int32_t sample) {
    if (sample == playHead)
        return;
    playHead = sample;
    // The play head is painted over the curve in `draw`, so the cached picture stays valid and a
    // repaint is enough. This keeps frequent position updates cheap, and an unchanged position
    // requests none.
    invalid();
    ++redrawRequests;
}

} // namespace Dvk
