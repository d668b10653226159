/*
 * Binds the engine's alias names to module and link events in the base classes, which are
 * constructed before these reference members.
 */
#include "engine/model/PluginEvents.h"

namespace Dvk {

PluginEvents::PluginEvents(Halvern::IPluginInstance* instance)
    : Halvern::LocalEvents(instance),
      moduleRenamed(moduleUidChanged),
      addModulationLink(linkRequested),
      addModulationLinkFromModel(linkFromModelRequested),
      removeModulationLink(linkRemovalRequested),
      modulationLinkUpdated(linkRangeChanged),
      modulationLinksChanged(linksQuery),
      panelNeedsUpdate(panelUpdateRequired) {}

PluginEvents::~PluginEvents() = default;

PluginEvents* PluginEvents::from(Halvern::LocalEvents* events) noexcept {
    // A null `events` gives null too.
    return dynamic_cast<PluginEvents*>(events);
}

} // namespace Dvk
