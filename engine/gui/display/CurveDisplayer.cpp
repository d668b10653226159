/*
 * Fills a curve-look record from the style properties of one class, for one variant. Each property
 * name is first turned into the variant's key, then looked up with a constant default, and colours
 * are converted to the curve core's type on the way. The constructor of CurveDisplayerProperties
 * calls this, so the values are copied in when a record is built.
 */
#include "engine/gui/display/CurveDisplayer.h"

namespace Halvern {

namespace {

CurveColour curveColourOf(const std::string& cls, const std::string& key) {
    // White with alpha 0 stands for a colour the style leaves out; CurveDisplayer::draw skips the
    // play head when its colour is transparent.
    const CColor unset(255, 255, 255, 0);
    return toCurveColour(getTemplatedProperty<CColor>(cls, key, unset));
}

} // namespace

void readCurveProperties(ICurveDisplayer::ICurveDisplayerProperties& p, const std::string& cls, Variant variant) {
    // Every lookup must go through this, or the hover record would read the plain look. The
    // defaults below are the same for both variants; a hover default is not taken from the plain
    // record.
    auto key = [variant](const char* name) { return variantKey(name, variant); };
    p.curveColor = curveColourOf(cls, key("curveColor"));
    p.fillColor = curveColourOf(cls, key("fillColor"));
    p.fillColorGradientEnd = curveColourOf(cls, key("fillColorGradientEnd"));
    p.fillWithGradient = getTemplatedProperty<bool>(cls, key("fillWithGradient"), false);
    p.uniformGradient = getTemplatedProperty<bool>(cls, key("uniformGradient"), false);
    p.gradientRandomization = getTemplatedProperty<float>(cls, key("gradientRandomization"), 0.0f);
    p.curveLineWidth = getTemplatedProperty<float>(cls, key("curveLineWidth"), 1.0f);
    p.horizontalAxisColor = curveColourOf(cls, key("horizontalAxisColor"));
    // Zero is midway between the displayer's default minY of -1 and maxY of 1.
    p.horizontalAxisValue = getTemplatedProperty<float>(cls, key("horizontalAxisValue"), 0.0f);
    p.verticalAxisColor = curveColourOf(cls, key("verticalAxisColor"));
    p.verticalAxisValue = getTemplatedProperty<float>(cls, key("verticalAxisValue"), 0.0f);
    p.axisLineWidth = getTemplatedProperty<float>(cls, key("axisLineWidth"), 1.0f);
    p.playHeadColor = curveColourOf(cls, key("playHeadColor"));
    p.gridLineWidth = getTemplatedProperty<float>(cls, key("gridLineWidth"), 1.0f);
    // One point property carries both grid sizes, x and y.
    const CPoint grid = getTemplatedProperty<CPoint>(cls, key("gridSize"), CPoint(0, 0));
    p.gridSizeX = grid.x;
    p.gridSizeY = grid.y;
    p.gridColor = curveColourOf(cls, key("gridColor"));
    p.drawGridFrame = getTemplatedProperty<bool>(cls, key("drawGridFrame"), false);
    p.drawAntialiased = getTemplatedProperty<bool>(cls, key("drawAntialiased"), false);
}

} // namespace Halvern
