#pragma once
// A mix-in that draws a rectangular border of one-pixel lines from a border description.
//
// - All four sides (`sides` 15): `width` nested one-pixel rectangles, each one pixel further in.
// - Other side masks: one one-pixel line per side bit (left 8, top 1, right 2, bottom 4, drawn
//   in that order) on the rectangle's outermost pixels (the right and bottom lines on its last
//   column and row); the width only switches the border on (> 0).
// - `parseBorderMask`: an empty text is 15; otherwise each lower-case 't' adds 1, 'r' 2, 'b' 4
//   and 'l' 8 and every other character is ignored ("TOP" is 0, "left" 9).
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CRect.h"

namespace Halvern {

class IBorderDrawer {
public:
    struct IBorderProperties {
        virtual ~IBorderProperties() = default;
        zorv::gui::CColor color = zorv::gui::kTransparentCColor;
        int32_t width = 0;
        int32_t sides = 15;
    };

    virtual ~IBorderDrawer() = default;
    virtual const IBorderProperties* getBorderProperties() const = 0;
    virtual bool shouldDrawBorder() const { return true; }

    void drawBorder(zorv::gui::CDrawContext* context, const zorv::gui::CRect& rect) const;
    static int32_t parseBorderMask(const std::string& text);
};

} // namespace Halvern
