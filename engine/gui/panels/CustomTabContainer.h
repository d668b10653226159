#pragma once
// The panel item that shows one of several pages (script class "TabbedPanel"): a plain view
// container with a background colour (default opaque magenta) or bitmap, a tab list
// (TabbedContainer.h) and ordinary children. Tabs and children adopted from scripts get their
// owner as in a panel (CustomContainer::adoptItem).
//
// "activeTab" reads the shown tab while the container is attached and the remembered one
// otherwise; invalid indices are ignored; "getTab" answers null outside the list.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "engine/gui/panels/CustomPanelItem.h"
#include "engine/gui/panels/TabbedContainer.h"
#include "framework/gui/toolkit/CViewContainer.h"

namespace Halvern {

class CustomTabContainer : public CustomPanelItem, public TabbedContainer<zorv::gui::CViewContainer> {
public:
    explicit CustomTabContainer(const char* name);
    ~CustomTabContainer() override;

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           CustomPluginUI* ui) override;
    void onIdle() override { notifyIdle(); }

    // Script members.
    void addItem(CustomPanelItem* item);
    void removeItem(CustomPanelItem* item);
    void removeAllItems() { removeAll(true); }
    void addTab(CustomPanelItem* item);
    CustomPanelItem* getTab(int32_t index) const;
    int32_t getNumTabs() const { return numTabs(); }
    int32_t getActiveTabIndex() const { return isAttached() ? activeTab : pendingTab; }
    void setActiveTabIndex(int32_t index) { setActiveTab(index); }

protected:
    void beforeDelete() override;
};

} // namespace Halvern
