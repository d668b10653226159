/*
 * Builds a scrolling list that takes its look from a style class and serves as the drawer of its
 * own scroll bars. The bar width is looked up first because the base constructor needs it; the
 * remaining style values are applied once the base exists.
 */
#include "framework/gui/ScrollingBoxesListDisplayer.h"

#include "framework/gui/GuiProperties.h"

namespace Halvern {

using zorv::gui::CColor;

namespace {
int32_t scrollbarWidthOf(const char* className) {
    // Without a class name the width is 10, the same value the sheet falls back to.
    return className != nullptr ? GuiProperties::instance()->getInt(className, "scrollbarWidth", 10) : 10;
}
} // namespace

ScrollingBoxesListDisplayer::ScrollingBoxesListDisplayer(const char* className, const zorv::gui::CRect& size,
                                                         int32_t columns, IAbstractDataSource* source)
    : IScrollingBoxesListDisplayer(size, columns, scrollbarWidthOf(className), source) {
    if (getVerticalScrollbar() != nullptr)
        getVerticalScrollbar()->setDrawer(this);
    if (getHorizontalScrollbar() != nullptr)
        getHorizontalScrollbar()->setDrawer(this);
    if (className != nullptr)
        loadProperties(className);
}

void ScrollingBoxesListDisplayer::loadProperties(const char* className) {
    GuiProperties& sheet = *GuiProperties::instance();
    ScrollbarDrawer::loadProperties(sheet, className);
    horizontalSpace = sheet.getInt(className, "horizontalSpace", 0);
    verticalSpace = sheet.getInt(className, "verticalSpace", 0);
    setBackgroundColor(sheet.getColor(className, "backgroundColor", zorv::gui::kTransparentCColor));
    const CColor border = sheet.getColor(className, "borderColor", zorv::gui::kTransparentCColor);
    // The transparent default stands for an absent property too, so in both cases the frame colour
    // and style stay as they were.
    if (border != zorv::gui::kTransparentCColor) {
        borderColor = border;
        setFrameColor(border);
        setStyle(getStyle() & ~kDontDrawFrame);
    }
}

} // namespace Halvern
