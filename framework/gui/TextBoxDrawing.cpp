/*
 * Supplies the text box with its per-variant text style, its text colour and its strike-through
 * line. The line reuses the font and font colour already set on the context, so it has to be drawn
 * after those are set.
 */
#include "framework/gui/TextBoxDrawing.h"

#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

using zorv::gui::CColor;

// A key missing for a variant gets the fixed default, not the "default" variant's value: without
// "align.hover" the hover text is centred even if "align" says left.
void loadTextStyle(const char* cls, Variant variant, int32_t& align, zorv::gui::CPoint& textPosition,
                   int32_t& horizontalPadding) {
    GuiProperties& sheet = *GuiProperties::instance();
    const std::string alignText = getTemplatedProperty<std::string>(sheet, cls, variantKey("align", variant), "");
    align = alignText.empty() ? 1 : GuiProperties::parseAlign(alignText);
    textPosition = getTemplatedProperty<zorv::gui::CPoint>(sheet, cls, variantKey("textPosition", variant), {0, 0});
    horizontalPadding = getTemplatedProperty<int32_t>(sheet, cls, variantKey("horizontalPadding", variant), 0);
}

CColor textColour(const CColor& foreground, uint8_t alpha) {
    CColor colour = foreground;
    if (colour != zorv::gui::kTransparentCColor)
        colour.alpha = alpha;
    return colour;
}

void drawStrikeThrough(zorv::gui::CDrawContext* context, const std::string& text, const zorv::gui::CRect& view,
                       const zorv::gui::CRect& textRect) {
    const double width = context->getStringWidth(text);
    context->setLineWidth(2.0);
    context->setDrawMode(zorv::gui::kAntiAliasing);
    context->setFrameColor(context->getFontColor());
    // For a view 100 wide and text 40 wide the inset is 30 - 4 = 26, so the line extends 4 pixels
    // past centred text at each end.
    const int inset = static_cast<int>((view.getWidth() - width) * 0.5) - 4;
    const int y = static_cast<int>((textRect.top + textRect.bottom) * 0.5);
    context->drawLine(zorv::gui::CPoint(textRect.left + inset, y), zorv::gui::CPoint(textRect.right - inset, y));
}

} // namespace Halvern
