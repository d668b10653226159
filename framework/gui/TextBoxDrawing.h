#pragma once
// Non-template pieces of the text box (TextVectorBox.h): its text style loader, the text colour
// rule and the strike-through line.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "framework/gui/StyleVariants.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CRect.h"

namespace Halvern {

// "align", "textPosition" and "horizontalPadding" of `cls` in `variant`.
void loadTextStyle(const char* cls, Variant variant, int32_t& align, zorv::gui::CPoint& textPosition,
                   int32_t& horizontalPadding);
// The foreground colour with `alpha`, unless it is exactly transparent.
zorv::gui::CColor textColour(const zorv::gui::CColor& foreground, uint8_t alpha);
// A 2-pixel line through the text, inset from the view's width by the text's width.
void drawStrikeThrough(zorv::gui::CDrawContext* context, const std::string& text, const zorv::gui::CRect& view,
                       const zorv::gui::CRect& textRect);

} // namespace Halvern
