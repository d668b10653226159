#include "shell/engineface/EngineEntry.h"

#include <juce_events/juce_events.h>

#include "shell/MainTimerPump.h"
#include "shell/engineface/Zorv.h"

namespace Dvk {

namespace {

class WrappedPlugin final : public Zorv {
public:
    explicit WrappedPlugin(audioMasterCallback host) : Zorv(host) {}

private:
    juce::ScopedJuceInitialiser_GUI guiInitialiser;
    juce::SharedResourcePointer<zorv::juce_host::MainTimerPump> mainTimerPump;
};

} // namespace

AEffect* entryPoint_detailsFromJsonFiles(audioMasterCallback host) {
    auto* plugin = new WrappedPlugin(host);
    return plugin->getAeffect();
}

} // namespace Dvk
