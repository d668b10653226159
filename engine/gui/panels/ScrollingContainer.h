#pragma once
// The styled scroll view of a style class (`Name`: "frontEndEditor" for the front end,
// "CustomClass" for scrolling panels). Everything is read once, at construction, with the
// template fallback of the class:
// - view rectangle: "<class>.position" and "<class>.size" (default: the template class's
//   rectangle, else (0, 0, 1, 1));
// - "workspaceSize" (point, default (0, 0); a zero side means the workspace is the view
//   rectangle) and "scrollbarWidth" (default: the bare "scrollbarWidth" entry, else 10);
// - the scroll-bar look (ScrollbarDrawer.h; its colours start opaque white before loading);
// - "workspaceBackgroundBitmap": when found, the workspace becomes the bitmap's size and the
//   bitmap the background of the view and of its scrolled container;
// - "autohideScrollbars" (false): a bar shows only while the workspace is larger than the view
//   in its direction;
// - "backgroundColor" (transparent), applied with `setBackgroundColor`.
// The container is the drawer of both its scroll bars.
//
// `setBackgroundColor`: the view is transparent exactly when the colour's alpha is not 255.
//
// Threading: main (editor) thread only.

#include <cstdint>

#include "engine/gui/panels/Named.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/IScrollingContainer.h"
#include "framework/gui/NamedObject.h"
#include "framework/gui/ScrollbarDrawer.h"
#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

template <const char* Name>
class ScrollingContainer : public IScrollingContainer, public NamedObject<Name>, public ScrollbarDrawer {
public:
    // The view's background colour (the drawer's own is `ScrollbarDrawer::getBackgroundColor`).
    using IScrollingContainer::getBackgroundColor;

    ScrollingContainer()
        : IScrollingContainer(getTemplatedRect(*GuiProperties::instance(), Name),
                              getTemplatedProperty<zorv::gui::CPoint>(Name, "workspaceSize", zorv::gui::CPoint(0, 0)),
                              getTemplatedProperty<int32_t>(Name, "scrollbarWidth",
                                                            GuiProperties::instance()->getInt("scrollbarWidth", 10))) {
        ScrollbarDrawer::backgroundColor = zorv::gui::kWhiteCColor;
        ScrollbarDrawer::frameColor = zorv::gui::kWhiteCColor;
        scrollerColor = zorv::gui::kWhiteCColor;
        scrollerFrameColor = zorv::gui::kWhiteCColor;
        ScrollbarDrawer::loadProperties(Name);
        loadProperties();
    }

    // Workspace background, auto-hide and background colour; hands the drawer to the bars.
    void loadProperties() {
        const Named style(Name);
        if (CBitmapEx* bitmap = style.getBitmapProperty("workspaceBackgroundBitmap", nullptr)) {
            setContainerSize(zorv::gui::CRect(0, 0, bitmap->getWidth(), bitmap->getHeight()), false);
            setBackground(bitmap);
            getScrollContainer()->setBackground(bitmap);
        }
        if (style.getBoolProperty("autohideScrollbars", false))
            setStyle(getStyle() | kAutoHideScrollbars);
        setBackgroundColor(style.getColorProperty("backgroundColor", zorv::gui::kTransparentCColor));
        if (auto* bar = getVerticalScrollbar())
            bar->setDrawer(this);
        if (auto* bar = getHorizontalScrollbar())
            bar->setDrawer(this);
    }

    void setBackgroundColor(const zorv::gui::CColor& colour) {
        setTransparency(colour.alpha != 255);
        IScrollingContainer::setBackgroundColor(colour);
    }
};

} // namespace Halvern
