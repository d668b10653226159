#pragma once
// Dvk::EffectsStack: the rack of effect modules (of the instrument's global effects, of a
// layer's effects, and of every effect chain and bus). It creates effects through the
// process-wide effect factory and saves itself wrapped in an object {"a": [module states]}.
// It reads that form or a bare array of module states.
//
// Threading: as the rack (ModuleRack.h): readers from any thread, writers on the main thread.

#include <picojson.h>

#include <string>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRack.h"

namespace Dvk {

// Marks objects the editor can show folded; no operations.
class Collapsible {
public:
    virtual ~Collapsible() = default;
};

class EffectsStack : public DvkPluginRack<DvkEffect>, public Collapsible {
public:
    EffectsStack(InstrumentServices* context, DvkPluginsContainer* owner);
    ~EffectsStack() override;

    using DvkPluginRack<DvkEffect>::setState;
    // {"a": the rack's array}.
    void getState(picojson::value& value) override;
    // An array is the rack's array; an object hands its "a" member (null when missing) to the
    // rack. Any other value leaves the stack unchanged and answers false.
    bool setState(const picojson::value& value) override;

    // Creates an effect of the type id with the uid and puts it first (the instrument puts
    // effects buses at the front of its global effects). Answers it or none.
    DvkEffect* addPluginToFront(const std::string& typeId, const std::string& uid);
    using DvkPluginRack<DvkEffect>::addPluginToFront;
};

} // namespace Dvk
