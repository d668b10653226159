/*
 * Gives access to the shared item factory and makes an item by calling its type's creator at once.
 */
#include "engine/gui/panels/PanelItemFactory.h"

#include "framework/core/Cleanup.h"

namespace Halvern {

PanelItemFactory& getPanelItemFactory() {
    return *singleton<PanelItemFactory>();
}

CustomPanelItem* createPanelItem(const std::string& type) {
    return getPanelItemFactory().creatorFor(type)();
}

} // namespace Halvern
