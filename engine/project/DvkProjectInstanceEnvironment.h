#pragma once
// The project's environment inside a plug-in instance: everything comes from the instance's
// event hub and its plug-in object (the description of a framework VstPlugin, the instance's
// configuration and main-thread runner). Without a hub, an instance, or with an instance that
// is no VstPlugin, the parts it cannot reach answer none.
//
// Threading: main thread (the project's loading and script operations).

#include "engine/project/DvkProject.h"

namespace Halvern {
class LocalEvents;
}

namespace Dvk {

class DvkProjectInstanceEnvironment : public ProjectEnvironment {
public:
    explicit DvkProjectInstanceEnvironment(Halvern::LocalEvents* events) : events(events) {}

    const Halvern::PluginDescription* getPluginDescription() const override;
    Halvern::Configuration* getConfiguration() const override;
    Halvern::UiThreadRunner* getMainThreadRunner() const override;

private:
    Halvern::LocalEvents* events;
};

} // namespace Dvk
