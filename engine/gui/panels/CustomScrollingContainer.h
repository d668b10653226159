#pragma once
// The panel item that shows a larger content through a scrolling view with bars (script class
// "ScrollingPanel"), styled by the template class "CustomClass" at construction and by its own
// class at initialisation: the style rectangle, content of the view's size, both bars (style
// word 7: the bars, and no frame drawn), "scrollbarWidth" (10) times the GUI scale, and
// "backgroundColor" (transparent; the view is transparent unless its alpha is 255). Presses
// that no child takes go to the item's mouse callbacks.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "engine/gui/panels/CustomPanelItem.h"
#include "engine/gui/panels/ScrollingContainer.h"
#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

class CustomScrollingContainer : public CustomPanelItem, public ScrollingContainer<CustomClassName> {
public:
    static constexpr int32_t kInitialStyle = kHorizontalScrollbar | kVerticalScrollbar | kDontDrawFrame;

    explicit CustomScrollingContainer(const char* name);
    ~CustomScrollingContainer() override;

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           CustomPluginUI* ui) override;
    void onIdle() override { notifyIdle(); }
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;

    // Script members.
    void addItem(CustomPanelItem* item);
    void removeItem(CustomPanelItem* item);
    void removeAllItems() { removeAll(true); }
    void setContentSize(int32_t width, int32_t height);
    bool getHasHorizontalScrollbar() const { return (getStyle() & kHorizontalScrollbar) != 0; }
    void setHasHorizontalScrollbar(bool state) { setStyleBit(kHorizontalScrollbar, state); }
    bool getHasVerticalScrollbar() const { return (getStyle() & kVerticalScrollbar) != 0; }
    void setHasVerticalScrollbar(bool state) { setStyleBit(kVerticalScrollbar, state); }
    float getHorizontalScroll() const;
    void setHorizontalScroll(float value);
    float getVerticalScroll() const;
    void setVerticalScroll(float value);

protected:
    void beforeDelete() override;

private:
    void setStyleBit(int32_t bit, bool state);
    void setBarValue(zorv::gui::CScrollbar* bar, float value);
};

} // namespace Halvern
