#pragma once
// A view container class (`Base`: CViewContainer, CFrame, ...) that lets an embedded layout
// strategy (ILayoutStrategy.h) place its children.
//
// The strategy hears of every child added (after the addition, also a failed one), removed
// alive or destroyed (before the removal), of all children removed, and lays out after a
// child's size message and after the container's own size change. A size change made by a
// running layout is not laid out again (`layoutEnabled` is false meanwhile). Two hooks follow
// each change: `layoutFailed`(view) when a layout answered false, `layoutChanged`() after every
// addition, removal and layout.
//
// "Destroyed" means the removal drops the last references that matter: the container's own and
// the caller's. Our toolkit holds a view for the length of every call into it, so a release
// with at most two references (the container's and at most one held by a running call) ends
// the view.
//
// Threading: main (editor) thread only.

#include <cstring>
#include <utility>

#include "framework/gui/toolkit/CRect.h"
#include "framework/gui/toolkit/CView.h"

namespace Halvern {

template <typename Strategy, typename Base>
class StrategyContainer : public Base {
public:
    template <typename... Args>
    explicit StrategyContainer(Args&&... args) : Base(std::forward<Args>(args)...), strategy(this) {}

    Strategy& getStrategy() { return strategy; }

    zorv::gui::CBaseObject::CMessageResult notify(zorv::gui::CBaseObject* sender, const char* message) override {
        if (message == nullptr || std::strcmp(message, zorv::gui::kMsgViewSizeChanged) != 0)
            return Base::notify(sender, message);
        if (layoutEnabled) {
            layoutEnabled = false;
            if (!strategy.layout(static_cast<zorv::gui::CView*>(sender)))
                layoutFailed(static_cast<zorv::gui::CView*>(sender));
            layoutChanged();
            layoutEnabled = true;
        }
        return zorv::gui::CBaseObject::kMessageNotified;
    }

    void setViewSize(const zorv::gui::CRect& rect, bool invalid = true) override {
        Base::setViewSize(rect, invalid);
        strategy.layout(this);
    }

    bool addView(zorv::gui::CView* view) override {
        if (view == nullptr)
            return false;
        if (adding)
            return Base::addView(view);
        adding = true;
        const bool added = Base::addView(view);
        return finishAddition(view, added);
    }
    bool addView(zorv::gui::CView* view, zorv::gui::CView* before) override {
        if (view == nullptr)
            return false;
        if (adding)
            return Base::addView(view, before);
        adding = true;
        const bool added = Base::addView(view, before);
        return finishAddition(view, added);
    }
    bool addView(zorv::gui::CView* view, const zorv::gui::CRect& mouseableArea, bool mouseEnabled = true) override {
        if (!addView(view))
            return false;
        view->setMouseEnabled(mouseEnabled);
        view->setMouseableArea(mouseableArea);
        return true;
    }

    bool removeView(zorv::gui::CView* view, bool release = true) override {
        if (view != nullptr && !removingAll) {
            if (release && view->getNbReference() <= 2)
                strategy.viewDestroyed(view);
            else
                strategy.viewRemoved(view);
        }
        const bool removed = Base::removeView(view, release);
        layoutChanged();
        return removed;
    }

    bool removeAll(bool release = true) override {
        strategy.allViewsRemoved();
        removingAll = true;  // the base may remove child by child: one report is enough
        const bool removed = Base::removeAll(release);
        removingAll = false;
        layoutChanged();
        return removed;
    }

    bool isTypeOf(const char* name) const override {
        return (name != nullptr && std::strcmp(name, "_containerClass") == 0) || Base::isTypeOf(name);
    }

    // Hooks for subclasses; empty here.
    virtual void layoutFailed(zorv::gui::CView* /*view*/) {}
    virtual void layoutChanged() {}

protected:
    Strategy strategy;
    bool layoutEnabled = true;
    bool adding = false;

private:
    bool removingAll = false;

    bool finishAddition(zorv::gui::CView* view, bool added) {
        strategy.viewAdded(view);
        adding = false;
        layoutChanged();
        return added;
    }
};

} // namespace Halvern
