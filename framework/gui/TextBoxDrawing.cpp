#include "framework/gui/TextBoxDrawing.h"

#include <vector>

#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

using zorv::gui::CColor;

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
    const int inset = static_cast<int>((view.getWidth() - width) * 0.5) - 4;
    const int y = static_cast<int>((textRect.top + textRect.bottom) * 0.5);
    context->drawLine(zorv::gui::CPoint(textRect.left + inset, y), zorv::gui::CPoint(textRect.right - inset, y));
}

std::string ellipsised(zorv::gui::CDrawContext* context, const std::string& text, double width) {
    static const std::string kEllipsis = "\xE2\x80\xA6";
    if (width <= 0.0 || context->getStringWidth(text) <= width)
        return text;
    // The byte offsets where characters begin (continuation bytes are 10xxxxxx).
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    auto shortened = [&](size_t characters) {
        std::string head = text.substr(0, starts[characters]);
        while (!head.empty() && (head.back() == ' ' || head.back() == '\t'))
            head.pop_back();
        return head + kEllipsis;
    };
    // The most characters whose shortened text fits (widths grow with the characters kept).
    size_t low = 0;
    size_t high = starts.size();  // the whole text does not fit
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        if (context->getStringWidth(shortened(middle)) <= width)
            low = middle;
        else
            high = middle;
    }
    if (low > 0)
        return shortened(low);
    return context->getStringWidth(kEllipsis) <= width ? kEllipsis : std::string();
}

} // namespace Halvern
