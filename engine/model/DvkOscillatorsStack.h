#pragma once
// Dvk::OscsStack: the rack of a layer's sound sources, created through the process-wide
// oscillator factory (an id of another kind creates nothing) and saved as the rack's plain
// array of module states.
//
// Threading: as the rack (ModuleRack.h).

#include "engine/model/DvkOsc.h"
#include "engine/model/ModuleRack.h"

namespace Dvk {

class OscsStack : public DvkPluginRack<DvkOsc> {
public:
    OscsStack(InstrumentServices* context, DvkPluginsContainer* owner);
    ~OscsStack() override;
};

} // namespace Dvk
