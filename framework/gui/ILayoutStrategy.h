#pragma once
// A layout strategy decides where the children of a view container go. The strategy container
// that embeds it reports each child added (`viewAdded`, after the addition), removed alive
// (`viewRemoved`) or destroyed (`viewDestroyed`, both before the removal), the removal of all
// children (`allViewsRemoved`, before it) and size changes (`layout`(sender) on a child's size
// message, `layout`(container) after its own). A disabled strategy places and lays out nothing.
//
// Placing a view at a rectangle r (`place`) is the fixed sequence: mouseable area r, view size
// r (invalidating), dirty; rounding a rectangle replaces each edge x by floor(x + 0.5).
//
// The container is not owned. Threading: main (editor) thread only.

#include <string>

#include "framework/gui/toolkit/CViewContainer.h"

namespace Halvern {

class ILayoutStrategy {
public:
    explicit ILayoutStrategy(zorv::gui::CViewContainer* container) : container(container) {}
    ILayoutStrategy(const ILayoutStrategy&) = delete;
    ILayoutStrategy& operator=(const ILayoutStrategy&) = delete;
    virtual ~ILayoutStrategy() = default;

    // Lays out after a change of `view` (the container itself after its own size change).
    virtual bool layout(zorv::gui::CView* view) = 0;
    virtual void viewAdded(zorv::gui::CView* view) {
        if (enabled)
            layout(view);
    }
    virtual void viewRemoved(zorv::gui::CView*) {}
    virtual void viewDestroyed(zorv::gui::CView*) {}
    virtual void allViewsRemoved() {}
    // Whether the strategy places the children it is told about (all three strategies do;
    // nothing in the framework asks yet).
    virtual bool placesChildren() const { return false; }

    zorv::gui::CViewContainer* getContainer() const { return container; }
    bool isEnabled() const { return enabled; }
    void setEnabled(bool state) { enabled = state; }
    const std::string& getName() const { return name; }
    void setName(const std::string& value) { name = value; }

    static zorv::gui::CRect rounded(zorv::gui::CRect rect);
    // `rect` moved so that its centre is `cell`'s centre, size kept, then rounded.
    static zorv::gui::CRect centredIn(const zorv::gui::CRect& rect, const zorv::gui::CRect& cell);
    // Sets the view's rectangle; true when that changed any of its four coordinates.
    static bool place(zorv::gui::CView* view, const zorv::gui::CRect& rect);

protected:
    zorv::gui::CViewContainer* container;
    bool enabled = true;
    std::string name;
};

} // namespace Halvern
