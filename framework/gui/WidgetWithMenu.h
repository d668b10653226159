#pragma once
// A widget with a pop-up menu whose items carry a value of type T (the item tree `Tree`, a
// TreeStructureWithData<T>). A press that `isMenuClick` accepts (by default: the left button
// alone, modifiers and double clicks aside) pops the menu up; any other press goes to the widget.
//
// `popupMenu`: stores the click point, builds a tree with `getMenuSeparators`, lets `fillMenu`
// fill it, pops it up (Menu.h) at `getMenuPosition` of the click in frame coordinates with the
// style bits of `getMenuStyle` and the item `getCheckedMenuIndex` checked, and for a chosen item
// calls `handleMenuChoice`, which hands the item's stored value (T{} when none) and its text as
// stored in the tree to `onMenuItemSelected`. Dismissing the menu does nothing. The press is
// answered as handled with no further moves or release wanted. The widget is kept alive for the
// whole pop-up, so a choice may remove it from its container.
//
// Threading: main (editor) thread only; the menu is modal (the pop-up returns after the choice).

#include <cstdint>
#include <string>
#include <utility>

#include "framework/gui/Menu.h"
#include "framework/gui/TreeStructure.h"
#include "framework/gui/toolkit/CButtonState.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

template <typename Widget, typename T, typename Tree>
class WidgetWithMenu : public Widget {
public:
    template <typename... Args>
    explicit WidgetWithMenu(Args&&... args) : Widget(std::forward<Args>(args)...) {}

    virtual bool isMenuClick(const zorv::gui::CButtonState& buttons) const {
        return buttons.getButtonState() == zorv::gui::kLButton;
    }
    virtual const std::string& getMenuSeparators() const { return TreeStructure::kBackslashSeparator; }
    virtual void fillMenu(Tree& tree) = 0;
    virtual void onMenuItemSelected(const T& value, const std::string& text) = 0;
    virtual int32_t getCheckedMenuIndex(const Tree& /*tree*/) { return -1; }
    virtual int32_t getMenuStyle() const { return 16; }
    virtual zorv::gui::CPoint getMenuPosition(const zorv::gui::CPoint& click) const { return click; }

    virtual zorv::gui::CMouseEventResult popupMenu(const zorv::gui::CPoint& where,
                                                   const zorv::gui::CButtonState& /*buttons*/) {
        zorv::gui::SharedPointer<zorv::gui::CView> hold(this);
        clickPoint = where;
        Tree tree(getMenuSeparators(), 0);
        fillMenu(tree);
        zorv::gui::CPoint at = getMenuPosition(where);
        this->localToFrame(at);
        Menu::MenuContext context;
        context.styleBits = getMenuStyle();
        const int32_t chosen = Menu::popup(context, this->zorv::gui::CView::getFrame(), at, tree, getCheckedMenuIndex(tree));
        if (chosen >= 0 && static_cast<size_t>(chosen) < tree.size())
            handleMenuChoice(tree, chosen);
        return zorv::gui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    virtual void handleMenuChoice(const Tree& tree, int32_t index) {
        const auto at = static_cast<size_t>(index);
        onMenuItemSelected(tree.valueAt(at), tree.getItem(at));
    }

    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        if (isMenuClick(buttons))
            return popupMenu(where, buttons);
        return Widget::onMouseDown(where, buttons);
    }

    const zorv::gui::CPoint& getClickPoint() const { return clickPoint; }

protected:
    zorv::gui::CPoint clickPoint{0, 0};
};

} // namespace Halvern
