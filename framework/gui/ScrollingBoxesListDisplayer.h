#pragma once
// The scrolling list with the framework's scroll-bar look and its layout and colours from the
// style sheet: "scrollbarWidth" (default 10), the scroll-bar drawer's fields, "horizontalSpace"
// and "verticalSpace" (default 0), "backgroundColor" (the view's background) and
// "borderColor" (default transparent white; any other colour draws a 1-pixel frame in it).
// The drawer's painting comes from the panel styles that derive from this class.
//
// Threading: main (editor) thread only.
#include "framework/gui/IScrollingBoxesListDisplayer.h"
#include "framework/gui/ScrollbarDrawer.h"

namespace Halvern {

class ScrollingBoxesListDisplayer : public IScrollingBoxesListDisplayer, public ScrollbarDrawer {
public:
    ScrollingBoxesListDisplayer(const char* className, const zorv::gui::CRect& size, int32_t columns,
                                IAbstractDataSource* source);

    void loadProperties(const char* className);
};

} // namespace Halvern
