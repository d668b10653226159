#pragma once
// A view container (`Base`) that shows one of several pages, its tabs, at a time.
//
// - The tab list holds one reference of each tab; the shown tab is in addition a child of the
//   container (a reference of its own). Hiding a tab removes it as a child; the list keeps it.
// - `setActiveTab`(index): nothing for an index outside the list or equal to the shown one;
//   while detached the index is only remembered (`pendingTab`) and shown on attachment.
// - `tabMode`: 0 the tab keeps its rectangle; 1 the container sizes itself to its content;
//   2 the shown tab fills the container (also after each size change of the container).
// - A shown tab removed and released as a child (a script's "removeView" or "removeAll") also
//   leaves the tab list, whose reference is released too: it goes, once, and no index of the
//   list refers to it afterwards (the later tabs move down by one, the shown index follows).
//
// Threading: main (editor) thread only.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/gui/toolkit/CRect.h"
#include "framework/gui/toolkit/CView.h"

namespace Halvern {

template <typename Base>
class TabbedContainer : public Base {
public:
    explicit TabbedContainer(const zorv::gui::CRect& size) : Base(size) {}
    // The tabs are released in index order; the shown one leaves the view tree when its turn
    // comes (that removal drops the child reference it holds beside the list's), so every tab
    // is released exactly once and the shown one after the tabs before it.
    ~TabbedContainer() override {
        std::vector<zorv::gui::CView*> pages = std::exchange(tabs, {});
        for (size_t i = 0; i < pages.size(); ++i) {
            if (static_cast<int32_t>(i) == activeTab)
                Base::removeView(pages[i], true);
            pages[i]->forget();
        }
    }

    int32_t numTabs() const { return static_cast<int32_t>(tabs.size()); }
    zorv::gui::CView* getTabView(int32_t index) const {
        return index >= 0 && index < numTabs() ? tabs[static_cast<size_t>(index)] : nullptr;
    }
    // Appends a tab, taking over the caller's reference.
    void appendTab(zorv::gui::CView* view) {
        if (view != nullptr)
            tabs.push_back(view);
    }
    int32_t getActiveTab() const { return activeTab; }
    int32_t getPendingTab() const { return pendingTab; }

    virtual void setActiveTab(int32_t index) {
        if (index < 0 || index == activeTab || index >= numTabs())
            return;
        pendingTab = index;
        if (!this->isAttached())
            return;
        if (activeTab != -1)
            Base::removeView(tabs[static_cast<size_t>(activeTab)], true);
        activeTab = index;
        zorv::gui::CView* view = tabs[static_cast<size_t>(index)];
        view->remember();
        Base::addView(view);
        fitTab();
    }

    void setViewSize(const zorv::gui::CRect& rect, bool invalid = true) override {
        Base::setViewSize(rect, invalid);
        if (tabMode == 2)
            fitTab();
    }

    bool attached(zorv::gui::CView* parent) override {
        const bool result = Base::attached(parent);
        if (pendingTab != -1)
            setActiveTab(pendingTab);
        return result;
    }

    bool removeView(zorv::gui::CView* view, bool release = true) override {
        const auto found = std::find(tabs.begin(), tabs.end(), view);
        const auto index = static_cast<int32_t>(found - tabs.begin());
        if (!release || found == tabs.end() || index != activeTab)
            return Base::removeView(view, release);
        tabs.erase(found);
        activeTab = -1;
        pendingTab = -1;
        const bool removed = Base::removeView(view, true);
        view->forget();
        return removed;
    }

    // For a teardown that deletes the tabs itself: hides the shown tab and hands over the list
    // with its references.
    std::vector<zorv::gui::CView*> takeTabs() {
        if (activeTab >= 0 && activeTab < numTabs())
            Base::removeView(tabs[static_cast<size_t>(activeTab)], true);
        activeTab = -1;
        pendingTab = -1;
        return std::exchange(tabs, {});
    }

    int32_t tabMode = 0;

protected:
    void fitTab() {
        const int32_t current = this->isAttached() ? activeTab : pendingTab;
        zorv::gui::CView* view = getTabView(current);
        if (view == nullptr)
            return;
        if (tabMode == 2) {
            const zorv::gui::CRect rect(0, 0, this->getWidth(), this->getHeight());
            view->setViewSize(rect, true);
            view->setMouseableArea(rect);
        } else if (tabMode == 1) {
            this->sizeToFit();
        }
    }

    int32_t activeTab = -1;
    int32_t pendingTab = -1;
    std::vector<zorv::gui::CView*> tabs;
};

} // namespace Halvern
