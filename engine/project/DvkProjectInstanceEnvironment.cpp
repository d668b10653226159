/*
 * Answers each question about the plug-in by asking the event hub for its instance anew, so no
 * instance is cached here. A null at one step ends the chain with a null result.
 */
#include "engine/project/DvkProjectInstanceEnvironment.h"

#include "framework/core/EventHub.h"
#include "framework/core/VstPlugin.h"

namespace Dvk {

const Halvern::PluginDescription* DvkProjectInstanceEnvironment::getPluginDescription() const {
    Halvern::IPluginInstance* instance = events ? events->getInstance() : nullptr;
    // The cast yields null both for a null instance and for one of another type, so one check
    // covers both.
    const auto* plugin = dynamic_cast<const Halvern::VstPlugin*>(instance);
    return plugin ? plugin->getPluginDescription() : nullptr;
}

Halvern::Configuration* DvkProjectInstanceEnvironment::getConfiguration() const {
    Halvern::IPluginInstance* instance = events ? events->getInstance() : nullptr;
    return instance ? instance->getConfiguration() : nullptr;
}

Halvern::UiThreadRunner* DvkProjectInstanceEnvironment::getMainThreadRunner() const {
    Halvern::IPluginInstance* instance = events ? events->getInstance() : nullptr;
    return instance ? instance->getUiThreadRunner() : nullptr;
}

} // namespace Dvk
