/*
 * Passes its services and owner straight on to the shared rack.
 */
#include "engine/model/DvkOscillatorsStack.h"

namespace Dvk {

OscsStack::OscsStack(InstrumentServices* context, DvkPluginsContainer* owner) : DvkPluginRack<DvkOsc>(context, owner) {}

OscsStack::~OscsStack() = default;

} // namespace Dvk
