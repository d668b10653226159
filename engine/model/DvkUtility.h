#pragma once
// Dvk::DvkUtility: the base of instrument-level modules that render no audio (the
// modulation-matrix slot, the panel-preset control). It has no audio inputs or outputs and
// starts at processing level 1 (one shared voice); its rack then sets the registered default.
// Utilities live only in the instrument's Dvk::DvkUtilitiesStack; layers have none.
//
// Threading: that of the module base (DvkPlugin.h).

#include <string>

#include "engine/model/DvkPlugin.h"
#include "engine/model/ModuleRack.h"

namespace Dvk {

class DvkUtility : public DvkPlugin {
public:
    DvkUtility(InstrumentServices* instrument, const std::string& uid);
    ~DvkUtility() override;

    int32_t getNumInputs() const override { return 0; }
    int32_t getNumOutputs() const override { return 0; }
};

// The instrument's utility rack.
class DvkUtilitiesStack : public DvkPluginRack<DvkUtility> {
public:
    using DvkPluginRack<DvkUtility>::DvkPluginRack;
};

} // namespace Dvk
